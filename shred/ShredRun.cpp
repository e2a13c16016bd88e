#include "shred/ShredRun.h"

#include "shred/ListedPath.h"
#include "shred/OverwritePass.h"
#include "shred/ShredEntry.h"
#include "shred/ShredProgress.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// How often the listing reports its count.
constexpr std::uint64_t kListReportEvery = 256;

// A folder's entries, read through a descriptor of its own (closedir
// closes it) so that the tree's descriptor stays open.
class FolderReader
{
public:
    explicit FolderReader(int fd)
    {
        const int own = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        m_dir = own < 0 ? nullptr : ::fdopendir(own);
        if (m_dir == nullptr && own >= 0) {
            const int err = errno;
            ::close(own);
            errno = err;
        }
    }
    ~FolderReader()
    {
        if (m_dir != nullptr) {
            ::closedir(m_dir);
        }
    }
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;
    bool Ok() const { return m_dir != nullptr; }
    // The next name other than "." and "..", or null at the end or on an
    // error (errno then tells which).
    const char* Next()
    {
        errno = 0;
        while (const dirent* item = ::readdir(m_dir)) {
            if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
                return item->d_name;
            }
            errno = 0;
        }
        return nullptr;
    }

private:
    DIR* m_dir = nullptr;
};

// The entry's information and the id of the mount it lies on (0 where the
// kernel does not tell), without triggering an automount.
bool MountId(int dirfd, const char* name, int flags, std::uint64_t& mount,
             struct stat* st = nullptr)
{
    struct statx stx;
    if (::statx(dirfd, name, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_MNT_ID, &stx) !=
        0) {
        if (errno != ENOSYS || st == nullptr) {
            return false;
        }
        return ::fstatat(dirfd, name, st, flags | AT_NO_AUTOMOUNT) == 0;
    }
    mount = (stx.stx_mask & STATX_MNT_ID) != 0 ? stx.stx_mnt_id : 0;
    if (st != nullptr) {
        *st = {};
        StatFromStatx(stx, *st);
    }
    return true;
}

// Whether `path` (`st`) is the lost+found that fsck keeps at the root of
// an ext file system: the administrator's, and none of the user's files.
bool LostFound(const std::string& path, const struct stat& st)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos ||
        path.compare(slash + 1, std::string::npos, "lost+found") != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != 0) {
        return false;
    }
    // Its folder is a file system's root: its own parent lies elsewhere, or
    // it is its own parent.
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    struct stat top, above;
    return ::stat(parent.c_str(), &top) == 0 && ::stat((parent + "/..").c_str(), &above) == 0 &&
           (top.st_dev != above.st_dev || top.st_ino == above.st_ino);
}

} // namespace

ShredRun::ShredRun(bool quick, ShredProgress* progress) : m_quick(quick), m_progress(progress) {}

ShredRun::~ShredRun()
{
    m_stopped = true;
    if (m_named.valid()) {
        m_named.wait();
    }
}

