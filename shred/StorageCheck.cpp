#include "shred/StorageCheck.h"

#include "shred/FileSystemMagic.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Whether a file system's files may share blocks with other files (reflink
// copies, snapshots); where they cannot, no file is asked.
enum class BlockSharing
{
    Never,
    IfReflink, // XFS made with reflink
    May,
};

// Every file system the engine knows, by super-block magic (linux/magic.h,
// and ZFS's and bcachefs's own) and, for FUSE, by the mount's type; a row
// with no type serves every other mount of its magic.
// `caveat`: what overwriting in place cannot promise there. `refused`: not
// storage of the user's files, never listed or written. `together`: a kernel
// file system on local storage whose syncfs writes back every file and
// folder change (tmpfs has nothing to flush; overlay passes it to the file
// system below). `local`: a user-space driver of a local device or image.
// `names`: where removed names stay in the folder (measured: FAT, exFAT and
// NTFS keep them in freed entries, XFS in the folder block; ext4 wipes the
// entry, and copy-on-write and log file systems leave old folder blocks out
// of reach). `namesAgain`: removals bring names back within reach (measured
// through exfat-fuse and ntfs-3g, and taken alike for the kernel's exfat and
// ntfs3; FAT only marks a removed entry free and never shrinks a folder, XFS
// marks it free in place). `ownRecord`: NTFS's folder record (index root)
// keeps names that new entries no longer reach.
struct FileSystemRow
{
    unsigned long magic;
    const char* type; // "" for any mount of the magic
    const char* name;
    std::optional<ShredCaveatKind> caveat;
    bool refused;
    bool together;
    bool local;
    BlockSharing sharing;
    FolderGrowth names;
    bool namesAgain;
    bool ownRecord;
};

constexpr std::optional<ShredCaveatKind> kInPlace;

// A kernel file system on local storage.
constexpr FileSystemRow Local(unsigned long magic, const char* name,
                              FolderGrowth names = FolderGrowth::None, bool again = false,
                              BlockSharing sharing = BlockSharing::Never)
{
    return {magic, "", name, kInPlace, false, true, false, sharing, names, again, false};
}
// One whose writes do not reach the old blocks.
constexpr FileSystemRow Kept(unsigned long magic, const char* name, ShredCaveatKind caveat,
                             bool together)
{
    return {
        magic, "",   name, caveat, false, together, false, BlockSharing::May, FolderGrowth::None,
        false, false};
}
// Storage on another machine, or a device that rewrites it at will (a
// phone through MTP): its server keeps what it keeps.
constexpr FileSystemRow Remote(unsigned long magic, const char* name, const char* type = "")
{
    return {magic,
            type,
            name,
            ShredCaveatKind::Network,
            false,
            false,
            false,
            BlockSharing::May,
            FolderGrowth::None,
            false,
            false};
}
// A user-space driver of a local device or image: each file and folder
// hears only its own flush, and no FIEMAP goes through.
constexpr FileSystemRow LocalFuse(const char* type, FolderGrowth names, bool again)
{
    return {kFuse, type,  type, kInPlace, false, false, true, BlockSharing::Never,
            names, again, false};
}
// Not storage of the user's files.
constexpr FileSystemRow Pseudo(unsigned long magic, const char* name)
{
    return {
        magic, "",   name, kInPlace, true, false, false, BlockSharing::Never, FolderGrowth::None,
        false, false};
}

