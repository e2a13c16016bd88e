#include "shred/FreeSpaceWipe.h"

#include "shred/Fd.h"
#include "shred/FileSystemMagic.h"
#include "shred/FolderReader.h"
#include "shred/OverwritePass.h"
#include "shred/ShredProgress.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A fill file holds at most this: FAT32 takes no file of 4 GiB. Files with
// no name stay open until the end, so they are larger: few descriptors.
constexpr std::uint64_t kNamedFileBytes = 1ull << 30;
constexpr std::uint64_t kAnonymousFileBytes = 1ull << 40;
// After the drive first says it is full, a file system may find room again
// once what it held back for pending writes is settled (ext4's delayed
// allocation): new files are tried until one gets nothing, this many at most.
constexpr int kMostRetries = 64;
// The small files that take NTFS's free file records: each holds resident
// data, which lives in its record, over what an old file left there.
constexpr std::size_t kRecordBytes = 600;
constexpr std::uint64_t kRecordSize = 1024;
constexpr std::uint64_t kRecordMargin = 256u << 10;
constexpr std::uint64_t kMostRecords = 1u << 20;
constexpr std::uint64_t kAskEvery = 64;
// Names a folder may have lost: bounds the name fill where growth never shows.
constexpr std::uint64_t kNamesBound = 1024;
// Typical rates for the estimate, in bytes per second.
constexpr std::uint64_t kUserSpaceRate = 50'000'000;
constexpr std::uint64_t kDiskRate = 100'000'000;
constexpr std::uint64_t kSolidStateRate = 300'000'000;

const char kRecordPrefix[] = "vorn-free-space-fill.";

std::string FillName(const char* kind, std::uint64_t n)
{
    return std::string(kind) + std::to_string(n);
}

// Whether `name` is one the fill makes: "fill-N" or "r-N".
bool IsFillName(const char* name)
{
    for (const char* prefix : {"fill-", "r-"}) {
        const std::size_t length = std::strlen(prefix);
        if (std::strncmp(name, prefix, length) == 0 && name[length] != '\0' &&
            std::strspn(name + length, "0123456789") == std::strlen(name + length)) {
            return true;
        }
    }
    return false;
}

// Removes the fill files in the folder open on `folder` and nothing else.
void RemoveFillFiles(int folder)
{
    std::vector<std::string> names;
    {
        FolderReader reader(folder);
        while (const char* name = reader.Ok() ? reader.Next() : nullptr) {
            if (IsFillName(name)) {
                names.emplace_back(name);
            }
        }
    }
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
}

// Removes the fill folder `name` in the folder open on `parent`, when it is
// this user's, the one of identity `dev`/`ino` (any, when `ino` is 0), and
// holds only fill files. Returns 0, ENOENT when there is none, or why it stays.
int RemoveFillFolder(int parent, const char* name, dev_t dev, ino_t ino)
{
    Fd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!folder.Valid() || ::fstat(folder.Get(), &st) != 0) {
        return errno;
    }
    if (st.st_uid != ::geteuid() || (ino != 0 && (st.st_dev != dev || st.st_ino != ino))) {
        return ESTALE;
    }
    RemoveFillFiles(folder.Get());
    folder.Reset();
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) {
        return errno;
    }
    ::fsync(parent);
    return 0;
}

std::string RecordName(dev_t dev, ino_t ino)
{
    return kRecordPrefix + std::to_string(static_cast<unsigned long long>(dev)) + "." +
           std::to_string(static_cast<unsigned long long>(ino));
}

// Whether the device of number `dev` says it does not rotate; a partition's
// answer is its disk's.
bool SolidState(dev_t dev)
{
    const std::string block =
        "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    for (const char* queue : {"/queue/rotational", "/../queue/rotational"}) {
        std::ifstream in(block + queue);
        int rotational = 1;
        if (in >> rotational) {
            return rotational == 0;
        }
    }
    return false;
}

// XFS_IOC_GET_RESBLKS and XFS_IOC_SET_RESBLKS (xfs/xfs_fs.h, not in the
// kernel's exported headers).
struct XfsReserve
{
    std::uint64_t blocks;
    std::uint64_t available;
};
constexpr unsigned long kXfsSetReserve = _IOWR('X', 114, XfsReserve);
constexpr unsigned long kXfsGetReserve = _IOR('X', 115, XfsReserve);

