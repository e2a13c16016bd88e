// The storage table: what each file system gets, from what the system
// reported about it, without mounting anything.
#include "shred/StorageCheck.h"
#include "shred/FreeSpaceWipe.h"
#include "shred/ShredRun.h"

#include <gtest/gtest.h>

#include <linux/fs.h>

#include <optional>
#include <utility>

// Each row gives the facts the system reported about one mount and the verdict
// StorageCheck::Decide must return for it, so covering another file system means adding one row. A
// second table then checks the freed-name part of the same verdicts.
TEST(StorageCheck, EachFileSystemGetsItsVerdict)
{
    // One expected verdict. `name` is compared only when a caveat is expected, so rows without a
    // caveat carry an empty string there.
    struct Case
    {
        StorageFacts facts;
        bool refused;
        bool together;
        std::optional<ShredCaveatKind> caveat;
        const char* name; // the file system the caveat names
    };
    // An empty optional, so a row written with `none` demands that the verdict has no caveat at
    // all.
    const std::optional<ShredCaveatKind> none;
    // Builds StorageFacts in field order with defaults, so most rows give only a magic and a mount
    // type. The fourth argument carries inode flags such as FS_NOCOW_FL, the fifth the shared-data
    // fact and the sixth the lower-layer fact.
    const auto fs = [](unsigned long magic, const char* type, const char* options = "",
                       unsigned flags = 0, bool shared = false, bool lower = false) {
        return StorageFacts{magic, type, options, flags, shared, lower};
    };
    // The caveat follows more than the magic. Mount options turn ext4 into JournalledData,
    // FS_NOCOW_FL clears btrfs's CopyOnWrite unless its data are shared, and the FUSE rows share
    // one magic, so only the mount type separates Network from none. The zfs row has an empty
    // mount type yet its caveat names "zfs", so that name comes from the magic. An unknown magic
    // is neither refused nor together and gets no caveat.
    const Case cases[] = {
        {fs(0xEF53, "ext4", "rw,data=ordered"), false, true, none, ""},
        {fs(0xEF53, "ext4", "rw,data=journal"), false, true, ShredCaveatKind::JournalledData,
         "ext4"},
        {fs(0xEF53, "ext3", "rw", FS_JOURNAL_DATA_FL), false, true, ShredCaveatKind::JournalledData,
         "ext3"},
        // A small file whose data live in its inode, written through the journal.
        {fs(0xEF53, "ext4", "rw", FS_INLINE_DATA_FL), false, true, ShredCaveatKind::InlineData,
         "ext4"},
        {fs(0x58465342, "xfs"), false, true, none, ""},
        {fs(0x58465342, "xfs", "", 0, true), false, true, ShredCaveatKind::SharedData, ""},
        {fs(0x9123683E, "btrfs"), false, true, ShredCaveatKind::CopyOnWrite, "btrfs"},
        {fs(0x9123683E, "btrfs", "", FS_NOCOW_FL), false, true, none, ""},
        {fs(0x9123683E, "btrfs", "", FS_NOCOW_FL, true), false, true, ShredCaveatKind::SharedData,
         ""},
        {fs(0x2FC12FC1, ""), false, false, ShredCaveatKind::CopyOnWrite, "zfs"},
        {fs(0xCA451A4E, "bcachefs"), false, true, ShredCaveatKind::CopyOnWrite, "bcachefs"},
        {fs(0xF2F52010, "f2fs"), false, true, ShredCaveatKind::LogStructured, "f2fs"},
        {fs(0x3434, "nilfs2"), false, false, ShredCaveatKind::LogStructured, "nilfs2"},
        {fs(0x4D44, "vfat"), false, true, none, ""},
        {fs(0x2011BAB0, "exfat"), false, true, none, ""},
        {fs(0x7366746E, "ntfs3"), false, true, none, ""},
        {fs(0x01021994, "tmpfs"), false, true, none, ""},
        {fs(0x6969, "nfs4"), false, false, ShredCaveatKind::Network, "nfs4"},
        {fs(0xFF534D42, "cifs"), false, false, ShredCaveatKind::Network, "cifs"},
        {fs(0x01021997, "9p"), false, false, ShredCaveatKind::Network, "9p"},
        {fs(0x65735546, "fuse.sshfs"), false, false, ShredCaveatKind::Network, "fuse.sshfs"},
        {fs(0x65735546, "fuseblk"), false, false, none, ""},      // ntfs-3g, exfat-fuse
        {fs(0x65735546, "fuse.fusefat"), false, false, none, ""}, // a local disk
        {fs(0x794C7630, "overlay", "", 0, false, true), false, true, ShredCaveatKind::LowerLayer,
         "overlay"},
        {fs(0x794C7630, "overlay"), false, true, none, ""},
        {fs(0x9FA0, "proc"), true, false, none, ""},
        {fs(0x62656572, "sysfs"), true, false, none, ""},
        {fs(0xDE5E81E4, "efivarfs"), true, false, none, ""},
        {fs(0x63677270, "cgroup2"), true, false, none, ""},
        {fs(0x64626720, "debugfs"), true, false, none, ""},
        {fs(0x1CD1, "devpts"), true, false, none, ""},
        {fs(0x0187, "autofs"), true, false, none, ""},
        {fs(0x12345678, "unheard-of"), false, false, none, ""},
    };
    // SCOPED_TRACE prints the magic in hex together with the mount type, so a failing check points
    // to its row in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.facts.magic << " " << c.facts.mountType);
        const StorageVerdict verdict = StorageCheck::Decide(c.facts);
        EXPECT_EQ(c.refused, verdict.refused);
        EXPECT_EQ(c.together, verdict.together);
        // An ASSERT ends the whole test, including the remaining rows and the second table, so the
        // caveat is never dereferenced when the verdict has none.
        ASSERT_EQ(c.caveat.has_value(), verdict.caveat.has_value());
        if (c.caveat) {
            EXPECT_EQ(*c.caveat, verdict.caveat->kind);
            EXPECT_EQ(c.name, verdict.caveat->fileSystem);
        }
    }
    // Where removed names stay in the folder, what shows it grew, and whether
    // the removals bring names back within reach.
    struct Names
    {
        // One expected NameKeeping per row. ownRecord defaults to false, so only the two NTFS rows
        // need to spell it out.
        StorageFacts facts;
        FolderGrowth growth;
        bool again;
        bool ownRecord = false; // whole names may stay where no fill reaches
    };
    // The same fuseblk facts with ntfsAttributes set. Compared with the plain fuseblk row, only
    // ownRecord changes, so that flag follows the attribute fact rather than the mount type.
    StorageFacts ntfs3g = fs(0x65735546, "fuseblk");
    ntfs3g.ntfsAttributes = true;
    // vfat and exfat share a growth kind but differ in `again`. fuse.fusefat gets FreeFiles where
    // fuseblk gets FreeSpace, even though the two share a magic.
    const Names names[] = {
        {fs(0xEF53, "ext4"), FolderGrowth::None, false}, // the kernel wipes a removed entry
        {fs(0x58465342, "xfs"), FolderGrowth::FolderBlocks, false},
        {fs(0x9123683E, "btrfs"), FolderGrowth::None, false},
        {fs(0x4D44, "vfat"), FolderGrowth::FolderOrFreeSpace, false},
        {fs(0x2011BAB0, "exfat"), FolderGrowth::FolderOrFreeSpace, true},
        {fs(0x7366746E, "ntfs3"), FolderGrowth::FolderOrFreeSpace, true, true},
        {fs(0x01021994, "tmpfs"), FolderGrowth::None, false},
        {fs(0x65735546, "fuseblk"), FolderGrowth::FreeSpace, true},
        {ntfs3g, FolderGrowth::FreeSpace, true, true},
        {fs(0x65735546, "fuse.fusefat"), FolderGrowth::FreeFiles, false},
        {fs(0x65735546, "fuse.sshfs"), FolderGrowth::None, false},
        {fs(0x794C7630, "overlay"), FolderGrowth::None, false},
        {fs(0x12345678, "unheard-of"), FolderGrowth::None, false},
    };
    for (const Names& c : names) {
        SCOPED_TRACE(c.facts.mountType);
        // Only the freedNames part of each verdict is compared here; refusals and caveats are
        // covered by the first table.
        const NameKeeping keeping = StorageCheck::Decide(c.facts).freedNames;
        EXPECT_EQ(c.growth, keeping.growth);
        EXPECT_EQ(c.again, keeping.again);
        EXPECT_EQ(c.ownRecord, keeping.ownRecord);
    }
}

