// Another program at work on a listed file or folder while the run destroys
// it: saving over it, truncating, extending, linking, rewriting behind the
// last pass, renaming inside a listed folder. Never taken for the listed file.
#include "shred/OverwritePass.h"
#include "shred/ShredRun.h"
#include "tests/support/Interposed.h"
#include "tests/support/ShredPrint.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

TEST(ShredRun, AnotherProgramAtWorkOnAListedFileIsNeverTakenForIt)
{
    const std::string document = "the user's new document";
    const auto saveOver = [&](const std::string& path) {
        WriteFile(path + ".new", document);
        ASSERT_EQ(0, ::rename((path + ".new").c_str(), path.c_str())); // as editors save
    };
    const auto truncate = [](const std::string& path) {
        ASSERT_EQ(0, ::truncate(path.c_str(), 0));
    };
    const auto extend = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(4096, ::write(fd, Filled(4096, 'e').data(), 4096));
        ::close(fd);
    };
    const auto link = [](const std::string& path) {
        ASSERT_EQ(0, ::link(path.c_str(), (path + ".link").c_str()));
    };
    // Same length, same blocks: only the content tells.
    const auto rewrite = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_EQ(32, ::pwrite(fd, Filled(32, 'r').data(), 32, 0));
        ::close(fd);
    };
    struct Case
    {
        const char* what;
        bool large; // a file alone, written chunk by chunk; else a member of a batch
        Meddler::When when;
        std::function<void(const std::string&)> act;
        ShredError kind;
    };
    const Case cases[] = {
        {"saved over during the passes", false, Meddler::AtWrite, saveOver, ShredError::Replaced},
        {"saved over during the passes", true, Meddler::AtWrite, saveOver, ShredError::Replaced},
        {"saved over before the rename", false, Meddler::BeforeRename, saveOver,
         ShredError::Replaced},
        {"saved over before the removal", false, Meddler::AfterRename, saveOver,
         ShredError::Replaced},
        {"truncated", false, Meddler::AtWrite, truncate, ShredError::Changed},
        {"truncated", true, Meddler::AtWrite, truncate, ShredError::Changed},
        {"extended", false, Meddler::AtWrite, extend, ShredError::Changed},
        {"extended", true, Meddler::AtWrite, extend, ShredError::Changed},
        {"linked", false, Meddler::AtWrite, link, ShredError::Changed},
        {"linked", true, Meddler::AtWrite, link, ShredError::Changed},
        {"rewritten behind the last pass", false, Meddler::AfterLastWrite, rewrite,
         ShredError::Changed},
        {"rewritten behind the last pass", true, Meddler::AfterLastWrite, rewrite,
         ShredError::Changed},
    };
    for (const bool quick : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (c.large ? ", large" : ", small")
                                            << (quick ? ", quick" : ""));
            TempDir dir;
            MakeDir(dir / "top");
            for (int i = 0; i < 4; ++i) {
                WriteFile(dir / ("top/f" + std::to_string(i)), "secret");
            }
            WriteFile(dir / "top/target", Filled(c.large ? 3 << 20 : 3000, 't'));
            // A small target is meddled with while another member is written.
            // Behind the last pass: the target's own write, before its flush.
            const bool behind = c.when == Meddler::AfterLastWrite;
            Meddler meddler{c.when,   c.large || behind ? "target" : "f0",
                            c.act,    dir / "top",
                            "target", "",
                            false,    PlanOf(quick).Last()};
            // A large target is held open for writing, as by the program at
            // work: no lease can be had, and a meddler on this thread cannot
            // wait for one to go. (Another process's open: see below.)
            const int holder = c.large ? ::open((dir / "top/target").c_str(), O_WRONLY) : -1;
            ShredRun run(quick);
            ASSERT_TRUE(run.List(dir / "top"));
            g_meddler = &meddler;
            run.Execute();
            g_meddler = nullptr;
            ::close(holder);
            ASSERT_TRUE(meddler.done);

            const ShredResult& result = run.Results()[0];
            EXPECT_EQ(4u, result.shredded);
            ASSERT_EQ(1u, result.failures.size()) << Describe(result);
            EXPECT_EQ(c.kind, result.failures[0].kind);
            EXPECT_EQ(dir / "top/target", result.failures[0].path);
            if (c.kind == ShredError::Replaced) {
                // The document keeps its content, under the name it was saved as.
                const std::string saved = c.when == Meddler::AfterRename
                                              ? dir / ("top/" + meddler.temp)
                                              : dir / "top/target";
                EXPECT_EQ(document, ReadFile(saved));
                EXPECT_EQ(1u, ListNames(dir / "top").size());
            } else {
                EXPECT_TRUE(Exists(dir / "top/target")) << "a changed file keeps its name";
            }
        }
    }
}