constexpr FileSystemRow kFileSystems[] = {
    Local(kExt4, "ext4"),
    Local(kXfs, "xfs", FolderGrowth::FolderBlocks, false, BlockSharing::IfReflink),
    Kept(kBtrfs, "btrfs", ShredCaveatKind::CopyOnWrite, true),
    Local(0x4D44, "vfat", FolderGrowth::FolderOrFreeSpace),
    Local(0x2011BAB0, "exfat", FolderGrowth::FolderOrFreeSpace, true),
    {kNtfs3, "", "ntfs3", kInPlace, false, true, false, BlockSharing::Never,
     FolderGrowth::FolderOrFreeSpace, true, true},
    Local(0x3153464A, "jfs"),
    Local(0x52654973, "reiserfs"),
    Local(kTmpfs, "tmpfs"),
    Local(kOverlay, "overlay", FolderGrowth::None, false, BlockSharing::May),
    Kept(0xCA451A4E, "bcachefs", ShredCaveatKind::CopyOnWrite, true),
    Kept(0xF2F52010, "f2fs", ShredCaveatKind::LogStructured, true),
    Kept(0x2FC12FC1, "zfs", ShredCaveatKind::CopyOnWrite, false),
    Kept(0x3434, "nilfs2", ShredCaveatKind::LogStructured, false),
    // FUSE: fusefat reports its free clusters as its free files.
    LocalFuse("fuse.fusefat", FolderGrowth::FreeFiles, false),
    LocalFuse("fuseblk", FolderGrowth::FreeSpace, true), // ntfs-3g, exfat-fuse
    LocalFuse("fuse.exfat", FolderGrowth::FreeSpace, true),
    LocalFuse("fuse.exfat-fuse", FolderGrowth::FreeSpace, true),
    LocalFuse("fuse.ntfs-3g", FolderGrowth::FreeSpace, true),
    LocalFuse("fuse.ntfs", FolderGrowth::FreeSpace, true),
    LocalFuse("fuse.fuse2fs", FolderGrowth::FreeSpace, true),
    LocalFuse("fuse.fuseext2", FolderGrowth::FreeSpace, true),
    Remote(kFuse, "fuse.sshfs", "fuse.sshfs"),
    Remote(kFuse, "fuse.rclone", "fuse.rclone"),
    Remote(kFuse, "fuse.s3fs", "fuse.s3fs"),
    Remote(kFuse, "fuse.gvfsd-fuse", "fuse.gvfsd-fuse"),
    Remote(kFuse, "fuse.davfs", "fuse.davfs"),
    Remote(kFuse, "davfs", "davfs"),
    // Any other FUSE driver: what it does is unknown, its folders filled as
    // by the local ones.
    {kFuse, "", "fuse", kInPlace, false, false, false, BlockSharing::Never, FolderGrowth::FreeSpace,
     true, false},
    Remote(0x6969, "nfs"),
    Remote(0x517B, "smbfs"),
    Remote(0xFF534D42, "cifs"),
    Remote(0xFE534D42, "smb3"),
    Remote(0x00C36400, "ceph"),
    Remote(0x5346414F, "afs"),
    Remote(0x01021997, "9p"),
    Pseudo(0x9FA0, "proc"),
    Pseudo(0x62656572, "sysfs"),
    Pseudo(0x27E0EB, "cgroup"),
    Pseudo(0x63677270, "cgroup2"),
    Pseudo(0x64626720, "debugfs"),
    Pseudo(0x74726163, "tracefs"),
    Pseudo(0x73636673, "securityfs"),
    Pseudo(0x62656570, "configfs"),
    Pseudo(0xDE5E81E4, "efivarfs"),
    Pseudo(0xCAFE4A11, "bpf"),
    Pseudo(0x6165676C, "pstore"),
    Pseudo(0x1CD1, "devpts"),
    Pseudo(0x19800202, "mqueue"),
    Pseudo(0x958458F6, "hugetlbfs"),
    Pseudo(0x65735543, "fusectl"),
    Pseudo(0x42494E4D, "binfmt_misc"),
    Pseudo(0x0187, "autofs"),
    Pseudo(0xF97CFF8C, "selinuxfs"),
    Pseudo(0x6E736673, "nsfs"),
};

// The row of a file system: the one of its mount's type, else of its magic.
const FileSystemRow* RowOf(unsigned long magic, const std::string& type)
{
    const FileSystemRow* any = nullptr;
    for (const FileSystemRow& row : kFileSystems) {
        if (row.magic != magic) {
            continue;
        }
        if (*row.type == '\0') {
            any = any != nullptr ? any : &row;
        } else if (type == row.type) {
            return &row;
        }
    }
    return any;
}