// Each path must be accepted by List, walk nothing, and come back from Execute as exactly one
// failure of the expected kind. The last case shows that a single file under a pseudo mount is
// refused as well, not just a folder.
TEST(StorageCheck, TheRootAndPseudoFileSystemsAreRefusedWithoutAWalk)
{
    struct Case
    {
        const char* path;
        ShredError kind;
    };
    for (const Case c : {Case{"/", ShredError::Root}, Case{"/sys/kernel/", ShredError::PseudoFiles},
                         Case{"/proc/self/", ShredError::PseudoFiles},
                         Case{"/proc/self/environ", ShredError::PseudoFiles}}) {
        SCOPED_TRACE(c.path);
        ShredRun run(false);
        // List succeeds even for a refused path; the refusal appears only later, as a failure in
        // the result.
        ASSERT_TRUE(run.List(std::string(c.path)));
        // Zero entries shows that the refusal came before any walk into the tree.
        EXPECT_EQ(0u, run.TotalEntries()) << "listed without a walk";
        // Execute still reports true when its only result holds a failure.
        EXPECT_TRUE(run.Execute());
        const ShredResult& result = run.Results()[0];
        EXPECT_TRUE(result.found);
        ASSERT_EQ(1u, result.failures.size());
        EXPECT_EQ(c.kind, result.failures[0].kind);
        // The expected path goes through ListedPath, so "/sys/kernel/" is compared in the form
        // ListedPath gives it, not as written here.
        EXPECT_EQ(ListedPath(c.path).Path(), result.failures[0].path);
    }
}

