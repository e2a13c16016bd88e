#include "run/DeletionRun.h"

#include "shred/Fd.h"
#include "shred/OverwritePass.h"
#include "shred/StorageCheck.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Where the file system holding `path` is mounted, and its type:
// "/ (ext4)". A link is destroyed itself, not its target: its folder's.
std::string DriveOf(const std::string& path)
{
    struct stat st;
    std::string folder = path;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const std::string::size_type slash = path.rfind('/');
        folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    }
    const Fd fd(OpenWithoutLinks(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
        return std::string();
    }
    // One check per path: it keeps one mount per device, and a folder
    // bound elsewhere is on the same device.
    StorageCheck check;
    std::string source, point;
    const StorageFacts facts = check.DriveFacts(fd.Get(), st.st_dev, source, point);
    return point.empty() ? std::string() : point + " (" + facts.mountType + ")";
}

} // namespace

DeletionRun::DeletionRun(std::vector<ListedPath> paths, bool quick)
    : m_paths(std::move(paths)), m_run(quick, this), m_quick(quick)
{}

DeletionRun::~DeletionRun()
{
    if (m_thread.joinable()) {
        Cancel();
        m_thread.join();
    }
}

void DeletionRun::Start()
{
    m_lastStep = std::chrono::steady_clock::now();
    m_status.passes = PlanOf(m_quick).count;
    m_thread = std::thread(&DeletionRun::Work, this);
}

void DeletionRun::Work()
{
    // Every path is listed before the first byte is written, so the totals
    // are known, the user can be asked, and files renamed by the run are
    // never listed again.
    bool going = true;
    for (const ListedPath& path : m_paths) {
        if (!(going = m_run.List(path))) {
            break;
        }
    }
    Listing listing;
    if (going) {
        listing.paths = m_paths.size();
        listing.entries = m_run.TotalEntries();
        listing.folders = m_run.TotalFolders();
        listing.bytes = m_run.TotalSize();
        for (const ListedPath& path : m_paths) {
            const std::string drive = DriveOf(path.Path());
            if (!drive.empty() && std::find(listing.drives.begin(), listing.drives.end(), drive) ==
                                      listing.drives.end()) {
                listing.drives.push_back(drive);
            }
        }
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_status.listing = false;
    m_status.entriesTotal = m_run.TotalEntries();
    m_status.bytesTotal = m_run.TotalBytes();
    m_listing = std::move(listing);
    m_listed = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_proceed || m_cancel; });
    if (going && !m_cancel) {
        m_began = std::chrono::steady_clock::now();
        lock.unlock();
        m_run.Execute();
        lock.lock();
    }
    m_finished = true;
    m_changed.notify_all();
}

bool DeletionRun::WaitListed(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                              [this] { return m_listed || m_finished; });
}

DeletionRun::Listing DeletionRun::GetListing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listing;
}

void DeletionRun::Proceed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_proceed = true;
    Stepped(); // the time the user took to answer is no silence of the storage
    m_changed.notify_all();
}

void DeletionRun::Cancel()
{
    m_cancel = true;
    // The worker may wait for the user's answer: this is one.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed.notify_all();
}

bool DeletionRun::LeftHanging(std::unique_ptr<DeletionRun>& run, int ms)
{
    if (run->IsFinished() || (!run->GetStatus().NotAnswering() && run->WaitFinished(ms))) {
        return false;
    }
    run.release()->Abandon();
    return true;
}

bool DeletionRun::WaitFinished(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_finished; });
}

bool DeletionRun::IsFinished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

DeletionRun::Status DeletionRun::GetStatus() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Status status = m_status;
    const auto now = std::chrono::steady_clock::now();
    status.quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastStep);
    if (m_proceed && !status.listing) {
        status.running = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_began);
    }
    return status;
}

void DeletionRun::Stepped()
{
    m_lastStep = std::chrono::steady_clock::now();
}

const std::vector<ShredResult>& DeletionRun::Results()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_run.Results();
}

bool DeletionRun::OnListed(std::uint64_t entries)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status.entriesTotal = entries;
    Stepped();
    return !m_cancel;
}

bool DeletionRun::OnEntry(const std::string& path, std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Whatever became of the previous entry, its share of the total is done.
    m_bytesBeforeEntry += m_entryBytes;
    m_entryBytes = bytes;
    m_status.bytesDone = m_bytesBeforeEntry;
    m_status.entriesDone = m_entriesStarted++;
    m_status.pass = 1;
    m_status.current = path;
    Stepped();
    return !m_cancel && !m_stopAfterEntry;
}

bool DeletionRun::OnWritten(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status.bytesDone = m_bytesBeforeEntry + bytes;
    if (m_entryBytes > 0) {
        const std::uint64_t perPass = m_entryBytes / static_cast<std::uint64_t>(m_status.passes);
        m_status.pass = static_cast<int>(
            std::min<std::uint64_t>(bytes / (perPass > 0 ? perPass : 1) + 1, m_status.passes));
    }
    Stepped();
    return !m_cancel;
}
