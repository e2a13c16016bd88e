// What the engine reports for one listed path: what was destroyed, what was
// not and why, and what the storage could not promise. Kinds and the
// system's error numbers only: the words the user reads live in ui/.
#ifndef VORN_SHRED_SHREDRESULT_H
#define VORN_SHRED_SHREDRESULT_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Why an entry was not destroyed.
enum class ShredError
{
    Stat,            // its information could not be read (err)
    ReadFolder,      // a folder could not be opened or read (err, detail: RefusalDetail)
    IsFolder,        // a folder was given where a file was asked for
    Replaced,        // the name holds another entry than the one listed
    FolderReplaced,  // a folder on its way was swapped after listing
    NotRegular,      // a FIFO, socket or device
    HardLinked,      // more names share the data (detail: the link count)
    Open,            // could not be opened for writing (err, detail: RefusalDetail)
    Write,           // a pass or its flush failed (err); the name is kept
    Rename,          // overwritten, but could not be renamed (err)
    SyncAfterRename, // renamed to del.file.<detail>.del, folder not synced
    Remove,          // renamed to del.file.<detail>.del, not removed (err)
    SyncAfterRemove, // removed, but the folder could not be synced (err)
    Cancelled,       // the run was stopped while this entry was overwritten
    Changed,         // truncated, extended, rewritten or linked during its passes
    Root,            // the root folder itself was listed
    PseudoFiles,     // on a pseudo or firmware file system (proc, sysfs, efivarfs ...)
    MountPoint,      // another file system mounted here: not entered
    NoRoomForHoles,  // sparse, its holes unknown, and filling them needs <detail> MiB
    Moved,           // the listed path now leads to another object, or through a link;
                     // <detail> files listed below it could not be found again
    MovedDuringRun,  // moved within the listed path by another program during the run
    Count,           // not a kind: how many there are
};

// The detail of Open and ReadFolder: what the system tells of why it
// refused. The low bits are the file's attributes that refuse writes; the
// high 32 bits hold the owner's uid + 1 where another user owns the entry
// (0: the user's own, or not known).
constexpr std::uint64_t kImmutableAttribute = 1;  // chattr +i
constexpr std::uint64_t kAppendOnlyAttribute = 2; // chattr +a
inline std::uint64_t RefusalDetail(std::uint64_t attributes, bool otherOwner, std::uint32_t owner)
{
    return attributes | (otherOwner ? (static_cast<std::uint64_t>(owner) + 1) << 32 : 0);
}
// Whether another user owns the entry, and who.
inline bool OtherOwner(std::uint64_t detail, std::uint32_t& owner)
{
    owner = static_cast<std::uint32_t>((detail >> 32) - 1);
    return (detail >> 32) != 0;
}

struct ShredFailure
{
    // The one way a failure is made; an entry's path may be filled in once
    // it is known.
    ShredFailure(std::string path, ShredError kind, int err = 0, std::uint64_t detail = 0)
        : path(std::move(path)), kind(kind), err(err), detail(detail)
    {}

    std::string path; // the entry's path as the file system knows it
    ShredError kind;
    int err;              // errno, where the system gave one
    std::uint64_t detail; // see ShredError
};

// Why overwriting in place may not have reached the old content.
enum class ShredCaveatKind
{
    CopyOnWrite,    // writes go to new blocks (btrfs, ZFS, bcachefs)
    LogStructured,  // writes are appended to a log (F2FS, NILFS2)
    JournalledData, // data also goes through the journal (ext4 data=journal)
    InlineData,     // a small file's data lived in its inode, written through the journal
    SharedData,     // the blocks belong to another file too (a reflink copy)
    Network,        // what the server keeps is unknown (NFS, SMB, sshfs)
    LowerLayer,     // an overlay's lower layer keeps the original file
    NamesKept,      // the folder could not be filled: removed names may remain in it
    // Not of a destroyed entry: the lost+found at a file system's root, the
    // administrator's and unreadable, was left as it is.
    LostFoundKept,
    Count, // not a kind: how many there are
};

struct ShredCaveat
{
    ShredCaveatKind kind;
    std::string fileSystem; // the file system's name, for the message

    bool operator==(const ShredCaveat& other) const
    {
        return kind == other.kind && fileSystem == other.fileSystem;
    }
};

struct ShredResult
{
    bool found = false;                 // the path named something that exists
    bool cancelled = false;             // the run was stopped inside this path
    std::uint64_t listed = 0;           // entries listed below it
    std::uint64_t shredded = 0;         // entries destroyed
    std::uint64_t bytes = 0;            // the data of the files destroyed
    std::vector<ShredFailure> failures; // entries not destroyed
    // Each distinct caveat of the entries that were destroyed.
    std::vector<ShredCaveat> caveats;

    // True when nothing below the path survived: every entry was destroyed,
    // or the path no longer exists at all.
    bool Complete() const { return failures.empty(); }
    // Records that the entry `path` was not destroyed.
    void Fail(std::string path, ShredError kind, int err = 0, std::uint64_t detail = 0)
    {
        failures.emplace_back(std::move(path), kind, err, detail);
    }
    // Records a caveat of the path's files, once however many files share it.
    void Caveat(const ShredCaveat& caveat)
    {
        if (std::find(caveats.begin(), caveats.end(), caveat) == caveats.end()) {
            caveats.push_back(caveat);
        }
    }
};

#endif // VORN_SHRED_SHREDRESULT_H