bool ShredRun::RoomForTwoBatches()
{
    // Besides both batches' files: the folders' chains, and what the
    // program holds already.
    rlim_t needed = 2 * ShredBatch::kMaxFiles + 128;
    Fd open(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderReader reader(open.Get());
    while (reader.Ok() && reader.Next() != nullptr) {
        ++needed;
    }
    if (::getrlimit(RLIMIT_NOFILE, &m_openLimit) != 0) {
        return false;
    }
    if (m_openLimit.rlim_cur == RLIM_INFINITY || m_openLimit.rlim_cur >= needed) {
        return true;
    }
    if (m_openLimit.rlim_max != RLIM_INFINITY && m_openLimit.rlim_max < needed) {
        return false;
    }
    rlimit raised = m_openLimit;
    raised.rlim_cur = needed;
    m_raisedLimit = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
    return m_raisedLimit;
}

bool ShredRun::Relayed(bool going)
{
    if (!going) {
        m_stopped = true;
    }
    return going;
}

bool ShredRun::OnListed(std::uint64_t entries)
{
    return m_progress == nullptr || m_progress->OnListed(entries);
}

bool ShredRun::OnEntry(const std::string& path, std::uint64_t bytes)
{
    m_written = 0;
    return Relayed(!m_stopped && (m_progress == nullptr || m_progress->OnEntry(path, bytes)));
}

bool ShredRun::OnWritten(std::uint64_t bytes)
{
    m_written = bytes;
    return Relayed(!m_stopped && (m_progress == nullptr || m_progress->OnWritten(bytes)));
}

void ShredRun::Fail(ShredResult& result, std::string path, ShredError kind, int err,
                    std::uint64_t detail)
{
    result.failures.emplace_back(std::move(path), kind, err, detail);
}

bool ShredRun::List(const ListedPath& listed, bool folders)
{
    m_targets.push_back({m_entries.size(), m_entries.size(), ShredResult()});
    const std::size_t target = m_targets.size() - 1;
    ShredResult& result = m_targets[target].result;
    const std::string& path = listed.Path();
    if (!listed.Found()) {
        if (listed.Error() != ENOENT && listed.Error() != ENOTDIR) {
            result.found = true;
            Fail(result, path, ShredError::Stat, listed.Error());
        }
        return true;
    }
    bool going = true;
    if (Reach(listed, result)) {
        result.found = true;
        if (!listed.IsFolder()) {
            m_targets[target].root = m_lastRoot;
            going = Add(m_lastRoot, path.c_str() + path.rfind('/') + 1, m_reached);
        } else if (!folders) {
            Fail(result, path, ShredError::IsFolder);
        } else {
            const FolderTree::Index top = RecordBlocks(
                m_folders.AddRoot(path, m_reached.st_dev, m_reached.st_ino), m_reached);
            m_targets[target].root = top;
            m_targets[target].tree = true;
            going = ListFolder(m_lastParentFd.Get(), top, result);
        }
    }
    m_targets[target].end = m_entries.size();
    result.listed = m_targets[target].end - m_targets[target].begin;
    return going;
}

// Reaches the listed object again from the root without following any link,
// and checks it is the one listed: what stands at its path now may be
// another user's doing. A file's folder becomes m_lastRoot; the object's
// information is left in m_reached. False with `result` filled when it may
// not be listed, or is gone (a path that now names nothing is not found).
bool ShredRun::Reach(const ListedPath& listed, ShredResult& result)
{
    const std::string& path = listed.Path();
    const std::string::size_type slash = path.rfind('/');
    const std::string folder =
        listed.IsFolder() ? path : (slash == 0 ? "/" : path.substr(0, slash));
    const char* const name = listed.IsFolder() ? "" : path.c_str() + slash + 1;
    // The files of one folder listed one by one (a selection dropped from a
    // file manager) share their folder's descriptor, looked at once.
    if (listed.IsFolder() || folder != m_lastParent || !m_lastParentFd.Valid()) {
        m_lastParent.clear();
        m_lastParentFd.Reset(OpenWithoutLinks(folder, O_RDONLY | O_DIRECTORY));
        struct stat st;
        if (!m_lastParentFd.Valid() || ::fstat(m_lastParentFd.Get(), &st) != 0) {
            const int err = errno;
            m_lastParentFd.Reset();
            if (err == ELOOP || err == ENOTDIR || err == EXDEV) {
                result.found = true;
                Fail(result, path, ShredError::Moved);
            } else if (err != ENOENT) {
                result.found = true;
                Fail(result, path, ShredError::ReadFolder, err);
            }
            return false;
        }
        if (!Allowed(path, m_lastParentFd.Get(), st, listed.IsFolder(), result)) {
            m_lastParentFd.Reset();
            return false;
        }
        m_reached = st;
        if (!listed.IsFolder()) {
            m_lastParent = folder;
            m_lastRoot = RecordBlocks(m_folders.AddRoot(folder, st.st_dev, st.st_ino), st);
        }
    }
    if (!listed.IsFolder() &&
        ::fstatat(m_lastParentFd.Get(), name, &m_reached, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            result.found = true;
            Fail(result, path, ShredError::Stat, errno);
        }
        return false;
    }
    if (m_reached.st_dev != listed.Device() || m_reached.st_ino != listed.Inode()) {
        // Nothing at the new target is looked into, let alone written.
        result.found = true;
        Fail(result, path, ShredError::Moved);
        return false;
    }
    return true;
}

bool ShredRun::Allowed(const std::string& path, int fd, const struct stat& st, bool folder,
                       ShredResult& result)
{
    // As rm refuses it: emptying the whole system is never what was meant.
    struct stat root;
    if (folder && ::stat("/", &root) == 0 && st.st_dev == root.st_dev && st.st_ino == root.st_ino) {
        result.found = true;
        Fail(result, path, ShredError::Root);
        return false;
    }
    if (StorageCheck::Refused(fd)) {
        result.found = true;
        Fail(result, path, ShredError::PseudoFiles);
        return false;
    }
    return true;
}

std::uint64_t ShredRun::BytesToWrite(const Entry& entry) const
{
    return entry.regular
               ? WholeBlocks(entry.size) * static_cast<std::uint64_t>(PlanOf(m_quick).count)
               : 0;
}

std::uint16_t ShredRun::DeviceIndex(dev_t dev)
{
    for (std::size_t i = m_devices.size(); i-- > 0;) {
        if (m_devices[i] == dev) {
            return static_cast<std::uint16_t>(i);
        }
    }
    // Beyond the table's reach an entry keeps the last device, which its own
    // check then finds wrong: it fails as replaced, untouched.
    if (m_devices.size() < UINT16_MAX) {
        m_devices.push_back(dev);
    }
    return static_cast<std::uint16_t>(m_devices.size() - 1);
}

bool ShredRun::Add(FolderTree::Index folder, const char* name, const struct stat& st)
{
    Entry entry{m_names.Add(name, std::strlen(name)),
                st.st_ino,
                static_cast<std::uint64_t>(st.st_size),
                folder,
                DeviceIndex(st.st_dev),
                S_ISREG(st.st_mode)};
    m_totalBytes += BytesToWrite(entry);
    m_totalSize += entry.regular ? entry.size : 0;
    m_entries.push_back(entry);
    if (m_entries.size() % kListReportEvery == 0) {
        return OnListed(m_entries.size());
    }
    return true;
}

// Lists every entry below `top` that is not a folder, at every depth, hidden
// ones too. Linked folders are not entered: a link is an entry like a file.
// Nor is anything mounted below the top (another file system, a bind mount
// of a folder from elsewhere, /proc in a chroot): the user listed this one.
bool ShredRun::ListFolder(int topFd, FolderTree::Index top, ShredResult& result)
{
    std::uint64_t topMount = 0;
    MountId(topFd, "", AT_EMPTY_PATH, topMount);
    const dev_t topDev = m_folders.Device(top);
    std::vector<FolderTree::Index> pending{top};
    while (!pending.empty()) {
        const FolderTree::Index folder = pending.back();
        pending.pop_back();
        bool replaced = false;
        const int fd = m_lane.Open(folder, replaced);
        FolderReader reader(fd);
        if (!reader.Ok()) {
            const int err = errno;
            const std::string where = m_folders.Path(folder);
            struct stat st;
            const bool known = ::lstat(where.c_str(), &st) == 0;
            if (replaced) {
                Fail(result, where, ShredError::FolderReplaced);
            } else if (known && err == EACCES && LostFound(where, st)) {
                const ShredCaveat kept{ShredCaveatKind::LostFoundKept, ""};
                if (std::find(result.caveats.begin(), result.caveats.end(), kept) ==
                    result.caveats.end()) {
                    result.caveats.push_back(kept);
                }
            } else if (err != ENOENT) {
                Fail(result, where, ShredError::ReadFolder, err,
                     known ? RefusalDetail(0, st.st_uid != ::geteuid(), st.st_uid) : 0);
            }
            continue;
        }
        ++m_foldersListed;
        const std::size_t first = m_entries.size();
        while (const char* name = reader.Next()) {
            struct stat st;
            std::uint64_t mount = 0;
            if (!MountId(fd, name, AT_SYMLINK_NOFOLLOW, mount, &st)) {
                if (errno != ENOENT) {
                    Fail(result, m_folders.PathOf(folder, name), ShredError::Stat, errno);
                }
            } else if (topMount != 0 && mount != 0 ? mount != topMount
                                                   : S_ISDIR(st.st_mode) && st.st_dev != topDev) {
                Fail(result, m_folders.PathOf(folder, name), ShredError::MountPoint);
            } else if (S_ISDIR(st.st_mode)) {
                pending.push_back(
                    RecordBlocks(m_folders.AddChild(folder, name, st.st_dev, st.st_ino), st));
            } else if (!Add(folder, name, st)) {
                m_folders.CloseAll();
                return false;
            }
        }
        const int err = errno;
        // In the order of their inodes, which file systems lay out near the
        // order of their data: the passes then reach the device nearly in
        // sequence instead of in the order of the folder's name hashes.
        std::sort(m_entries.begin() + static_cast<std::ptrdiff_t>(first), m_entries.end(),
                  [](const Entry& a, const Entry& b) { return a.ino < b.ino; });
        if (err != 0) {
            Fail(result, m_folders.Path(folder), ShredError::ReadFolder, err);
        }
    }
    m_folders.CloseAll();
    return true;
}

void ShredRun::FindLastOfFolders()
{
    m_lastOfFolder.assign(m_entries.size(), false);
    std::map<std::pair<dev_t, ino_t>, std::size_t> last;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const FolderTree::Index folder = m_entries[i].folder;
        const std::pair<dev_t, ino_t> key{m_folders.Device(folder), m_folders.Inode(folder)};
        last[key] = i;
    }
    for (const auto& [key, i] : last) {
        m_lastOfFolder[i] = true;
    }
}

