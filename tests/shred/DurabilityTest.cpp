// Durability in order, from a log of the engine's calls: batches of small
// files, chunks of large ones, and what each report says reached the device.
#include "shred/OverwritePass.h"
#include "shred/ShredBatch.h"
#include "shred/ShredProgress.h"
#include "shred/ShredRun.h"
#include "tests/support/Interposed.h"
#include "tests/support/Mounted.h"
#include "tests/support/OrderFaults.h"
#include "tests/support/ShredPrint.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

// A folder of `files` small files, and a file of `large` bytes beside it.
// With `perFolder`, the small files are shared out among subfolders d0, d1
// ... of that many each, under the same names, so that batches span folders.
std::vector<std::string> MakeSmallAndLarge(const TempDir& dir, int files, std::size_t large,
                                           int perFolder = 0)
{
    MakeDir(dir / "small");
    for (int i = 0; i < files; ++i) {
        std::string folder = "small/";
        if (perFolder > 0) {
            folder += "d" + std::to_string(i / perFolder) + "/";
            if (i % perFolder == 0) {
                MakeDir(dir / folder);
            }
        }
        WriteFile(dir / (folder + "f" + std::to_string(perFolder > 0 ? i % perFolder : i)),
                  Filled(1 + (i * 997) % 3000, 's'));
    }
    WriteFile(dir / "large", Filled(large, 'L'));
    return {dir / "small", dir / "large"};
}

} // namespace

TEST(ShredRun, FlushesInOrderAndOncePerBatch)
{
    // Listed as folders, or file by file as a file manager drops a selection.
    for (const bool oneByOne : {false, true}) {
        for (const bool quick : {false, true}) {
            SCOPED_TRACE(testing::Message() << (quick ? "quick" : "two passes")
                                            << (oneByOne ? ", listed one by one" : ""));
            TempDir dir;
            const int files = static_cast<int>(ShredBatch::kMaxFiles) + 44; // two batches
            std::vector<Call> calls;
            ShredRun run(quick);
            // Folders of half a batch: the second batch begins with a new folder.
            const int perFolder = static_cast<int>(ShredBatch::kMaxFiles) / 2;
            for (const std::string& path : MakeSmallAndLarge(dir, files, 3 << 20, perFolder)) {
                if (!oneByOne || path != dir / "small") {
                    ASSERT_TRUE(run.List(path));
                    continue;
                }
                for (const std::string& folder : ListNames(path)) {
                    for (const std::string& name : ListNames(path + "/" + folder)) {
                        ASSERT_TRUE(run.List(path + "/" + folder + "/" + name));
                    }
                }
            }
            g_calls = &calls;
            EXPECT_TRUE(run.Execute());
            g_calls = nullptr;
            std::uint64_t shredded = 0;
            for (const ShredResult& result : run.Results()) {
                EXPECT_TRUE(result.Complete()) << Describe(result);
                shredded += result.shredded;
            }
            EXPECT_EQ(files + 1, static_cast<int>(shredded));
            for (const char* folder : {"small/d0", "small/d1", "small/d2"}) {
                EXPECT_EQ(std::vector<std::string>{}, ListNames(dir / folder));
            }
            EXPECT_EQ(std::vector<std::string>{"small"}, ListNames(dir.Path()));
            EXPECT_EQ(std::vector<std::string>{}, OrderFaults(calls));
            // Per batch a syncfs and a member's fdatasync per pass, a syncfs
            // after the renames and after the removals; the large file alone
            // its passes and its folder twice.
            const std::size_t passes = quick ? 1 : 2;
            EXPECT_LE(Count(calls, {Call::SyncFs, Call::Flush, Call::FlushDir}),
                      2 * (2 * passes + 2) + passes + 2)
                << "a file system whose syncfs the engine does not trust makes four flushes per "
                   "file";
        }
    }
}