// Only the magic, the mount type and sourceIsStorage are set; every other FreeSpaceFacts field
// keeps its default.
TEST(StorageCheck, EachFileSystemGetsItsFreeSpaceVerdict)
{
    struct Case
    {
        unsigned long magic;
        const char* type;
        bool sourceIsStorage; // the mount's source is a device or an image file
        FreeSpaceLimit limit;
    };
    // All FUSE rows share one magic. fuseblk, fuse and fuse.fusefat get None even where the source
    // is not storage, fuse.sshfs gets Network, and fuse.gocryptfs and fuse.portal get
    // NotBlockStorage. An unknown magic gets Unknown even with a storage source.
    const Case cases[] = {
        {0xEF53, "ext4", true, FreeSpaceLimit::None},
        {0x58465342, "xfs", true, FreeSpaceLimit::None},
        {0x4D44, "vfat", true, FreeSpaceLimit::None},
        {0x7366746E, "ntfs3", true, FreeSpaceLimit::None},
        {0x9123683E, "btrfs", true, FreeSpaceLimit::CopyOnWrite},
        {0x2FC12FC1, "zfs", false, FreeSpaceLimit::CopyOnWrite},
        {0xF2F52010, "f2fs", true, FreeSpaceLimit::LogStructured},
        {0x6969, "nfs4", false, FreeSpaceLimit::Network},
        {0x65735546, "fuse.sshfs", false, FreeSpaceLimit::Network},
        {0x65735546, "fuseblk", true, FreeSpaceLimit::None},       // exfat-fuse, ntfs-3g
        {0x65735546, "fuse.fusefat", false, FreeSpaceLimit::None}, // source "fusefat"
        {0x65735546, "fuse", true, FreeSpaceLimit::None},          // ntfs-3g on an image
        {0x65735546, "fuse.gocryptfs", false, FreeSpaceLimit::NotBlockStorage},
        {0x65735546, "fuse.portal", false, FreeSpaceLimit::NotBlockStorage},
        {0x01021994, "tmpfs", false, FreeSpaceLimit::Memory},
        {0x794C7630, "overlay", false, FreeSpaceLimit::Layered},
        {0x9FA0, "proc", false, FreeSpaceLimit::Refused},
        {0x12345678, "newfs", true, FreeSpaceLimit::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        FreeSpaceFacts facts;
        facts.storage.magic = c.magic;
        facts.storage.mountType = c.type;
        facts.sourceIsStorage = c.sourceIsStorage;
        EXPECT_EQ(c.limit, FreeSpaceWipe::Decide(facts));
    }
}