FolderTree::Index ShredRun::RecordBlocks(FolderTree::Index folder, const struct stat& st)
{
    m_perFolder.try_emplace({st.st_dev, st.st_ino}, FolderFacts{st.st_blocks});
    return folder;
}

void ShredRun::FillNamesOf(const Entry& entry, std::size_t row)
{
    bool replaced = false;
    const int dirfd = m_lane.Open(entry.folder, replaced);
    if (dirfd >= 0) {
        const dev_t dev = m_folders.Device(entry.folder);
        const FolderFacts& facts = m_perFolder[{dev, m_folders.Inode(entry.folder)}];
        m_batch->FillNamesOf(entry.folder, row, m_storage.FreedNames(dirfd, dev), facts.blocks);
    }
}

bool ShredRun::Execute()
{
    // Listing is over: nothing may keep a folder open, or its file system busy.
    m_lastParentFd.Reset();
    m_lastParent.clear();
    ShredProgress* const relay = this;
    m_batch = std::make_unique<ShredBatch>(m_folders, m_quick, relay, m_storage);
    m_naming = std::make_unique<ShredBatch>(m_folders, m_quick, relay, m_storage);
    m_overlaps = RoomForTwoBatches();
    FindLastOfFolders();
    // Results are filled in place while a batch spans several paths.
    m_results.reserve(m_targets.size());
    bool going = true;
    for (std::size_t t = 0; t < m_targets.size() && going; ++t) {
        const Target& target = m_targets[t];
        m_results.push_back(std::move(m_targets[t].result));
        const std::size_t row = m_results.size() - 1;
        for (std::size_t i = target.begin; i < target.end && going; ++i) {
            going = Destroy(m_entries[i], row, m_lastOfFolder[i]);
            if (going && m_lastOfFolder[i] && !m_namesFilled) {
                // It did not join a batch: the next one to run is the first
                // after every removal in its folder.
                FillNamesOf(m_entries[i], row);
            }
        }
    }
    // A batch spans the paths whose files share it: each member's outcome
    // goes to its own path's result.
    going = going ? RunBatch(false) : (LeaveBatch(), false);
    if (going) {
        FindMoved();
    }
    if (!going) {
        m_results.back().cancelled = true;
    }
    m_folders.CloseAll();
    if (m_raisedLimit) {
        // Programs it starts later expect the usual limit.
        ::setrlimit(RLIMIT_NOFILE, &m_openLimit);
    }
    return going;
}

