// One shredding run over several listed paths: every path is listed in full
// first (so the totals are known before the first byte is written), then
// each entry is destroyed in turn, through folder descriptors. On a local
// kernel file system, a batch's files are renamed and removed on a second
// thread while the next batch is written, which is otherwise idle waiting
// for the device.
#ifndef VORN_SHRED_SHREDRUN_H
#define VORN_SHRED_SHREDRUN_H

#include "shred/Fd.h"
#include "shred/FolderTree.h"
#include "shred/ListedPath.h"
#include "shred/NameStore.h"
#include "shred/ShredBatch.h"
#include "shred/ShredListing.h"
#include "shred/ShredProgress.h"
#include "shred/ShredResult.h"
#include "shred/StorageCheck.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// It relays the caller's progress to its batches, remembering a cancel.
class ShredRun : private ShredProgress
{
public:
    // `progress` may be null; it is not owned.
    ShredRun(bool quick, ShredProgress* progress = nullptr);
    // Stops and waits for a names step still running on the second thread.
    ~ShredRun() override;
    ShredRun(const ShredRun&) = delete;
    ShredRun& operator=(const ShredRun&) = delete;

    // Lists what the user pointed at, reached again without following any
    // link and checked to be the same object: a file or link is one entry;
    // a folder gives every entry below it (it is emptied only when
    // `folders` is set). Returns false when the listing was cancelled.
    bool List(const ListedPath& listed, bool folders = true);
    // Destroys the listed paths in order. Returns false when cancelled.
    bool Execute();

    // One result per path that was reached, in the order listed: a path not
    // reached because the run was cancelled has none.
    const std::vector<ShredResult>& Results() const { return m_results; }
    std::uint64_t TotalEntries() const { return m_listing.Entries().size(); }
    // Bytes all passes will cover: each regular file rounded up to whole
    // blocks, once per pass.
    std::uint64_t TotalBytes() const { return m_listing.TotalBytes(); }
    // The listed regular files' sizes, each byte once.
    std::uint64_t TotalSize() const { return m_listing.TotalSize(); }
    // Folders whose entries were listed: they are emptied and stay.
    std::uint64_t TotalFolders() const { return m_listing.TotalFolders(); }

private:
    using Entry = ShredListing::Entry;
    using Target = ShredListing::Target;

    // The entry's folder, open, or -1 with the reason recorded (the entry
    // missed when the folder is gone).
    int OpenFolder(const Entry& entry, const std::string& path, std::size_t row);
    // `lastOfFolder` when no later entry of the run lies in the entry's folder.
    bool Destroy(const Entry& entry, std::size_t row, bool lastOfFolder);
    // Destroy's steps. MakeRoom: runs the batch being filled where it cannot
    // take the entry (or holds its file already), and waits for the other
    // thread's batch where that holds it; false when cancelled.
    bool MakeRoom(const Entry& entry, dev_t dev, std::uint64_t listed, ShredBatch::Sharing sharing);
    // Opens the entry for `member` in its folder, reopened into `dirfd`;
    // nothing when it may join the batch, else what Destroy returns.
    std::optional<bool> OpenMember(const Entry& entry, const char* name, const std::string& path,
                                   ShredBatch::Member& member, int& dirfd);
    // Adds the opened member, running the batch first where the file grew
    // past what the batch can take; false when cancelled.
    bool JoinBatch(const Entry& entry, const std::string& path, ShredBatch::Member member,
                   int dirfd, ShredBatch::Sharing sharing, ShredBatch::Sharing shares,
                   bool lastOfFolder);
    // Leaves the entry `path` of `result` untouched as the run stops.
    bool Stop(ShredResult& result, const std::string& path);
    // Which entries are the last of their folder.
    void FindLastOfFolders();
    // Has the batch overwrite the names left in the entry's folder, whose
    // result is the path `row`'s.
    void FillNamesOf(const Entry& entry, std::size_t row);
    // Writes the batch being filled, then has it renamed and removed: on the
    // second thread when `overlap` allows and its storage takes one syncfs
    // per step, otherwise here. Each member is recorded in its path's result
    // once its names step is done; false when cancelled.
    bool RunBatch(bool overlap = true);
    // Waits for the names step on the second thread, if one runs, and
    // records its batch; false when it was cancelled. While its fill goes
    // on, the progress hears of it and can cancel it.
    bool Drain();
    // Whether two batches may hold their files open at once: the soft limit
    // on open files is raised where it is short, until the run ends.
    bool RoomForTwoBatches();
    void RecordBatch(ShredBatch& batch);
    // Empties the batch being filled, not written, each member recorded as
    // cancelled.
    void LeaveBatch();
    // Records what became of an entry; false when it was cancelled.
    bool Record(const EntryOutcome& outcome, const std::string& path, std::size_t row, dev_t dev,
                ino_t ino);
    // An entry of the path `row` that was not where it was listed when its
    // turn came: gone, or moved by another program.
    void Missed(std::size_t row, dev_t dev, ino_t ino);
    // Looks for the entries missed at their turn where their listed path
    // holds them: one moved there by another program survived, and is
    // reported where it is now. A listed folder is searched at every depth.
    void FindMoved();

    // The caller's progress, relayed; a cancel is remembered, where the
    // names step on the second thread looks for it.
    bool OnListed(std::uint64_t entries) override;
    bool OnEntry(const std::string& path, std::uint64_t bytes) override;
    bool OnWritten(std::uint64_t bytes) override;
    bool Relayed(bool going);

    bool m_quick;
    ShredProgress* m_progress;
    ShredListing m_listing;
    FolderTree& m_folders = m_listing.Folders();
    FolderLane m_lane{m_folders, FolderTree::Lane::Main}; // this thread's way into it
    std::vector<ShredResult> m_results;
    StorageCheck m_storage;
    std::vector<bool> m_lastOfFolder;                         // per entry: the last of its folder
    std::set<std::tuple<std::size_t, dev_t, ino_t>> m_missed; // by row, see Missed
    bool m_namesFilled = false; // the entry Destroy handled had its folder's names filled
    // Per folder, by its identity (a folder may be listed twice): its
    // entries renamed by the batches run so far.
    std::map<std::pair<dev_t, ino_t>, std::uint64_t> m_renamed;
    // The folder of the entry before, whose path OnEntry reports.
    FolderTree::Index m_currentFolder = FolderTree::kNoParent;
    std::string m_currentPrefix;

    // The two batches, last: the names step on the second thread uses what
    // is declared above, so it ends before any of that goes.
    std::atomic<bool> m_stopped{false};
    std::atomic<std::uint64_t> m_fillSteps{0}; // the fill's questions on the second thread
    std::uint64_t m_written = 0;               // the bytes reported last for the current entry
    std::unique_ptr<ShredBatch> m_batch;       // being filled and written
    std::unique_ptr<ShredBatch> m_naming;      // its names step on the second thread
    std::future<bool> m_named;                 // valid while that step runs
    bool m_overlaps = false;                   // descriptors suffice for two batches
    rlimit m_openLimit{};                      // to put back when the run ends
    bool m_raisedLimit = false;
};

#endif // VORN_SHRED_SHREDRUN_H
