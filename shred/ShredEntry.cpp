#include "shred/ShredEntry.h"

#include "shred/Fd.h"
#include "shred/OverwritePass.h"
#include "shred/StorageCheck.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The errors by which a file system says it does not offer a way of
// renaming (rather than refusing this rename). EPERM is a refusal of
// renameat2 (a sticky folder), but how FAT and FUSE drivers say they have
// no hard links.
bool Unsupported(int err, bool link)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP ||
           (link && err == EPERM);
}

// Whether the old name of a hard link made from `from` could be removed
// again: in a sticky folder only the owner of the file or of the folder
// may. A link made where it could not would leave the file a second name.
bool MayRemove(int dirfd, const char* from)
{
    struct stat folder, file;
    if (::fstat(dirfd, &folder) != 0 || ::fstatat(dirfd, from, &file, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    const uid_t me = ::geteuid();
    return (folder.st_mode & S_ISVTX) == 0 || me == 0 || file.st_uid == me || folder.st_uid == me;
}

// The MiB that overwriting a sparse file would allocate, when its file
// system cannot show holes (ntfs-3g answers no SEEK_HOLE, so the passes
// would fill them) and that would not fit in the free space with a margin;
// 0 when the passes may go ahead.
std::uint64_t UnfillableHoles(int fd, const struct stat& st)
{
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
    if (allocated >= size) {
        return 0;
    }
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    if (hole >= 0 && static_cast<std::uint64_t>(hole) < size) {
        return 0; // the holes are known, and the passes keep them
    }
    struct statvfs fs;
    if (::fstatvfs(fd, &fs) != 0) {
        return 0;
    }
    const std::uint64_t fill = WholeBlocks(size) - allocated;
    const std::uint64_t margin = std::max<std::uint64_t>(16u << 20, fill / 16);
    const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    return fill + margin > free ? (fill + (1u << 20) - 1) >> 20 : 0;
}

} // namespace

// The file's state as its file system knows it now: FUSE and network file
// systems would otherwise answer from a cache that another program's change
// has not reached.
bool FreshStat(int fd, struct stat& st)
{
    struct statx stx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &stx) != 0) {
        return ::fstat(fd, &st) == 0;
    }
    StatFromStatx(stx, st);
    return true;
}

void StatFromStatx(const struct statx& stx, struct stat& st)
{
    st.st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    st.st_ino = static_cast<ino_t>(stx.stx_ino);
    st.st_mode = stx.stx_mode;
    st.st_nlink = stx.stx_nlink;
    st.st_size = static_cast<off_t>(stx.stx_size);
    st.st_blocks = static_cast<blkcnt_t>(stx.stx_blocks);
    st.st_ctim = {stx.stx_ctime.tv_sec, stx.stx_ctime.tv_nsec};
}

EntryOutcome EntryFailure(ShredError kind, int err, std::uint64_t detail)
{
    EntryOutcome outcome;
    outcome.status = kind == ShredError::Cancelled ? EntryOutcome::Cancelled : EntryOutcome::Failed;
    outcome.failure = ShredFailure(std::string(), kind, err, detail);
    return outcome;
}

std::string TemporaryName(unsigned long n)
{
    return "del.file." + std::to_string(n) + ".del";
}