TEST(ShredRun, AFileOfABatchWhoseWritesFailFailsAlone)
{
    struct Case
    {
        Call::Kind kind;
        bool oneByOne; // each file its own listed path, sharing the batch
        // Two: the first is renamed and removed while the second is written,
        // and "f7" fails in each of three folders.
        int batches;
    };
    for (const Case c : {Case{Call::Write, false, 1}, Case{Call::WaitRange, false, 1},
                         Case{Call::WaitRange, true, 1}, Case{Call::WaitRange, false, 2}}) {
        SCOPED_TRACE(testing::Message()
                     << (c.kind == Call::Write ? "write" : "write-back") << " fails"
                     << (c.oneByOne ? ", listed one by one" : "") << ", batches: " << c.batches);
        TempDir dir;
        ShredRun run(false);
        const int files = c.batches == 1 ? 20 : static_cast<int>(ShredBatch::kMaxFiles) + 44;
        const int perFolder = c.batches == 1 ? 0 : static_cast<int>(ShredBatch::kMaxFiles) / 2;
        const std::string top = MakeSmallAndLarge(dir, files, 0, perFolder)[0];
        std::vector<std::string> folders{"small"};
        if (perFolder > 0) {
            folders = {"small/d0", "small/d1", "small/d2"};
        }
        for (int i = 0; i < (c.oneByOne ? files : 1); ++i) {
            ASSERT_TRUE(run.List(c.oneByOne ? top + "/f" + std::to_string(i) : top));
        }
        std::vector<Call> calls;
        g_failFile = "f7";
        g_failKind = c.kind;
        g_calls = &calls;
        run.Execute();
        g_calls = nullptr;
        g_failFile.clear();
        const ShredResult& result = run.Results()[c.oneByOne ? 7 : 0];
        EXPECT_EQ(c.oneByOne ? 0u : files - folders.size(), result.shredded);
        ASSERT_EQ(folders.size(), result.failures.size()) << Describe(result);
        std::vector<std::string> failed;
        for (const ShredFailure& failure : result.failures) {
            EXPECT_EQ(ShredError::Write, failure.kind);
            EXPECT_EQ(EIO, failure.err);
            failed.push_back(failure.path);
        }
        std::sort(failed.begin(), failed.end());
        for (std::size_t i = 0; i < folders.size(); ++i) {
            EXPECT_EQ(dir / (folders[i] + "/f7"), failed[i]);
            EXPECT_EQ(std::vector<std::string>{"f7"}, ListNames(dir / folders[i]))
                << "its own name kept";
        }
        for (std::size_t i = 0; c.oneByOne && i < run.Results().size(); ++i) {
            EXPECT_EQ(i != 7, run.Results()[i].Complete()) << i;
        }
        EXPECT_LE(Count(calls, {Call::SyncFs}), 5u * static_cast<unsigned>(c.batches))
            << "the files share one batch each";
        if (c.batches == 2) {
            const auto first = [&](Call::Kind kind) {
                const auto found = std::find_if(calls.begin(), calls.end(), [&](const Call& call) {
                    return call.kind == kind;
                });
                return found == calls.end() ? std::thread::id() : found->thread;
            };
            ASSERT_NE(std::thread::id(), first(Call::Rename));
            EXPECT_NE(first(Call::Write), first(Call::Rename))
                << "the first batch is renamed and removed on a thread of its own";
        }
    }
}

TEST(ShredRun, OnFuseEachFileFlushesItsPassesAndEachFolderItsSteps)
{
    TempDir dir;
    Mounted fs({"exFAT (exfat-fuse)", Driver::ExFat, "mkfs.exfat", 64}, dir);
    VORN_MOUNT_OR_SKIP(fs);
    MakeDir(fs / "small");
    constexpr int kFiles = 20;
    for (int i = 0; i < kFiles; ++i) {
        WriteFile(fs / ("small/f" + std::to_string(i)),
                  Filled(1 + static_cast<size_t>(i) * 300, 's'));
    }
    ShredRun run(false);
    ASSERT_TRUE(run.List(fs / "small"));
    std::vector<Call> calls;
    g_calls = &calls;
    EXPECT_TRUE(run.Execute());
    g_calls = nullptr;
    EXPECT_TRUE(run.Results()[0].Complete()) << Describe(run.Results()[0]);
    EXPECT_EQ(static_cast<std::uint64_t>(kFiles), run.Results()[0].shredded);
    EXPECT_TRUE(ListNames(fs / "small").empty());
    EXPECT_EQ(std::vector<std::string>{}, OrderFaults(calls));
    EXPECT_EQ(0u, Count(calls, {Call::SyncFs})) << "no plain FUSE driver hears syncfs";
    // Each file's own flush per pass; the folder's after the renames, after
    // the removals and after each of the two fills over its old names, once
    // each for all its files.
    EXPECT_EQ(static_cast<std::size_t>(kFiles) * 2, Count(calls, {Call::Flush}));
    EXPECT_EQ(4u, Count(calls, {Call::FlushDir}));
}

TEST(ShredRun, ALargeFileReportsOnlyWhatReachedTheDevice)
{
    // Records, at each report, how far the file was written and waited for.
    struct Watcher : ShredProgress
    {
        bool OnListed(std::uint64_t) override { return true; }
        bool OnEntry(const std::string&, std::uint64_t) override { return true; }
        bool OnWritten(std::uint64_t bytes) override
        {
            std::uint64_t waited = 0, written = 0;
            for (const Call& call : *g_calls) {
                if (call.kind == Call::WaitRange) {
                    waited = std::max(waited, call.end);
                } else if (call.kind == Call::Flush || call.kind == Call::FlushDir) {
                    waited = UINT64_MAX;
                } else if (call.kind == Call::Write) {
                    written = std::max(written, call.end);
                }
            }
            EXPECT_LE(bytes, waited) << "reported before it reached the device";
            EXPECT_LE(written,
                      (waited == UINT64_MAX ? written : waited) + 2 * kShredChunkSize + (1u << 20))
                << "more than two chunks dirty at once";
            reports.push_back(bytes);
            return true;
        }
        std::vector<std::uint64_t> reports;
    } watcher;
    TempDir dir;
    const std::size_t size = 3 * kShredChunkSize + 12345;
    WriteFile(dir / "large", Filled(size, 'L'));
    std::vector<Call> calls;
    ShredRun run(true, &watcher);
    ASSERT_TRUE(run.List(dir / "large"));
    g_calls = &calls;
    EXPECT_TRUE(run.Execute());
    g_calls = nullptr;
    ASSERT_FALSE(watcher.reports.empty());
    EXPECT_EQ(WholeBlocks(size), watcher.reports.back());
    EXPECT_GE(watcher.reports.size(), 3u) << "progress once per chunk, not once per pass";
}