TEST(ShredRun, EntriesMovedInsideAListedFolderDuringItsRunAreReported)
{
    struct Case
    {
        const char* what;
        const char* from; // renamed at the first write of "top/a"
        const char* to;
        std::vector<std::string> survivors; // below top, where they are after the run
    };
    const Case cases[] = {
        {"a subfolder renamed", "sub", "sub2", {"sub2/x", "sub2/y"}},
        {"a file renamed", "v1", "v1.renamed", {"v1.renamed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string top = dir / "top";
        MakeDir(top);
        WriteFile(top + "/a", Filled(3 << 20, 'a')); // alone, and first
        MakeDir(top + "/sub");
        WriteFile(top + "/sub/x", "secret x");
        WriteFile(top + "/sub/y", "secret y");
        WriteFile(top + "/v1", "secret v1");
        const auto rename = [&](const std::string&) {
            ASSERT_EQ(0, ::rename((top + "/" + c.from).c_str(), (top + "/" + c.to).c_str()));
        };
        Meddler meddler{Meddler::AtWrite, "a", rename, top, "a", "", false};
        ShredRun run(false);
        ASSERT_TRUE(run.List(top));
        g_meddler = &meddler;
        EXPECT_TRUE(run.Execute());
        g_meddler = nullptr;
        ASSERT_TRUE(meddler.done);

        const ShredResult& result = run.Results()[0];
        EXPECT_FALSE(result.Complete());
        std::vector<std::string> reported;
        for (const ShredFailure& failure : result.failures) {
            EXPECT_EQ(ShredError::MovedDuringRun, failure.kind) << failure.path;
            reported.push_back(failure.path.substr(top.size() + 1));
            EXPECT_TRUE(Exists(failure.path));
        }
        std::sort(reported.begin(), reported.end());
        EXPECT_EQ(c.survivors, reported);
    }
}

TEST(ShredRun, ALargeFileOpenedByAnotherProgramDuringItsPassesIsReadBack)
{
    // The lease taken for the passes breaks when another process opens the
    // file; that process writes behind the last pass once the engine lets go.
    TempDir dir;
    const std::string path = dir / "large";
    WriteFile(path, Filled(12 << 20, 'l')); // three chunks: the lease is looked at twice
    pid_t writer = -1;
    const auto rewrite = [&](const std::string& target) {
        writer = ::fork();
        if (writer == 0) {
            const int fd = ::open(target.c_str(), O_WRONLY); // waits for the lease to go
            ::_exit(fd >= 0 && ::pwrite(fd, "rewritten behind", 16, 0) == 16 ? 0 : 1);
        }
    };
    Meddler meddler{Meddler::AfterLastWrite, "large", rewrite, dir.Path(), "large", "", false};
    ShredRun run(false);
    ASSERT_TRUE(run.List(path));
    g_meddler = &meddler;
    g_waitFor = &writer; // before the pass's last flush
    run.Execute();
    g_meddler = nullptr;
    g_waitFor = nullptr;
    ASSERT_TRUE(meddler.done);

    const ShredResult& result = run.Results()[0];
    ASSERT_EQ(1u, result.failures.size()) << Describe(result);
    EXPECT_EQ(ShredError::Changed, result.failures[0].kind);
    EXPECT_EQ("rewritten behind", ReadFile(path).substr(0, 16));
}