// Sets a file system's own reserve of blocks to none, and back: ext4's
// reserved clusters (in sysfs, by the device's name) and XFS's reserve pool.
// A program killed in between leaves the reserve at none until the next
// mount; the window is the last part of one fill.
class ReserveLift
{
public:
    ~ReserveLift() { Restore(); }

    // True when there was a reserve and it is lifted now.
    bool Lift(int fd)
    {
        struct statfs fs;
        struct stat st;
        if (::fstatfs(fd, &fs) != 0 || ::fstat(fd, &st) != 0) {
            return false;
        }
        const unsigned long magic = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
        if (magic == kXfs) {
            XfsReserve reserve{};
            XfsReserve none{};
            if (::ioctl(fd, kXfsGetReserve, &reserve) != 0 || reserve.blocks == 0 ||
                ::ioctl(fd, kXfsSetReserve, &none) != 0) {
                return false;
            }
            m_xfs = fd;
            m_xfsBlocks = reserve.blocks;
            return true;
        }
        if (magic != kExt4) {
            return false;
        }
        char link[PATH_MAX];
        const std::string block = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                                  std::to_string(minor(st.st_dev));
        const ssize_t length = ::readlink(block.c_str(), link, sizeof link - 1);
        if (length <= 0) {
            return false;
        }
        link[length] = '\0';
        const char* name = std::strrchr(link, '/');
        const std::string knob = std::string("/sys/fs/ext4/") +
                                 (name != nullptr ? name + 1 : link) + "/reserved_clusters";
        std::ifstream in(knob);
        std::string value;
        if (!(in >> value) || value == "0" || !Write(knob, "0")) {
            return false;
        }
        m_ext4Knob = knob;
        m_ext4Value = value;
        return true;
    }

    void Restore()
    {
        if (m_xfs >= 0) {
            XfsReserve reserve{m_xfsBlocks, 0};
            ::ioctl(m_xfs, kXfsSetReserve, &reserve);
            m_xfs = -1;
        }
        if (!m_ext4Knob.empty()) {
            Write(m_ext4Knob, m_ext4Value);
            m_ext4Knob.clear();
        }
    }

private:
    static bool Write(const std::string& path, const std::string& value)
    {
        std::ofstream out(path);
        return static_cast<bool>(out << value << std::flush);
    }

    int m_xfs = -1; // not owned: the wipe's own descriptor of the drive
    std::uint64_t m_xfsBlocks = 0;
    std::string m_ext4Knob;
    std::string m_ext4Value;
};

// The files a wipe made, released on every way out: those with no name by
// closing them, the named ones by removing them and their folder.
class Fill
{
public:
    Fill(int parent, bool anonymous, std::string recordFolder)
        : m_parent(parent), m_anonymous(anonymous), m_recordFolder(std::move(recordFolder))
    {}
    ~Fill() { Release(); }

    bool Anonymous() const { return m_anonymous; }