bool HasOption(const std::string& options, const std::string& wanted)
{
    std::istringstream in(options);
    std::string option;
    while (std::getline(in, option, ',')) {
        if (option == wanted) {
            return true;
        }
    }
    return false;
}

unsigned long Magic(const struct statfs& fs)
{
    return static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
}

// XFS_IOC_FSGEOMETRY_V1 (xfs/xfs_fs.h, not in the kernel's exported
// headers): the fields up to the feature flags are all this needs.
struct XfsGeometryV1
{
    std::uint32_t sizes[8];
    std::uint64_t blocks[4];
    unsigned char uuid[16];
    std::uint32_t sunit, swidth;
    std::int32_t version;
    std::uint32_t flags;
    std::uint32_t logsectsize, rtsectsize, dirblocksize;
};
constexpr unsigned long kXfsGeometryV1 = _IOR('X', 100, XfsGeometryV1);
constexpr std::uint32_t kXfsReflink = 1u << 20; // XFS_FSOP_GEOM_FLAGS_REFLINK

// Whether the XFS file system of `fd` was made with reflink; true where it
// cannot be told, so that its files are asked.
bool XfsReflink(int fd)
{
    XfsGeometryV1 geometry{};
    return ::ioctl(fd, kXfsGeometryV1, &geometry) != 0 || (geometry.flags & kXfsReflink) != 0;
}

// The flags Decide reads: only ext4's and btrfs's matter.
bool FlagsMatter(unsigned long magic)
{
    return magic == kExt4 || magic == kBtrfs;
}

unsigned int FileFlags(int fd)
{
    unsigned int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

// Whether any extent of the file is shared with another file (a reflink
// copy or a snapshot): overwriting it then writes new blocks, and the
// other file keeps the old ones.
bool HasSharedExtents(int fd)
{
    constexpr unsigned kExtents = 64;
    alignas(fiemap) unsigned char buffer[sizeof(fiemap) + kExtents * sizeof(fiemap_extent)];
    fiemap* map = reinterpret_cast<fiemap*>(buffer);
    std::uint64_t start = 0;
    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = kExtents;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) {
            return false;
        }
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            if (extent.fe_flags & FIEMAP_EXTENT_SHARED) {
                return true;
            }
            if (extent.fe_flags & FIEMAP_EXTENT_LAST) {
                return false;
            }
        }
        const fiemap_extent& last = map->fm_extents[map->fm_mapped_extents - 1];
        start = last.fe_logical + last.fe_length;
    }
}

// mountinfo writes space, tab, newline and backslash as octal escapes.
std::string Unescaped(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// An overlay's lower layers, from its super-block options.
std::vector<std::string> LowerDirs(const std::string& options)
{
    std::vector<std::string> dirs;
    std::istringstream in(options);
    std::string option;
    while (std::getline(in, option, ',')) {
        for (const char* key : {"lowerdir=", "lowerdir+=", "datadir+="}) {
            if (option.rfind(key, 0) != 0) {
                continue;
            }
            // Several layers are separated by ':', a ':' in a name is escaped.
            std::string dir;
            const std::string list = option.substr(std::strlen(key));
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (list[i] == '\\' && i + 1 < list.size() && list[i + 1] == ':') {
                    dir += ':';
                    ++i;
                } else if (list[i] == ':') {
                    dirs.push_back(Unescaped(dir));
                    dir.clear();
                } else {
                    dir += list[i];
                }
            }
            dirs.push_back(Unescaped(dir));
        }
    }
    return dirs;
}

// One mountinfo line: id parent major:minor root mount-point options
// [optional...] - type source super-options.
struct MountLine
{
    std::string id, device, root, point, type, source, options;
};

