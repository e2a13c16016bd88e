#include "shred/ShredRun.h"

#include "shred/FolderReader.h"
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

ShredRun::ShredRun(bool quick, ShredProgress* progress)
    : m_quick(quick), m_progress(progress), m_listing(quick, this)
{}

bool ShredRun::List(const ListedPath& listed, bool folders)
{
    return m_listing.List(listed, folders);
}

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

void ShredRun::FindLastOfFolders()
{
    m_lastOfFolder.assign(m_listing.Entries().size(), false);
    std::map<std::pair<dev_t, ino_t>, std::size_t> last;
    for (std::size_t i = 0; i < m_listing.Entries().size(); ++i) {
        const FolderTree::Index folder = m_listing.Entries()[i].folder;
        const std::pair<dev_t, ino_t> key{m_folders.Device(folder), m_folders.Inode(folder)};
        last[key] = i;
    }
    for (const auto& [key, i] : last) {
        m_lastOfFolder[i] = true;
    }
}

void ShredRun::FillNamesOf(const Entry& entry, std::size_t row)
{
    bool replaced = false;
    const int dirfd = m_lane.Open(entry.folder, replaced);
    if (dirfd >= 0) {
        const dev_t dev = m_folders.Device(entry.folder);
        m_batch->FillNamesOf(entry.folder, row, m_storage.FreedNames(dirfd, dev),
                             m_listing.ListedBlocks(dev, m_folders.Inode(entry.folder)));
    }
}