    // Makes the fill folder and records it; 0 or why it could not.
    int MakeFolder(const std::string& parentPath)
    {
        if (::mkdirat(m_parent, FreeSpaceWipe::kFillFolder, 0700) != 0) {
            return errno;
        }
        m_folder.Reset(::openat(m_parent, FreeSpaceWipe::kFillFolder,
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!m_folder.Valid() || ::fstat(m_folder.Get(), &st) != 0) {
            const int err = errno;
            ::unlinkat(m_parent, FreeSpaceWipe::kFillFolder, AT_REMOVEDIR);
            return err;
        }
        m_dev = st.st_dev;
        m_ino = st.st_ino;
        if (!m_recordFolder.empty()) {
            // Before the first byte: a kill at any later moment finds it.
            m_record = m_recordFolder + "/" + RecordName(m_dev, m_ino);
            std::ofstream out(m_record, std::ios::trunc);
            out << parentPath << "/" << FreeSpaceWipe::kFillFolder << "\n";
            if (!out.flush()) {
                m_record.clear();
            }
        }
        return 0;
    }

    // A new empty file for the next part of the fill; -1 with errno set.
    int Next(const char* kind)
    {
        const int fd = m_anonymous
                           ? ::openat(m_parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                           : ::openat(m_folder.Get(), FillName(kind, m_count).c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_names.push_back(FillName(kind, m_count++));
        }
        return fd;
    }
    // Keeps a file with no name open until the release; a named one is closed.
    int Keep(int fd)
    {
        if (m_anonymous) {
            m_held.emplace_back(fd);
            return 0;
        }
        return ::close(fd) == 0 ? 0 : errno;
    }

    // Gives back `bytes` of the last named fill file; false when it cannot.
    bool ShrinkLast(std::uint64_t bytes)
    {
        for (auto name = m_names.rbegin(); name != m_names.rend(); ++name) {
            if (name->rfind("fill-", 0) != 0) {
                continue;
            }
            Fd fd(::openat(m_folder.Get(), name->c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st;
            if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
                return false;
            }
            if (static_cast<std::uint64_t>(st.st_size) >= bytes) {
                return ::ftruncate(fd.Get(), st.st_size - static_cast<off_t>(bytes)) == 0;
            }
        }
        return false;
    }

    void Release(FreeSpaceOutcome* outcome = nullptr)
    {
        if (!m_held.empty()) {
            m_held.clear();
            // XFS frees a closed file's blocks in the background: the sync
            // gives the space back before anyone else looks.
            ::syncfs(m_parent);
        }
        if (!m_folder.Valid()) {
            return;
        }
        for (const std::string& name : m_names) {
            if (::unlinkat(m_folder.Get(), name.c_str(), 0) != 0 && errno != ENOENT &&
                outcome != nullptr) {
                outcome->leftovers.push_back(name);
                outcome->leftoverErr = errno;
            }
        }
        m_names.clear();
        m_folder.Reset();
        if (::unlinkat(m_parent, FreeSpaceWipe::kFillFolder, AT_REMOVEDIR) != 0) {
            if (outcome != nullptr) {
                outcome->leftovers.emplace_back(FreeSpaceWipe::kFillFolder);
                outcome->leftoverErr = errno;
            }
            return; // the record stays, for the next start
        }
        ::fsync(m_parent);
        if (!m_record.empty()) {
            ::unlink(m_record.c_str());
        }
    }

private:
    int m_parent;
    bool m_anonymous;
    std::string m_recordFolder;
    std::string m_record;
    Fd m_folder;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    std::uint64_t m_count = 0;
    std::vector<std::string> m_names; // named files made, in the folder
    std::vector<Fd> m_held;           // files with no name
};

} // namespace

FreeSpaceLimit FreeSpaceWipe::Decide(const FreeSpaceFacts& facts)
{
    const StorageVerdict verdict = StorageCheck::Decide(facts.storage);
    if (verdict.refused) {
        return FreeSpaceLimit::Refused;
    }
    if (verdict.caveat) {
        switch (verdict.caveat->kind) {
        case ShredCaveatKind::CopyOnWrite:
        case ShredCaveatKind::SharedData:
            return FreeSpaceLimit::CopyOnWrite;
        case ShredCaveatKind::LogStructured:
            return FreeSpaceLimit::LogStructured;
        case ShredCaveatKind::Network:
            return FreeSpaceLimit::Network;
        case ShredCaveatKind::LowerLayer:
            return FreeSpaceLimit::Layered;
        case ShredCaveatKind::JournalledData: // the fill goes through the journal too
        case ShredCaveatKind::InlineData:     // of one file, not of the drive
        case ShredCaveatKind::NamesKept:
        case ShredCaveatKind::LostFoundKept: // of one folder, not of the drive
        case ShredCaveatKind::Count:
            break;
        }
    }
    const unsigned long magic = facts.storage.magic;
    if (magic == kFuse) {
        return verdict.localDriver || facts.sourceIsStorage ? FreeSpaceLimit::None
                                                            : FreeSpaceLimit::NotBlockStorage;
    }
    if (magic == kTmpfs) {
        return FreeSpaceLimit::Memory;
    }
    if (magic == kOverlay) {
        return FreeSpaceLimit::Layered;
    }
    // A kernel file system of the table with no caveat overwrites freed
    // blocks when new files take them.
    return verdict.known ? FreeSpaceLimit::None : FreeSpaceLimit::Unknown;
}

FreeSpaceDrive FreeSpaceWipe::Examine(const std::string& path)
{
    FreeSpaceDrive drive;
    drive.folder = path;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        drive.err = errno;
        return drive;
    }
    if (!S_ISDIR(st.st_mode)) {
        const std::string::size_type slash = path.rfind('/');
        drive.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    }
    Fd folder(::open(drive.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct statvfs fs;
    if (!folder.Valid() || ::fstat(folder.Get(), &st) != 0 || ::fstatvfs(folder.Get(), &fs) != 0) {
        drive.err = errno;
        return drive;
    }
    StorageCheck check;
    std::string source;
    FreeSpaceFacts facts;
    facts.storage = check.DriveFacts(folder.Get(), st.st_dev, source, drive.mountPoint);
    struct stat from;
    dev_t device = st.st_dev;
    if (!source.empty() && source[0] == '/' && ::stat(source.c_str(), &from) == 0 &&
        (S_ISBLK(from.st_mode) || S_ISREG(from.st_mode))) {
        facts.sourceIsStorage = true;
        device = S_ISBLK(from.st_mode) ? from.st_rdev : from.st_dev;
    }
    drive.limit = Decide(facts);
    const NameKeeping names = StorageCheck::Decide(facts.storage).freedNames;
    drive.names = names.growth;
    drive.namesInRecord = names.ownRecord;
    drive.userSpace = facts.storage.magic == kFuse;
    drive.heldBack = facts.storage.magic == kXfs;
    drive.records = names.ownRecord; // NTFS: small files live in their records
    drive.fileSystem = facts.storage.mountType.rfind("fuse.", 0) == 0
                           ? facts.storage.mountType.substr(5)
                           : facts.storage.mountType;
    if (drive.records && drive.userSpace) {
        drive.fileSystem = "ntfs-3g";
    }
    // Root may write the blocks a file system keeps for it; others may not.
    const bool root = ::geteuid() == 0;
    drive.freeBytes = static_cast<std::uint64_t>(root ? fs.f_bfree : fs.f_bavail) * fs.f_frsize;
    drive.reservedBytes =
        root ? 0 : static_cast<std::uint64_t>(fs.f_bfree - fs.f_bavail) * fs.f_frsize;
    drive.solidState = SolidState(device);
    drive.mayDiscard = drive.solidState && root && !drive.userSpace;
    // The drive's top, where a fill folder is found again whichever folder
    // was chosen; the chosen folder where the top is not this user's to write.
    struct stat top;
    const bool atTop = !drive.mountPoint.empty() && ::stat(drive.mountPoint.c_str(), &top) == 0 &&
                       top.st_dev == st.st_dev && ::access(drive.mountPoint.c_str(), W_OK) == 0;
    drive.fillParent = atTop ? drive.mountPoint : drive.folder;
    drive.device = st.st_dev;
    drive.folderIno = st.st_ino;
    drive.fillParentIno = atTop ? top.st_ino : st.st_ino;
    return drive;
}

std::uint64_t FreeSpaceWipe::EstimatedSeconds(const FreeSpaceDrive& drive)
{
    const std::uint64_t rate = drive.userSpace    ? kUserSpaceRate
                               : drive.solidState ? kSolidStateRate
                                                  : kDiskRate;
    return (drive.freeBytes + rate - 1) / rate;
}

FreeSpaceWipe::FreeSpaceWipe(std::string recordFolder) : m_recordFolder(std::move(recordFolder)) {}

FreeSpaceOutcome FreeSpaceWipe::Run(const FreeSpaceDrive& drive, ShredProgress* progress,
                                    bool discard)
{
    FreeSpaceOutcome outcome;
    if (drive.err != 0 || drive.limit != FreeSpaceLimit::None) {
        outcome.err = drive.err != 0 ? drive.err : EOPNOTSUPP;
        return outcome;
    }
    const auto going = [&] { return progress == nullptr || progress->OnWritten(outcome.cleared); };
    if (progress != nullptr && !progress->OnEntry(drive.folder, drive.freeBytes)) {
        outcome.cancelled = true;
        return outcome;
    }
    Fd parent(::open(drive.fillParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd chosen(::open(drive.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.Valid() || !chosen.Valid()) {
        outcome.err = errno;
        return outcome;
    }
    // The plan was for these folders: another one put at their path since
    // may be on a drive the plan never looked at.
    const auto same = [&](const Fd& fd, ino_t ino) {
        struct stat now;
        return ::fstat(fd.Get(), &now) == 0 && now.st_dev == drive.device && now.st_ino == ino;
    };
    if (!same(parent, drive.fillParentIno) || !same(chosen, drive.folderIno)) {
        outcome.replaced = true;
        return outcome;
    }
    // What an earlier wipe left goes first.
    RemoveFillFolder(parent.Get(), kFillFolder, 0, 0);
    RemoveFillFolder(chosen.Get(), kFillFolder, 0, 0);

    // Names before the blocks: the folder's free entries are filled while
    // the drive has room, so that only the folder's own end stops the fill.
    if (drive.names != FolderGrowth::None) {
        NameScrub scrub(drive.names, kNamesBound);
        outcome.names = scrub.FillAndClear(chosen.Get(), going);
        if (outcome.names.cancelled) {
            outcome.cancelled = true;
            return outcome;
        }
    }

    int first = ::openat(parent.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    Fill fill(parent.Get(), first >= 0, m_recordFolder);
    outcome.anonymous = fill.Anonymous();
    if (first >= 0) {
        fill.Keep(first);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        outcome.err = errno;
        return outcome;
    } else if (const int err = fill.MakeFolder(drive.fillParent)) {
        outcome.err = err;
        return outcome;
    }
    const std::uint64_t fileBytes = fill.Anonymous() ? kAnonymousFileBytes : kNamedFileBytes;
    // fusefat says EPERM where a full drive says ENOSPC.
    const auto noRoom = [&](int err) { return err == ENOSPC || (drive.userSpace && err == EPERM); };
    // Fills until the drive takes no more; true when it is full.
    const auto fillUp = [&] {
        for (int retries = 0; retries <= kMostRetries;) {
            const int fd = fill.Next("fill-");
            if (fd < 0) {
                outcome.quota = errno == EDQUOT;
                outcome.err = noRoom(errno) || errno == EDQUOT ? 0 : errno;
                return outcome.err == 0;
            }
            std::uint64_t written = 0;
            const int err = FillZeros(fd, fileBytes, progress, outcome.cleared, written);
            outcome.cleared += written;
            const int kept = fill.Keep(fd);
            if (err == ECANCELED) {
                outcome.cancelled = true;
                return false;
            }
            if (err == EDQUOT) {
                outcome.quota = true;
                return true;
            }
            if (noRoom(err) && written == 0) {
                return true;
            }
            if (noRoom(err) || err == EFBIG) {
                ++retries;
            } else if (err != 0 || kept != 0) {
                outcome.err = err != 0 ? err : kept;
                return false;
            }
        }
        return false;
    };
    bool full = fillUp();
    // The blocks a file system holds back for its own needs at a full drive
    // are free blocks too, and may hold anything. Root lets them go for the
    // last of the fill only, and takes them back as soon as it is released.
    ReserveLift lift;
    if (full && !outcome.quota && ::geteuid() == 0 && lift.Lift(parent.Get())) {
        full = fillUp();
    }
    // NTFS keeps a small file's content in its file record; the records
    // freed by removals are taken by new small files. Their folder's index
    // needs a cluster now and then, so a margin of the fill is given back
    // first. Once no free record is left the table grows, 16 records at a
    // time, which shows as a file that cost more than an index block: the
    // free ones are used up. Where clusters are too large to tell the two
    // apart, a round that made fewer files than its margin holds records
    // went to new ones. The margin is filled again afterwards.
    if (full && drive.records && !fill.Anonymous()) {
        struct statvfs fs;
        bool more = ::fstatvfs(parent.Get(), &fs) == 0;
        const std::uint64_t growth = std::max<std::uint64_t>(16 * kRecordSize, 2 * fs.f_frsize);
        while (more && !outcome.cancelled && fill.ShrinkLast(kRecordMargin)) {
            std::uint64_t made = 0;
            std::uint64_t free = ::fstatvfs(parent.Get(), &fs) == 0 ? fs.f_bfree * fs.f_frsize : 0;
            while (more && outcome.records < kMostRecords) {
                if (outcome.records % kAskEvery == 0 && !going()) {
                    outcome.cancelled = true;
                    break;
                }
                Fd small(fill.Next("r-"));
                if (!small.Valid()) {
                    break;
                }
                ++outcome.records;
                ++made;
                static const char kZeros[kRecordBytes] = {};
                if (::write(small.Get(), kZeros, sizeof kZeros) < 0 && errno != ENOSPC) {
                    break;
                }
                ::fsync(small.Get());
                const std::uint64_t now =
                    ::fstatvfs(parent.Get(), &fs) == 0 ? fs.f_bfree * fs.f_frsize : free;
                more = free < now + growth;
                free = now;
            }
            more =
                more && made > 2 * (kRecordMargin / kRecordSize) && outcome.records < kMostRecords;
        }
        full = !outcome.cancelled && fillUp();
    }
    if (full) {
        // What stayed free when the drive took no more: root's reserve, or
        // what the quota kept out of reach.
        struct statvfs fs;
        if (::fstatvfs(parent.Get(), &fs) == 0) {
            outcome.notReached = static_cast<std::uint64_t>(fs.f_bfree) * fs.f_frsize;
        }
    }
    // The blocks that map the fill files' extents (ext4's extent tree) came
    // out of the free space too, zeroed, but only in the journal: freed
    // before they are written in place, they never would be. One syncfs
    // commits them and writes them back in place.
    // It also reports the fill's own last pages that found no room (XFS),
    // which are no fault: any other error may have kept zeros from the device.
    if (full && ::syncfs(parent.Get()) != 0 && !noRoom(errno) && errno != EDQUOT &&
        outcome.err == 0) {
        outcome.err = errno;
    }
    // Released at once, also when cancelled: the drive is full only from the
    // last write to here.
    fill.Release(&outcome);
    lift.Restore();
    if (discard && drive.mayDiscard && full && !outcome.cancelled) {
        Fd top(::open(drive.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        fstrim_range range{0, ULLONG_MAX, 0};
        outcome.discarded = top.Valid() && ::ioctl(top.Get(), FITRIM, &range) == 0;
        outcome.discardErr = outcome.discarded ? 0 : errno;
    }
    if (!full && !outcome.cancelled && outcome.err == 0) {
        outcome.err = EFBIG; // the retries ran out before the drive was full
    }
    return outcome;
}

std::string FreeSpaceWipe::RecordFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // Records name folders to remove: only a folder no one else can write
    // may hold them.
    if (runtime == nullptr || runtime[0] != '/' || ::lstat(runtime, &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        return {};
    }
    return runtime;
}

int FreeSpaceWipe::RemoveRecorded(const std::string& recordFolder)
{
    DIR* dir = recordFolder.empty() ? nullptr : ::opendir(recordFolder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    std::vector<std::string> records;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, kRecordPrefix, sizeof kRecordPrefix - 1) == 0) {
            records.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : records) {
        unsigned long long dev = 0;
        unsigned long long ino = 0;
        const std::string record = recordFolder + "/" + name;
        std::ifstream in(record);
        std::string path;
        if (std::sscanf(name.c_str() + sizeof kRecordPrefix - 1, "%llu.%llu", &dev, &ino) != 2 ||
            !std::getline(in, path) || path.empty() || path[0] != '/') {
            ::unlink(record.c_str());
            continue;
        }
        const std::string::size_type slash = path.rfind('/');
        const std::string parentPath = slash == 0 ? "/" : path.substr(0, slash);
        Fd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const int err = parent.Valid()
                            ? RemoveFillFolder(parent.Get(), path.c_str() + slash + 1,
                                               static_cast<dev_t>(dev), static_cast<ino_t>(ino))
                            : errno;
        removed += err == 0 ? 1 : 0;
        // Kept only while the folder is there but could not go (its drive
        // may also be away for now, and come back).
        if (err == 0 || err == ENOENT || err == ESTALE) {
            ::unlink(record.c_str());
        }
    }
    return removed;
}