bool ParseMountInfoLine(const std::string& line, MountLine& mount)
{
    std::istringstream in(line);
    std::string parent, field;
    if (!(in >> mount.id >> parent >> mount.device >> mount.root >> mount.point)) {
        return false;
    }
    while (in >> field && field != "-") {
    }
    return static_cast<bool>(in >> mount.type >> mount.source >> mount.options);
}

// The mount that `fd` lies on, by mount id where the kernel tells it, else
// by device (bind mounts of one device share type and options).
bool FindMount(int fd, dev_t dev, MountLine& found)
{
    struct statx stx;
    std::string id;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID)) {
        id = std::to_string(stx.stx_mnt_id);
    }
    const std::string device = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (ParseMountInfoLine(line, found) &&
            (id.empty() ? found.device == device : found.id == id)) {
            return true;
        }
    }
    return false;
}

// ntfs-3g and exfat-fuse are both "fuseblk": only ntfs-3g knows NTFS's
// attributes.
bool NtfsAttributes(unsigned long magic, int dirfd)
{
    char attributes[4];
    return magic == kFuse &&
           ::fgetxattr(dirfd, "system.ntfs_attrib_be", attributes, sizeof attributes) >= 0;
}

} // namespace

StorageVerdict StorageCheck::Decide(const StorageFacts& facts)
{
    StorageVerdict verdict;
    const FileSystemRow* row = RowOf(facts.magic, facts.mountType);
    if (row == nullptr) {
        return verdict; // unknown: no promise of a common flush, no caveat to name
    }
    verdict.known = true;
    verdict.refused = row->refused;
    verdict.together = row->together;
    verdict.localDriver = row->local;
    verdict.freedNames = {row->names, row->namesAgain,
                          row->ownRecord || (row->magic == kFuse && facts.ntfsAttributes)};
    if (row->refused) {
        return verdict;
    }
    const std::string name = facts.mountType.empty() ? row->name : facts.mountType;
    const auto caveat = [&](ShredCaveatKind kind) { verdict.caveat = ShredCaveat{kind, name}; };
    // Only a btrfs file with copy-on-write turned off is overwritten in place.
    const bool inPlace =
        !row->caveat || (facts.magic == kBtrfs && (facts.fileFlags & FS_NOCOW_FL) != 0);
    if (!inPlace) {
        caveat(*row->caveat);
    } else if (facts.magic == kExt4 && (HasOption(facts.mountOptions, "data=journal") ||
                                        (facts.fileFlags & FS_JOURNAL_DATA_FL) != 0)) {
        caveat(ShredCaveatKind::JournalledData);
    } else if (facts.magic == kExt4 && (facts.fileFlags & FS_INLINE_DATA_FL) != 0) {
        caveat(ShredCaveatKind::InlineData);
    } else if (facts.magic == kOverlay && facts.lowerLayer) {
        caveat(ShredCaveatKind::LowerLayer);
    }
    if (!verdict.caveat && facts.sharedExtents) {
        verdict.caveat = ShredCaveat{ShredCaveatKind::SharedData, ""};
    }
    return verdict;
}

bool StorageCheck::Refused(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) {
        return false; // what cannot be asked is refused later, when opened
    }
    StorageFacts facts;
    facts.magic = Magic(fs);
    return Decide(facts).refused;
}

const StorageCheck::Mount& StorageCheck::MountOf(int dirfd, dev_t dev)
{
    auto found = m_mounts.find(dev);
    if (found != m_mounts.end()) {
        return found->second;
    }
    Mount mount;
    MountLine line;
    if (FindMount(dirfd, dev, line)) {
        mount = {line.type, line.options, Unescaped(line.root), Unescaped(line.point),
                 Unescaped(line.source)};
    }
    return m_mounts.emplace(dev, mount).first->second;
}