void ShredRun::Missed(std::size_t row, dev_t dev, ino_t ino)
{
    m_missed.emplace(row, dev, ino);
}

bool ShredRun::Record(const EntryOutcome& outcome, const std::string& path, std::size_t row,
                      dev_t dev, ino_t ino)
{
    ShredResult& result = m_results[row];
    if (outcome.status == EntryOutcome::Cancelled) {
        result.cancelled = true;
    }
    switch (outcome.status) {
    case EntryOutcome::Pending: // all its steps are done
        ++result.shredded;
        if (outcome.caveat && std::find(result.caveats.begin(), result.caveats.end(),
                                        *outcome.caveat) == result.caveats.end()) {
            result.caveats.push_back(*outcome.caveat);
        }
        break;
    case EntryOutcome::Vanished:
        Missed(row, dev, ino);
        break;
    case EntryOutcome::Failed:
        result.failures.push_back(outcome.failure);
        result.failures.back().path = path;
        break;
    case EntryOutcome::Cancelled:
        Fail(result, path, ShredError::Cancelled);
        return false;
    }
    return true;
}

bool ShredRun::RunBatch(bool overlap)
{
    if (m_batch->Empty()) {
        return Drain();
    }
    ShredBatch& batch = *m_batch;
    bool going = batch.Write();
    // One names step at a time, in the order of the batches: this one's
    // fill counts the names the one before freed in its folders.
    going = Drain() && going;
    // The names step gets the counts as they stand now, each batch before
    // recorded: nothing it reads is written by this thread meanwhile.
    batch.FixRenamedBefore([this](FolderTree::Index folder) {
        return m_perFolder[{m_folders.Device(folder), m_folders.Inode(folder)}].renamed;
    });
    // Only where one syncfs serves all (FUSE drivers mostly answer one
    // request at a time anyway), and not while a fill watches the free space.
    if (going && overlap && m_overlaps && batch.Shares() == ShredBatch::Sharing::Syncfs &&
        !batch.FillsByFreeSpace()) {
        // Its syncfs calls go through a description of its own: neither
        // step takes a write-back error the other must report.
        try {
            m_named = std::async(std::launch::async, [this, &batch] {
                return batch.RenameAndRemove(true, [this] {
                    ++m_fillSteps;
                    return !m_stopped;
                });
            });
            std::swap(m_batch, m_naming);
            return true;
        } catch (const std::system_error&) {
            m_overlaps = false; // no thread to be had: the batches take turns
        }
    }
    going = batch.RenameAndRemove(going, [this] { return OnWritten(m_written); });
    RecordBatch(batch);
    return going;
}