bool ShredRun::Execute()
{
    m_listing.Done();
    ShredProgress* const relay = this;
    m_batch = std::make_unique<ShredBatch>(m_folders, m_quick, relay, m_storage);
    m_naming = std::make_unique<ShredBatch>(m_folders, m_quick, relay, m_storage);
    m_overlaps = RoomForTwoBatches();
    FindLastOfFolders();
    // Results are filled in place while a batch spans several paths.
    m_results.reserve(m_listing.Targets().size());
    bool going = true;
    for (std::size_t t = 0; t < m_listing.Targets().size() && going; ++t) {
        const Target& target = m_listing.Targets()[t];
        m_results.push_back(std::move(m_listing.Targets()[t].result));
        const std::size_t row = m_results.size() - 1;
        for (std::size_t i = target.begin; i < target.end && going; ++i) {
            going = Destroy(m_listing.Entries()[i], row, m_lastOfFolder[i]);
            if (going && m_lastOfFolder[i] && !m_namesFilled) {
                // It did not join a batch: the next one to run is the first
                // after every removal in its folder.
                FillNamesOf(m_listing.Entries()[i], row);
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
        if (outcome.caveat) {
            result.Caveat(*outcome.caveat);
        }
        break;
    case EntryOutcome::Vanished:
        Missed(row, dev, ino);
        break;
    case EntryOutcome::Failed:
        result.Fail(path, outcome.failure.kind, outcome.failure.err, outcome.failure.detail);
        break;
    case EntryOutcome::Cancelled:
        result.Fail(path, ShredError::Cancelled);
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
        return m_renamed[{m_folders.Device(folder), m_folders.Inode(folder)}];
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
            ++m_renamed[{m_folders.Device(member.folder), m_folders.Inode(member.folder)}];
        }
    }
    for (const ShredBatch::FolderFill& fill : batch.Fills()) {
        ShredResult& result = m_results[fill.row];
        for (const std::string& leftover : fill.outcome.leftovers) {
            result.Fail(m_folders.PathOf(fill.folder, leftover.c_str()), ShredError::Remove,
                        fill.outcome.leftoverErr);
        }
        // A fill that failed, was cancelled or was misled says so: names may remain.
        if (fill.outcome.NamesMayRemain() || (fill.scrubbed && fill.names.ownRecord)) {
            result.Caveat({ShredCaveatKind::NamesKept, ""});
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
    result.Fail(path, ShredError::Cancelled);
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
        const Target& target = m_listing.Targets()[row];
        ShredResult& result = m_results[row];
        bool replaced = false;
        const int rootFd = m_lane.Open(target.root, replaced);
        if (rootFd < 0) {
            // The listed folder itself went: what was in it cannot be told gone.
            result.Fail(m_folders.Path(target.root), ShredError::Moved, 0, missing.size());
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
                    result.Fail(path + (path.back() == '/' ? "" : "/") + name,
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
            m_results[row].Fail(path, ShredError::FolderReplaced);
        } else if (errno != ENOENT) {
            m_results[row].Fail(path, ShredError::ReadFolder, errno);
        } else {
            Missed(row, m_listing.Device(entry), entry.ino);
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
    m_namesFilled = false;
    const char* name = m_listing.Names().Get(entry.name);
    if (entry.folder != m_currentFolder) {
        m_currentFolder = entry.folder;
        m_currentPrefix = m_folders.PathOf(entry.folder, "");
    }
    const std::string path = m_currentPrefix + name;
    const dev_t dev = m_listing.Device(entry);
    int dirfd = OpenFolder(entry, path, row);
    if (dirfd < 0) {
        return true; // a vanished folder took its entries with it
    }
    const std::uint64_t listed = entry.regular ? entry.size : 0;
    const ShredBatch::Sharing shares = m_storage.FlushesTogether(dirfd, dev)
                                           ? ShredBatch::Sharing::Syncfs
                                           : ShredBatch::Sharing::FileFlushes;
    const ShredBatch::Sharing sharing =
        ShredBatch::IsSmall(listed) ? shares : ShredBatch::Sharing::Alone;
    if (!MakeRoom(entry, dev, listed, sharing) || !OnEntry(path, m_listing.BytesToWrite(entry))) {
        // Nothing of the batch is written yet: it is left as it is.
        return Stop(m_results[row], path);
    }
    ShredBatch::Member member;
    member.row = row;
    member.folder = entry.folder;
    member.share = m_listing.BytesToWrite(entry);
    member.ownCache = shares == ShredBatch::Sharing::Syncfs;
    if (const std::optional<bool> ended = OpenMember(entry, name, path, member, dirfd)) {
        return *ended;
    }
    return JoinBatch(entry, path, std::move(member), dirfd, sharing, shares, lastOfFolder);
}

bool ShredRun::MakeRoom(const Entry& entry, dev_t dev, std::uint64_t listed,
                        ShredBatch::Sharing sharing)
{
    // A file listed twice (alone and in its listed folder) goes once per batch.
    if ((!m_batch->CanTake(dev, listed, sharing) || m_batch->Holds(dev, entry.ino)) &&
        !RunBatch()) {
        return false;
    }
    // Or in the batch being renamed and removed on the other thread: that
    // ends first, and this entry then finds its file gone.
    return !(m_named.valid() && m_naming->Holds(dev, entry.ino)) || Drain();
}

std::optional<bool> ShredRun::OpenMember(const Entry& entry, const char* name,
                                         const std::string& path, ShredBatch::Member& member,
                                         int& dirfd)
{
    const dev_t dev = m_listing.Device(entry);
    for (int attempt = 0;; ++attempt) {
        // Running the batch opened other folders, which may have closed this
        // one's descriptor or given its number to another: open it again.
        if ((dirfd = OpenFolder(entry, path, member.row)) < 0) {
            return true;
        }
        const EntryOutcome outcome = m_batch->Open(dirfd, name, dev, entry.ino, member);
        const bool outOfDescriptors =
            outcome.status == EntryOutcome::Failed && outcome.failure.kind == ShredError::Open &&
            (outcome.failure.err == EMFILE || outcome.failure.err == ENFILE);
        if (outOfDescriptors && attempt == 0 && (!m_batch->Empty() || m_named.valid())) {
            // Both batches done here close every file they held.
            if (!RunBatch(false)) {
                return Stop(m_results[member.row], path);
            }
            continue;
        }
        if (outcome.status != EntryOutcome::Pending) {
            return Record(outcome, path, member.row, dev, entry.ino);
        }
        return std::nullopt;
    }
}

bool ShredRun::JoinBatch(const Entry& entry, const std::string& path, ShredBatch::Member member,
                         int dirfd, ShredBatch::Sharing sharing, ShredBatch::Sharing shares,
                         bool lastOfFolder)
{
    const std::size_t row = member.row;
    const dev_t dev = m_listing.Device(entry);
    const std::uint64_t length = static_cast<std::uint64_t>(member.opened.st_size);
    if (sharing != ShredBatch::Sharing::Alone && !m_batch->CanTake(dev, length, sharing)) {
        // It grew since it was listed.
        if (!RunBatch()) {
            return Stop(m_results[row], path);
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