// Whether a lower layer of the overlay `mount` has an entry at the place of
// `name` in the folder open on `dirfd`; true where that cannot be told.
bool StorageCheck::InLowerLayer(const Mount& mount, int dirfd, const char* name)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    std::string folder(4096, '\0');
    const ssize_t length = ::readlink(link, &folder[0], folder.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= folder.size()) {
        return true;
    }
    folder.resize(static_cast<std::size_t>(length));
    if (folder.compare(0, mount.point.size(), mount.point) != 0) {
        return true;
    }
    std::string inside = mount.root == "/" ? "" : mount.root;
    inside += folder.substr(mount.point == "/" ? 0 : mount.point.size());
    inside += std::string("/") + name;
    const std::vector<std::string> lowers = LowerDirs(mount.options);
    if (lowers.empty()) {
        return true;
    }
    for (const std::string& lower : lowers) {
        struct stat st;
        if (::lstat((lower + inside).c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
            return true;
        }
    }
    return false;
}

bool StorageCheck::MayShareBlocks(unsigned long magic, bool xfsReflink)
{
    const FileSystemRow* row = RowOf(magic, "");
    const BlockSharing sharing = row != nullptr ? row->sharing : BlockSharing::May;
    return sharing == BlockSharing::May || (sharing == BlockSharing::IfReflink && xfsReflink);
}

std::optional<ShredCaveat> StorageCheck::Check(int fd, const struct stat& st, int dirfd,
                                               dev_t folderDev, const char* name)
{
    // An overlay file's device is its layer's: its mount is found through
    // the folder, whose device is the overlay's.
    const auto key = std::make_pair(folderDev, st.st_dev);
    auto known = m_fileSystems.find(key);
    if (known == m_fileSystems.end()) {
        struct statfs fs;
        if (::fstatfs(fd, &fs) != 0) {
            return std::nullopt;
        }
        const unsigned long magic = Magic(fs);
        const FileSystem found{magic, MayShareBlocks(magic, magic == kXfs && XfsReflink(fd))};
        known = m_fileSystems.emplace(key, found).first;
    }
    const Mount& mount = MountOf(dirfd, folderDev);
    StorageFacts facts;
    facts.magic = known->second.magic;
    facts.mountType = mount.type;
    facts.mountOptions = mount.options;
    facts.fileFlags = FlagsMatter(facts.magic) ? FileFlags(fd) : 0;
    facts.lowerLayer = facts.magic == kOverlay && InLowerLayer(mount, dirfd, name);
    StorageVerdict verdict = Decide(facts);
    if (!verdict.caveat && known->second.sharesBlocks) {
        // Asked only where nothing else spoke: it walks the file's extents.
        facts.sharedExtents = HasSharedExtents(fd);
        verdict = Decide(facts);
    }
    return verdict.caveat;
}

const StorageVerdict& StorageCheck::DeviceVerdict(int dirfd, dev_t dev)
{
    auto found = m_devices.find(dev);
    if (found != m_devices.end()) {
        return found->second;
    }
    struct statfs fs;
    StorageFacts facts;
    if (::fstatfs(dirfd, &fs) == 0) {
        facts.magic = Magic(fs);
        facts.mountType = MountOf(dirfd, dev).type;
        facts.ntfsAttributes = NtfsAttributes(facts.magic, dirfd);
    }
    return m_devices.emplace(dev, Decide(facts)).first->second;
}

bool StorageCheck::FlushesTogether(int fd, dev_t dev)
{
    return DeviceVerdict(fd, dev).together;
}

NameKeeping StorageCheck::FreedNames(int dirfd, dev_t dev)
{
    return DeviceVerdict(dirfd, dev).freedNames;
}

StorageFacts StorageCheck::DriveFacts(int dirfd, dev_t dev, std::string& source, std::string& point)
{
    StorageFacts facts;
    struct statfs fs;
    if (::fstatfs(dirfd, &fs) == 0) {
        facts.magic = Magic(fs);
        facts.ntfsAttributes = NtfsAttributes(facts.magic, dirfd);
    }
    const Mount& mount = MountOf(dirfd, dev);
    facts.mountType = mount.type;
    facts.mountOptions = mount.options;
    source = mount.source;
    point = mount.point;
    return facts;
}