bool ShredRun::Drain()
{
    if (!m_named.valid()) {
        return true;
    }
    // A fill may make many entries: each look here that finds it went on
    // is a step of the run, and passes on a cancel. A rename or removal
    // that hangs is no step.
    std::uint64_t seen = m_fillSteps;
    while (m_named.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const std::uint64_t now = m_fillSteps;
        if (now != seen) {
            seen = now;
            OnWritten(m_written);
        }
    }
    const bool going = m_named.get();
    RecordBatch(*m_naming);
    return going;
}

void ShredRun::RecordBatch(ShredBatch& batch)
{
    for (const ShredBatch::Member& member : batch.Members()) {
        Record(member.outcome, m_folders.PathOf(member.folder, member.name), member.row, member.dev,
               member.ino);
        if (member.outcome.status == EntryOutcome::Pending && S_ISREG(member.opened.st_mode)) {
            m_results[member.row].bytes += static_cast<std::uint64_t>(member.opened.st_size);
        }
        if (member.temp != 0) {
            ++m_perFolder[{m_folders.Device(member.folder), m_folders.Inode(member.folder)}]
                  .renamed;
        }
    }
    for (const ShredBatch::FolderFill& fill : batch.Fills()) {
        ShredResult& result = m_results[fill.row];
        for (const std::string& leftover : fill.outcome.leftovers) {
            Fail(result, m_folders.PathOf(fill.folder, leftover.c_str()), ShredError::Remove,
                 fill.outcome.leftoverErr);
        }
        const ShredCaveat kept{ShredCaveatKind::NamesKept, ""};
        // A fill that failed, was cancelled or was misled says so: names may remain.
        if ((fill.outcome.err != 0 || fill.outcome.gaveBack || fill.outcome.cancelled ||
             fill.outcome.baselineMoved || (fill.scrubbed && fill.names.ownRecord)) &&
            std::find(result.caveats.begin(), result.caveats.end(), kept) == result.caveats.end()) {
            result.caveats.push_back(kept);
        }
    }
    batch.Clear();
}