int RenameNoReplace(int dirfd, const char* from, const char* to, RenameWay* way)
{
    RenameWay trying = way != nullptr ? *way : RenameWay::NoReplace;
    // Learnt only from a rename that then worked: a refusal of this one
    // file (a sticky folder) must not make the others take a weaker way.
    const auto worked = [&] {
        if (way != nullptr) {
            *way = trying;
        }
        return 0;
    };
    if (trying == RenameWay::NoReplace) {
        if (::renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0) {
            return 0;
        }
        if (!Unsupported(errno, false)) {
            return errno;
        }
        trying = RenameWay::Link;
    }
    if (trying == RenameWay::Link) {
        // No RENAME_NOREPLACE here: a hard link fails just as safely when
        // the name is taken.
        if (!MayRemove(dirfd, from)) {
            return EPERM;
        }
        if (::linkat(dirfd, from, dirfd, to, 0) == 0) {
            if (::unlinkat(dirfd, from, 0) != 0) {
                const int err = errno;
                ::unlinkat(dirfd, to, 0);
                return err;
            }
            return worked();
        }
        if (!Unsupported(errno, true)) {
            return errno;
        }
        trying = RenameWay::Plain;
    }
    // Neither (FAT and exFAT through FUSE, many other FUSE file systems): a
    // plain rename to a name just found free. It would replace an entry
    // created in between, so it is only the last way, where no atomic one
    // exists.
    struct stat st;
    if (::fstatat(dirfd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(dirfd, from, dirfd, to) == 0 ? worked() : errno;
}

int RenameToFreeName(int dirfd, const char* name, unsigned long& taken, unsigned long first,
                     RenameWay* way)
{
    for (unsigned long n = first;; ++n) {
        // Any entry, even a folder, makes the name taken.
        const std::string candidate = TemporaryName(n);
        const int err = RenameNoReplace(dirfd, name, candidate.c_str(), way);
        if (err == 0) {
            taken = n;
            return 0;
        }
        if (err != EEXIST) {
            return err;
        }
    }
}

namespace {

// What the system tells of why `name` would not open for writing: the
// attributes that forbid writes, read through a descriptor for reading
// (which they allow), and the owner where that is another user.
std::uint64_t Refusal(int dirfd, const char* name, const struct stat& st, int err)
{
    if (err != EPERM && err != EACCES) {
        return 0;
    }
    std::uint64_t attributes = 0;
    Fd file(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    int flags = 0;
    if (file.Valid() && ::ioctl(file.Get(), FS_IOC_GETFLAGS, &flags) == 0) {
        attributes |= (flags & FS_IMMUTABLE_FL) != 0 ? kImmutableAttribute : 0;
        attributes |= (flags & FS_APPEND_FL) != 0 ? kAppendOnlyAttribute : 0;
    }
    return RefusalDetail(attributes, st.st_uid != ::geteuid(), st.st_uid);
}

} // namespace

EntryOutcome OpenEntry(int dirfd, dev_t folderDev, const char* name, dev_t dev, ino_t ino,
                       StorageCheck& storage, Fd& fd, struct stat& opened)
{
    fd.Reset();
    struct stat& st = opened;
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            EntryOutcome vanished;
            vanished.status = EntryOutcome::Vanished;
            return vanished;
        }
        return EntryFailure(ShredError::Stat, errno);
    }
    if (st.st_dev != dev || st.st_ino != ino) {
        return EntryFailure(ShredError::Replaced);
    }
    if (S_ISLNK(st.st_mode)) {
        return EntryOutcome{};
    }
    if (!S_ISREG(st.st_mode)) {
        return EntryFailure(ShredError::NotRegular);
    }
    if (st.st_nlink > 1) {
        return EntryFailure(ShredError::HardLinked, 0, static_cast<std::uint64_t>(st.st_nlink));
    }
    // O_NONBLOCK: should a FIFO have been swapped in, the open must not hang.
    // Readable too, so that the last pass can be read back before the rename;
    // a write-only file is opened for writing alone.
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Fd file(::openat(dirfd, name, O_RDWR | flags));
    if (!file.Valid() && errno == EACCES) {
        file.Reset(::openat(dirfd, name, O_WRONLY | flags));
    }
    if (!file.Valid()) {
        const int err = errno;
        return EntryFailure(ShredError::Open, err, Refusal(dirfd, name, st, err));
    }
    if (!FreshStat(file.Get(), st) || !S_ISREG(st.st_mode) || st.st_dev != dev ||
        st.st_ino != ino || st.st_nlink > 1) {
        return EntryFailure(ShredError::Replaced);
    }
    if (const std::uint64_t mib = UnfillableHoles(file.Get(), st)) {
        return EntryFailure(ShredError::NoRoomForHoles, 0, mib);
    }
    // Asked before the passes: they may change what the storage reports
    // (writing a shared extent gives the file blocks of its own).
    EntryOutcome outcome;
    outcome.caveat = storage.Check(file.Get(), st, dirfd, folderDev, name);
    fd = std::move(file);
    return outcome;
}
