// A free-space wipe off the GUI thread: the engine fills the drive in a
// worker thread, so the window keeps answering and can cancel it.
#ifndef VORN_RUN_FREESPACERUN_H
#define VORN_RUN_FREESPACERUN_H

#include "shred/FreeSpaceWipe.h"
#include "shred/ShredProgress.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class FreeSpaceRun : public ShredProgress
{
public:
    FreeSpaceRun(FreeSpaceDrive drive, std::string recordFolder, bool discard);
    ~FreeSpaceRun() override; // cancels and waits for the worker

    void Start();
    bool IsFinished() const { return m_finished; }
    // Asks the worker to stop at the next chunk; the fill is released then.
    void Cancel() { m_cancel = true; }
    bool IsCancelling() const { return m_cancel; }
    // Bytes of zeros on the device so far.
    std::uint64_t Written() const { return m_written; }
    // What the wipe did; only once IsFinished.
    const FreeSpaceOutcome& Outcome() const { return m_outcome; }

private:
    bool OnListed(std::uint64_t) override { return !m_cancel; }
    bool OnEntry(const std::string&, std::uint64_t) override { return !m_cancel; }
    bool OnWritten(std::uint64_t bytes) override;

    const FreeSpaceDrive m_drive;
    const std::string m_recordFolder;
    const bool m_discard;
    std::atomic<bool> m_cancel{false};
    std::atomic<std::uint64_t> m_written{0};
    // Written by the worker before m_finished is set, read after.
    FreeSpaceOutcome m_outcome;
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

#endif // VORN_RUN_FREESPACERUN_H
