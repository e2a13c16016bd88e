// A deletion run off the GUI thread: the engine lists the paths in a worker
// thread, which then waits for the user's answer before it shreds them, so
// the window keeps answering while it works.
#ifndef VORN_RUN_DELETIONRUN_H
#define VORN_RUN_DELETIONRUN_H

#include "shred/ListedPath.h"
#include "shred/ShredProgress.h"
#include "shred/ShredRun.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DeletionRun : public ShredProgress
{
public:
    // What the worker is doing, for the progress display.
    struct Status
    {
        bool listing = true;
        int passes = 2;                 // over each file
        int pass = 1;                   // of the entry being destroyed, from 1
        std::uint64_t entriesDone = 0;  // entries finished before the current
        std::uint64_t entriesTotal = 0; // while listing: entries found so far
        std::uint64_t bytesDone = 0;
        std::uint64_t bytesTotal = 0;
        std::string current; // the entry being destroyed, as raw bytes
        // How long the run has gone without a step forward (an entry
        // listed or begun, a write on the device).
        std::chrono::milliseconds quiet{0};
        // How long the destruction has gone, from the user's answer.
        std::chrono::milliseconds running{0};

        // Longer than a healthy device needs for one flushed chunk, even a
        // slow USB stick; a hung FUSE driver or network mount stays quiet
        // for as long as it hangs.
        bool NotAnswering() const { return quiet >= std::chrono::seconds(5); }
    };

    // What the listing found, for the question before the first write.
    struct Listing
    {
        std::uint64_t paths = 0;   // listed by the user
        std::uint64_t entries = 0; // files, links and the like to destroy
        std::uint64_t folders = 0; // emptied, and left in place
        std::uint64_t bytes = 0;   // their data, each byte once
        // The mount points of the file systems the paths lie on, in the
        // order first met, with each one's type: "/media/u/stick (vfat)".
        std::vector<std::string> drives;
    };

    // `paths` as they were listed: each is reached again as that same object.
    DeletionRun(std::vector<ListedPath> paths, bool quick);
    ~DeletionRun() override; // cancels and waits for the worker

    // Lists every path; nothing is written before Proceed.
    void Start();
    // Waits up to `ms` milliseconds; returns whether the listing is over
    // (complete, cancelled, or the run finished).
    bool WaitListed(int ms);
    // Valid once WaitListed holds and the run was not cancelled.
    Listing GetListing() const;
    // The user's yes: the listed entries are destroyed. A no is Cancel.
    void Proceed();
    // Waits up to `ms` milliseconds; returns whether the run has finished.
    bool WaitFinished(int ms);
    bool IsFinished() const;
    // Asks the worker to stop at the next block boundary.
    void Cancel();
    bool IsCancelling() const { return m_cancel; }
    // Asks the worker to stop once the entry being destroyed is done with:
    // no file is left overwritten under its own name.
    void StopAfterEntry() { m_stopAfterEntry = true; }
    Status GetStatus() const;
    // Waits for the worker, then returns one result per path reached.
    const std::vector<ShredResult>& Results();
    // Leaves the worker to itself, for a program that ends while storage
    // that stopped answering holds it inside a system call. The caller must
    // then never destroy this object, which the worker may still use.
    void Abandon() { m_thread.detach(); }
    // For a program that ends during `run`, cancelled already: leaves the
    // worker to itself (and `run` empty) when storage that stopped answering
    // holds it, or it does not stop at a block boundary within `ms`; true
    // then. The entry being written keeps its name, since a cancelled entry
    // is never renamed.
    static bool LeftHanging(std::unique_ptr<DeletionRun>& run, int ms);

private:
    bool OnListed(std::uint64_t entries) override;
    bool OnEntry(const std::string& path, std::uint64_t bytes) override;
    bool OnWritten(std::uint64_t bytes) override;
    void Work();
    void Stepped(); // with m_mutex held

    std::vector<ListedPath> m_paths;
    ShredRun m_run;
    std::thread m_thread;
    bool m_quick;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_stopAfterEntry{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex, as are m_status and m_listing.
    bool m_finished = false;
    bool m_listed = false;
    bool m_proceed = false;
    Status m_status;
    Listing m_listing;
    std::chrono::steady_clock::time_point m_lastStep;
    std::chrono::steady_clock::time_point m_began; // of the destruction
    // Worker only: the bytes and entries of the entries before the current.
    std::uint64_t m_bytesBeforeEntry = 0;
    std::uint64_t m_entryBytes = 0;
    std::uint64_t m_entriesStarted = 0;
};

#endif // VORN_RUN_DELETIONRUN_H
