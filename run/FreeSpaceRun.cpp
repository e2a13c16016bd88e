/*
 * Runs a free-space wipe on its own worker thread; the worker stores the outcome before raising
 * the finished flag, and each written-bytes callback records progress and answers whether to go
 * on.
 */
#include "run/FreeSpaceRun.h"

#include <utility>

FreeSpaceRun::FreeSpaceRun(FreeSpaceDrive drive, std::string recordFolder, bool discard)
    : m_drive(std::move(drive)), m_recordFolder(std::move(recordFolder)), m_discard(discard)
{}

FreeSpaceRun::~FreeSpaceRun()
{
    // Cancelling before the join makes the worker stop at its next chunk instead of filling the
    // drive to the end.
    m_cancel = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void FreeSpaceRun::Start()
{
    m_thread = std::thread([this] {
        m_outcome = FreeSpaceWipe(m_recordFolder).Run(m_drive, this, m_discard);
        m_finished = true;
    });
}

bool FreeSpaceRun::OnWritten(std::uint64_t bytes)
{
    m_written = bytes;
    return !m_cancel;
}
