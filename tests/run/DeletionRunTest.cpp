// The deletion run's worker thread against the thread that watches it: the
// state both share, without any window (so that ThreadSanitizer sees only
// our own code).
#include "run/DeletionRun.h"

#include "tests/support/SlowDisk.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

// Drives a DeletionRun from the test thread while its worker lists and shreds three paths. The
// listing totals must be ready before anything is written, and Proceed releases the writing. The
// status polled during writing must only grow, and Cancel in the middle of the big file must stop
// the run before the next path. The second test cancels at the confirmation point and expects no
// results and no change.
TEST(DeletionRun, StatusFollowsTheWorkerAndCancelStopsIt)
{
    TempDir dir;
    MakeDir(dir / "folder");
    for (int i = 0; i < 20; ++i) {
        WriteFile(dir / ("folder/f" + std::to_string(i)), "small");
    }
    WriteFile(dir / "big", std::string(8 << 20, 'b'));
    WriteFile(dir / "after", "after");
    SetSlowWrites(20); // 8 MiB in 1 MiB calls: a few tenths of a second per pass

    DeletionRun run({dir / "folder", dir / "big", dir / "after"}, false);
    run.Start();
    ASSERT_TRUE(run.WaitListed(5000));
    const DeletionRun::Listing listing = run.GetListing();
    EXPECT_EQ(3u, listing.paths);
    // 22 entries are the 20 small files plus big and after; the folder is counted under folders.
    EXPECT_EQ(22u, listing.entries);
    EXPECT_EQ(1u, listing.folders);
    // 20 files of 5 bytes, 8 MiB of big and 5 bytes of after: 8388713.
    EXPECT_EQ(20u * 5 + (8 << 20) + 5, listing.bytes) << "each byte once";
    ASSERT_EQ(1u, listing.drives.size());
    EXPECT_FALSE(run.WaitFinished(100)) << "nothing is written before the user's yes";
    EXPECT_EQ("small", ReadFile(dir / "folder/f0"));
    run.Proceed();
    DeletionRun::Status status;
    std::uint64_t lastBytes = 0;
    while (!run.IsFinished()) {
        status = run.GetStatus();
        EXPECT_GE(status.bytesDone, lastBytes) << "progress never goes back";
        lastBytes = status.bytesDone;
        // Cancels only once big is current and past 102400 bytes, so the folder's result is
        // already whole.
        if (status.current == dir / "big" && status.bytesDone > 20 * 1024 * 5) {
            run.Cancel();
        }
        // Paces the polling to about one status read every 5 ms.
        run.WaitFinished(5);
    }
    SetSlowWrites(0);

    const std::vector<ShredResult>& results = run.Results();
    ASSERT_EQ(2u, results.size()) << "the path after the cancelled one is not reached";
    EXPECT_TRUE(results[0].Complete());
    EXPECT_EQ(20u, results[0].shredded);
    EXPECT_TRUE(results[1].cancelled);
    // The total keeps the listed count even though the run was cancelled.
    EXPECT_EQ(22u, run.GetStatus().entriesTotal);
    EXPECT_TRUE(Exists(dir / "big")) << "the cancelled file keeps its name";
    EXPECT_EQ("after", ReadFile(dir / "after"));
}

TEST(DeletionRun, ANoLeavesEverything)
{
    TempDir dir;
    WriteFile(dir / "kept", "kept");
    DeletionRun run({dir / "kept"}, true);
    run.Start();
    ASSERT_TRUE(run.WaitListed(5000));
    // Cancel before Proceed stands for the user's no.
    run.Cancel();
    EXPECT_TRUE(run.WaitFinished(5000));
    EXPECT_TRUE(run.Results().empty());
    EXPECT_EQ("kept", ReadFile(dir / "kept"));
}