void ShredRun::LeaveBatch()
{
    // What the batch before wrote is renamed and removed all the same.
    Drain();
    // Nothing of this one is written yet: each file keeps its name and
    // content, and its path says it was not reached.
    EntryOutcome cancelled;
    cancelled.status = EntryOutcome::Cancelled;
    for (const ShredBatch::Member& member : m_batch->Members()) {
        Record(cancelled, m_folders.PathOf(member.folder, member.name), member.row, member.dev,
               member.ino);
    }
    m_batch->Clear();
}

bool ShredRun::Stop(ShredResult& result, const std::string& path)
{
    // The batch before is recorded first, as its entries came first.
    Drain();
    Fail(result, path, ShredError::Cancelled);
    return false;
}

void ShredRun::FindMoved()
{
    for (auto it = m_missed.begin(); it != m_missed.end();) {
        const std::size_t row = std::get<0>(*it);
        std::set<std::pair<dev_t, ino_t>> missing;
        for (; it != m_missed.end() && std::get<0>(*it) == row; ++it) {
            missing.emplace(std::get<1>(*it), std::get<2>(*it));
        }
        const Target& target = m_targets[row];
        ShredResult& result = m_results[row];
        bool replaced = false;
        const int rootFd = m_lane.Open(target.root, replaced);
        if (rootFd < 0) {
            // The listed folder itself went: what was in it cannot be told gone.
            Fail(result, m_folders.Path(target.root), ShredError::Moved, 0, missing.size());
            continue;
        }
        const dev_t rootDev = m_folders.Device(target.root);
        // Each folder by its names below the root, opened again one step at
        // a time without following links: a wide tree holds no descriptors.
        std::vector<std::vector<std::string>> pending{{}};
        while (!pending.empty() && !missing.empty()) {
            const std::vector<std::string> way = std::move(pending.back());
            pending.pop_back();
            Fd folder(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
            std::string path = m_folders.Path(target.root);
            for (const std::string& name : way) {
                folder.Reset(::openat(folder.Get(), name.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                path += (path.back() == '/' ? "" : "/") + name;
            }
            FolderReader reader(folder.Get());
            while (const char* name = reader.Ok() ? reader.Next() : nullptr) {
                struct stat st;
                if (::fstatat(folder.Get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                if (S_ISDIR(st.st_mode)) {
                    if (target.tree && st.st_dev == rootDev) {
                        pending.push_back(way);
                        pending.back().emplace_back(name);
                    }
                } else if (missing.erase({st.st_dev, st.st_ino}) != 0) {
                    Fail(result, path + (path.back() == '/' ? "" : "/") + name,
                         ShredError::MovedDuringRun);
                }
            }
        }
    }
    m_missed.clear();
}

int ShredRun::OpenFolder(const Entry& entry, const std::string& path, std::size_t row)
{
    bool replaced = false;
    const int dirfd = m_lane.Open(entry.folder, replaced);
    if (dirfd < 0) {
        if (replaced) {
            Fail(m_results[row], path, ShredError::FolderReplaced);
        } else if (errno != ENOENT) {
            Fail(m_results[row], path, ShredError::ReadFolder, errno);
        } else {
            Missed(row, m_devices[entry.device], entry.ino);
        }
    }
    return dirfd;
}

// Destroys one listed entry of the path `row` in its folder, reached again
// by descriptors: small files join the batch, a large one goes alone, after
// what was batched before it. `lastOfFolder` when it is the last entry of the run
// in its folder. Returns false when the run was cancelled.
bool ShredRun::Destroy(const Entry& entry, std::size_t row, bool lastOfFolder)
{
    ShredResult& result = m_results[row];
    m_namesFilled = false;
    const char* name = m_names.Get(entry.name);
    if (entry.folder != m_currentFolder) {
        m_currentFolder = entry.folder;
        m_currentPrefix = m_folders.PathOf(entry.folder, "");
    }
    const std::string path = m_currentPrefix + name;
    const dev_t dev = m_devices[entry.device];
    int dirfd = OpenFolder(entry, path, row);
    if (dirfd < 0) {
        return true; // a vanished folder took its entries with it
    }
    const std::uint64_t listed = entry.regular ? entry.size : 0;
    const ShredBatch::Sharing shares = m_storage.FlushesTogether(dirfd, dev)
                                           ? ShredBatch::Sharing::Syncfs
                                           : ShredBatch::Sharing::FileFlushes;
    ShredBatch::Sharing sharing = ShredBatch::IsSmall(listed) ? shares : ShredBatch::Sharing::Alone;
    // A file listed twice (alone and in its listed folder) goes once per batch.
    if ((!m_batch->CanTake(dev, listed, sharing) || m_batch->Holds(dev, entry.ino)) &&
        !RunBatch()) {
        return Stop(result, path);
    }
    // Or in the batch being renamed and removed on the other thread: that
    // ends first, and this entry then finds its file gone.
    if (m_named.valid() && m_naming->Holds(dev, entry.ino) && !Drain()) {
        return Stop(result, path);
    }
    if (!OnEntry(path, BytesToWrite(entry))) {
        // Nothing of the batch is written yet: it is left as it is.
        return Stop(result, path);
    }
    ShredBatch::Member member;
    member.row = row;
    member.folder = entry.folder;
    member.share = BytesToWrite(entry);
    member.ownCache = shares == ShredBatch::Sharing::Syncfs;
    for (int attempt = 0;; ++attempt) {
        // Running the batch opened other folders, which may have closed this
        // one's descriptor or given its number to another: open it again.
        if ((dirfd = OpenFolder(entry, path, row)) < 0) {
            return true;
        }
        const EntryOutcome outcome = m_batch->Open(dirfd, name, dev, entry.ino, member);
        const bool outOfDescriptors =
            outcome.status == EntryOutcome::Failed && outcome.failure.kind == ShredError::Open &&
            (outcome.failure.err == EMFILE || outcome.failure.err == ENFILE);
        if (outOfDescriptors && attempt == 0 && (!m_batch->Empty() || m_named.valid())) {
            // Both batches done here close every file they held.
            if (!RunBatch(false)) {
                return Stop(result, path);
            }
            continue;
        }
        if (outcome.status != EntryOutcome::Pending) {
            return Record(outcome, path, row, dev, entry.ino);
        }
        break;
    }
    const std::uint64_t length = static_cast<std::uint64_t>(member.opened.st_size);
    if (sharing != ShredBatch::Sharing::Alone && !m_batch->CanTake(dev, length, sharing)) {
        // It grew since it was listed.
        if (!RunBatch()) {
            return Stop(result, path);
        }
        sharing = ShredBatch::IsSmall(length) ? shares : ShredBatch::Sharing::Alone;
        if ((dirfd = OpenFolder(entry, path, row)) < 0) {
            return true;
        }
    }
    m_batch->Add(std::move(member), dirfd, sharing);
    if (lastOfFolder) {
        FillNamesOf(entry, row);
        m_namesFilled = true;
    }
    return sharing != ShredBatch::Sharing::Alone || RunBatch();
}
