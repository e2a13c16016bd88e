// Clears the free space of one drive, where earlier versions and copies of
// files stay once the file system has freed their blocks: an editor that
// saves by writing a new file and renaming it over the old one leaves the
// old one's blocks free, not overwritten. The drive is filled with files of
// zeros, flushed to the device, and the files are released at once. Where
// the file system allows, the files have no name (O_TMPFILE), so the kernel
// frees them when the program ends, whatever way it ends; elsewhere they lie
// in one folder of a recognisable name, recorded in the user's runtime
// folder, that the next start and the next wipe remove first. Existing files
// are never opened for writing.
#ifndef VORN_SHRED_FREESPACEWIPE_H
#define VORN_SHRED_FREESPACEWIPE_H

#include "shred/NameScrub.h"
#include "shred/StorageCheck.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class ShredProgress;

// Why a wipe of free space cannot promise that old content is gone.
enum class FreeSpaceLimit
{
    None,
    CopyOnWrite,     // btrfs, ZFS, bcachefs: snapshots and shared blocks keep old data
    LogStructured,   // F2FS, NILFS2: old data stays in the log until it is cleaned
    Network,         // NFS, SMB, sshfs: what the server keeps is out of reach
    NotBlockStorage, // a user-space file system that is not a local device or image
    Memory,          // tmpfs: nothing on a device, and filling it would fill memory
    Layered,         // an overlay: the layers below are never written
    Unknown,         // a file system the engine does not know
    Refused,         // a pseudo or firmware file system
};

// What the system reported about a drive, for the decision.
struct FreeSpaceFacts
{
    StorageFacts storage;
    bool sourceIsStorage = false; // the mount's source is a local device or image file
};

// The drive holding a folder, as examined before a wipe.
struct FreeSpaceDrive
{
    int err = 0;            // why the folder could not be examined
    std::string folder;     // the folder the user chose
    std::string fillParent; // where the fill goes: the drive's top, else `folder`
    // Both as examined: the run writes only where these still are.
    dev_t device = 0;
    ino_t folderIno = 0;
    ino_t fillParentIno = 0;
    std::string mountPoint; // where the drive is mounted
    std::string fileSystem; // its name, for the messages
    FreeSpaceLimit limit = FreeSpaceLimit::None;
    FolderGrowth names = FolderGrowth::None; // how `folder` keeps removed names
    bool namesInRecord = false;      // NTFS: the folder's own record may keep names out of reach
    bool records = false;            // NTFS: small files' content stays in free file records
    std::uint64_t freeBytes = 0;     // free space this user may write
    std::uint64_t reservedBytes = 0; // free, but kept for root: out of this user's reach
    // Free blocks the file system keeps for its own trees while mounted
    // (XFS: its reverse-mapping, reference-count and free-inode trees, about
    // 0.5 %), which no file can take: old data there stays.
    bool heldBack = false;
    bool solidState = false; // the device says it does not rotate
    bool userSpace = false;  // a FUSE driver: slower than the device
    bool mayDiscard = false; // FITRIM is allowed to this user here
};

struct FreeSpaceOutcome
{
    int err = 0;                  // what stopped the fill before the drive was full
    bool replaced = false;        // the folder was moved or replaced since: nothing written
    bool cancelled = false;       // stopped early: part of the free space was not written
    bool quota = false;           // this user's quota stopped it
    bool anonymous = false;       // the fill files had no name
    std::uint64_t cleared = 0;    // bytes of zeros written and flushed
    std::uint64_t notReached = 0; // free bytes the fill could not write (quota, root's reserve)
    std::uint64_t records = 0;    // small files made on NTFS
    NameScrub::Outcome names;     // the name fill of the chosen folder
    // Fill files or the fill folder that could not be removed again.
    std::vector<std::string> leftovers;
    int leftoverErr = 0;
    bool discarded = false; // the device was asked to discard the free blocks
    int discardErr = 0;
};

class FreeSpaceWipe
{
public:
    // The recognisable name of the fill folder.
    static constexpr const char* kFillFolder = "vorn-free-space-fill";

    // What a wipe can promise on a drive of the given facts.
    static FreeSpaceLimit Decide(const FreeSpaceFacts& facts);
    // Examines the drive holding `path` (a folder, or a file's folder).
    static FreeSpaceDrive Examine(const std::string& path);
    // A rough time for the wipe, in seconds: free space over a typical rate
    // for the kind of device.
    static std::uint64_t EstimatedSeconds(const FreeSpaceDrive& drive);

    // `recordFolder`: where fill folders are recorded until they are gone
    // (the user's runtime folder; empty: not recorded).
    explicit FreeSpaceWipe(std::string recordFolder);

    // Fills the free space of `drive` with zeros and the free folder
    // entries of its chosen folder, then releases everything it made and,
    // with `discard` where allowed, asks the device to discard the free
    // blocks. Reports the drive's free space to `progress` as the entry's
    // bytes, and the bytes on the device as they go; it cancels there.
    FreeSpaceOutcome Run(const FreeSpaceDrive& drive, ShredProgress* progress,
                         bool discard = false);

    // Where this user's fill folders are recorded: the private runtime
    // folder ($XDG_RUNTIME_DIR, this user's alone), or "" when there is none.
    static std::string RecordFolder();

    // Removes the fill folders recorded in `recordFolder` that a wipe could
    // not remove (the program was killed): what the next start does first.
    // Only folders that are still the recorded ones, and in them only fill
    // files, are removed. Returns how many folders were removed.
    static int RemoveRecorded(const std::string& recordFolder);

private:
    std::string m_recordFolder;
};

#endif // VORN_SHRED_FREESPACEWIPE_H
