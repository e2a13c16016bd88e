// Whole files and folders, black-box: what is on disk after each ShredFile
// and ShredPath.
#include "shred/Shredder.h"
#include "shred/ShredRun.h"
#include "tests/support/Interposed.h"
#include "tests/support/ShredPrint.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf8.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens a file read-only; the descriptor keeps the data readable after the
// engine removed the name, so a test can see what the passes left.
class Reader
{
public:
    explicit Reader(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY)) {}
    ~Reader() { ::close(m_fd); }
    std::string Content() const
    {
        std::string data;
        char buf[4096];
        ssize_t n;
        off_t offset = 0;
        // pread at an explicit offset reads from byte 0 whatever the descriptor's position, and
        // stops at end of file or on any error.
        while ((n = ::pread(m_fd, buf, sizeof buf, offset)) > 0) {
            data.append(buf, static_cast<size_t>(n));
            offset += n;
        }
        return data;
    }
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

// --- Whole files ------------------------------------------------------------

TEST(ShredFile, NormalModeLeavesOnesAndQuickModeZeros)
{
    TempDir dir;
    for (const bool quick : {false, true}) {
        for (const size_t size : {0u, 1u, 1500u, 2048u}) {
            SCOPED_TRACE(testing::Message() << "quick=" << quick << " size=" << size);
            const std::string path = dir / "secret.txt";
            WriteFile(path, Filled(size, 's'));
            Reader data(path);
            const ShredResult result = ShredFile(W(path), quick);
            EXPECT_TRUE(result.found);
            EXPECT_TRUE(result.Complete()) << Describe(result);
            EXPECT_EQ(1u, result.shredded);
            EXPECT_FALSE(Exists(path));
            EXPECT_TRUE(ListNames(dir.Path()).empty());
            // The expected length rounds up to 1024-byte blocks: 0 stays empty, 1 and 1500 give
            // 1024 and 2048, and 2048 stays; normal mode ends with 0x01 bytes, quick mode with
            // zeros.
            EXPECT_EQ(Filled((size + 1023) / 1024 * 1024, quick ? '\0' : '\x01'), data.Content());
        }
    }
}

TEST(ShredFile, RefusesAFolder)
{
    TempDir dir;
    MakeDir(dir / "sub");
    WriteFile(dir / "sub/keep", "keep");
    // A folder given to ShredFile leaves the result incomplete and the file inside it with its
    // content.
    const ShredResult result = ShredFile(W(dir / "sub"), false);
    EXPECT_FALSE(result.Complete());
    EXPECT_EQ("keep", ReadFile(dir / "sub/keep"));
}

TEST(ShredPath, TakesTheFirstFreeTemporaryNameAndTouchesNoOther)
{
    TempDir dir;
    // Three names of the temporary pattern are taken, the third by a folder; afterwards exactly
    // these three remain and the two files keep their content, so the target's own temporary name
    // went with it.
    WriteFile(dir / "del.file.1.del", "one");
    WriteFile(dir / "del.file.2.del", "two");
    MakeDir(dir / "del.file.3.del"); // a folder makes a name taken too
    WriteFile(dir / "target", "data");
    const ShredResult result = ShredPath(W(dir / "target"), false);
    EXPECT_TRUE(result.Complete()) << Describe(result);
    EXPECT_EQ((std::vector<std::string>{"del.file.1.del", "del.file.2.del", "del.file.3.del"}),
              ListNames(dir.Path()));
    EXPECT_EQ("one", ReadFile(dir / "del.file.1.del"));
    EXPECT_EQ("two", ReadFile(dir / "del.file.2.del"));
}

TEST(ShredPath, AFileNamedLikeATemporaryName)
{
    TempDir dir;
    // The target itself bears the first temporary name and the second is taken by a folder; only
    // the folder is left afterwards.
    WriteFile(dir / "del.file.1.del", "itself");
    MakeDir(dir / "del.file.2.del");
    EXPECT_TRUE(ShredPath(W(dir / "del.file.1.del"), true).Complete());
    EXPECT_EQ(std::vector<std::string>{"del.file.2.del"}, ListNames(dir.Path()));
}

TEST(ShredPath, MissingPathsAndRepeats)
{
    TempDir dir;
    // A path that does not exist counts as not found yet complete, and an empty path is not found
    // either.
    const ShredResult missing = ShredPath(W(dir / "nothing"), false);
    EXPECT_FALSE(missing.found);
    EXPECT_TRUE(missing.Complete());
    EXPECT_FALSE(ShredPath(wxString(), false).found);

    WriteFile(dir / "twice", "x");
    EXPECT_TRUE(ShredPath(W(dir / "twice"), false).found);
    // The second call finds nothing and still passes for complete, so a repeat is no error.
    const ShredResult again = ShredPath(W(dir / "twice"), false);
    EXPECT_FALSE(again.found);
    EXPECT_TRUE(again.Complete());
    EXPECT_TRUE(ListNames(dir.Path()).empty());

    // In one run, in its listed folder and on its own: destroyed once, and
    // neither path takes the other's passes for another program's change.
    MakeDir(dir / "both");
    WriteFile(dir / "both/f", "x");
    ShredRun run(false);
    ASSERT_TRUE(run.List(dir / "both"));
    ASSERT_TRUE(run.List(dir / "both/f"));
    EXPECT_TRUE(run.Execute());
    EXPECT_TRUE(run.Results()[0].Complete()) << Describe(run.Results()[0]);
    EXPECT_TRUE(run.Results()[1].Complete()) << Describe(run.Results()[1]);
    EXPECT_TRUE(ListNames(dir / "both").empty());
}

TEST(ShredPath, AnyFileName)
{
    TempDir dir;
    // Names with a space, CJK characters, a leading dash, bytes that are not valid UTF-8 and
    // backslashes; each goes to ShredPathBytes as raw bytes.
    const std::vector<std::string> names = {"with space.txt", "中文 文件.txt", "-rf",
                                            "\xff\xfe-not-utf8", "\\back\\slash"};
    for (const std::string& name : names) {
        WriteFile(dir / name, "content of " + name);
    }
    WriteFile(dir / "bystander", "keep");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const ShredResult result = ShredPathBytes(dir / name, false);
        EXPECT_TRUE(result.Complete()) << Describe(result);
        EXPECT_EQ(1u, result.shredded);
        EXPECT_FALSE(Exists(dir / name));
    }
    // Only the bystander remains, with its content, so no other name was touched.
    EXPECT_EQ(std::vector<std::string>{"bystander"}, ListNames(dir.Path()));
    EXPECT_EQ("keep", ReadFile(dir / "bystander"));
}

// --- Folders ----------------------------------------------------------------

TEST(ShredPath, EmptiesAFolderTreeAndKeepsTheFolders)
{
    TempDir dir;
    const std::string top = dir / "top";
    MakeDir(top);
    MakeDir(top + "/a");
    MakeDir(top + "/a/.hidden-dir");
    MakeDir(top + "/b");
    WriteFile(top + "/1.txt", "1");
    WriteFile(top + "/.hidden", "h");
    WriteFile(top + "/a/2.bin", Filled(5000, 'q'));
    WriteFile(top + "/a/.hidden-dir/3", "3");
    WriteFile(top + "/a/\xc3\x28 bad utf8", "4");
    WriteFile(dir / "outside", "keep");

    // The trailing slash is accepted; five files count as shredded: 1.txt, .hidden, a/2.bin,
    // a/.hidden-dir/3 and the badly encoded name, while a, b and .hidden-dir stay.
    const ShredResult result = ShredPath(W(top + "/"), false);
    EXPECT_TRUE(result.found);
    EXPECT_TRUE(result.Complete()) << Describe(result);
    EXPECT_EQ(5u, result.shredded);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), ListNames(top));
    EXPECT_EQ(std::vector<std::string>{".hidden-dir"}, ListNames(top + "/a"));
    EXPECT_TRUE(ListNames(top + "/a/.hidden-dir").empty());
    EXPECT_EQ("keep", ReadFile(dir / "outside"));

    // A second run on the emptied tree still finds the folder and completes with nothing shredded.
    const ShredResult empty = ShredPath(W(top), false);
    EXPECT_TRUE(empty.found);
    EXPECT_TRUE(empty.Complete());
    EXPECT_EQ(0u, empty.shredded);
}

TEST(ShredPath, NeverFollowsLinks)
{
    TempDir dir;
    const std::string top = dir / "top";
    const std::string outside = dir / "outside";
    MakeDir(top);
    MakeDir(outside);
    WriteFile(outside + "/target.txt", "target");
    WriteFile(outside + "/deep.txt", "deep");
    ASSERT_EQ(0, ::symlink((outside + "/target.txt").c_str(), (top + "/file-link").c_str()));
    ASSERT_EQ(0, ::symlink(outside.c_str(), (top + "/folder-link").c_str()));
    ASSERT_EQ(0, ::symlink("/nowhere", (top + "/dangling").c_str()));

    // The three links count as shredded and are removed themselves; neither the file nor the
    // folder they point at is touched, and the dangling one needs no target.
    const ShredResult result = ShredPath(W(top), false);
    EXPECT_TRUE(result.Complete()) << Describe(result);
    EXPECT_EQ(3u, result.shredded);
    EXPECT_TRUE(ListNames(top).empty());
    EXPECT_EQ("target", ReadFile(outside + "/target.txt"));
    EXPECT_EQ("deep", ReadFile(outside + "/deep.txt"));

    // A listed link goes as a link, too.
    ASSERT_EQ(0, ::symlink((outside + "/target.txt").c_str(), (dir / "listed").c_str()));
    EXPECT_TRUE(ShredPath(W(dir / "listed"), false).Complete());
    EXPECT_FALSE(Exists(dir / "listed"));
    EXPECT_EQ("target", ReadFile(outside + "/target.txt"));
}

TEST(ShredPath, LeavesHardLinkedFilesAlone)
{
    TempDir dir;
    MakeDir(dir / "top");
    WriteFile(dir / "top/shared", "shared data");
    ASSERT_EQ(0, ::link((dir / "top/shared").c_str(), (dir / "elsewhere").c_str()));

    // The file has a second name outside the tree, so its link count is 2: the failure carries
    // that count as detail, and neither name loses its content.
    const ShredResult result = ShredPath(W(dir / "top"), false);
    EXPECT_FALSE(result.Complete());
    ASSERT_EQ(1u, result.failures.size());
    EXPECT_EQ(ShredError::HardLinked, result.failures[0].kind);
    EXPECT_EQ(2u, result.failures[0].detail);
    EXPECT_EQ("shared data", ReadFile(dir / "top/shared"));
    EXPECT_EQ("shared data", ReadFile(dir / "elsewhere"));
    // Through the outside name the file still has two links, so it fails too.
    EXPECT_FALSE(ShredPath(W(dir / "elsewhere"), false).Complete());
}

TEST(ShredPath, LeavesSpecialFilesAloneAndFinishes)
{
    TempDir dir;
    MakeDir(dir / "top");
    ASSERT_EQ(0, ::mkfifo((dir / "top/pipe").c_str(), 0600));
    WriteFile(dir / "top/plain", "plain");

    // The FIFO fails as not regular while the plain file beside it is shredded; the folder run
    // goes on past the failure.
    const ShredResult result = ShredPath(W(dir / "top"), false);
    EXPECT_EQ(1u, result.shredded);
    ASSERT_EQ(1u, result.failures.size());
    EXPECT_EQ(dir / "top/pipe", result.failures[0].path);
    EXPECT_EQ(ShredError::NotRegular, result.failures[0].kind);
    EXPECT_EQ(std::vector<std::string>{"pipe"}, ListNames(dir / "top"));
    // Listed on its own, the FIFO still leaves the result incomplete.
    EXPECT_FALSE(ShredPath(W(dir / "top/pipe"), false).Complete());
}

// --- Permissions (as an unprivileged user even under root) ---------------------

namespace {

// Handed to a child process: the path to shred and the single failure kind it expects.
struct PermissionCase
{
    std::string path;
    ShredError kind;
};

// Runs in the child started by RunUnprivileged; the data pointer is a PermissionCase.
int ShredAsChild(void* data)
{
    auto* c = static_cast<PermissionCase*>(data);
    const ShredResult result = ShredPath(W(c->path), false);
    // The reason goes back through the exit status: 0 complete, 1 failed
    // for the expected cause, 2 anything else.
    if (result.Complete()) {
        return 0;
    }
    // More than one failure, or one of another kind, gives the unexpected outcome 2.
    return result.failures.size() == 1 && result.failures[0].kind == c->kind ? 1 : 2;
}

} // namespace

TEST(ShredPath, AReadOnlyFileIsNeitherOverwrittenNorRemoved)
{
    TempDir dir;
    const std::string folder = dir / "writable";
    MakeDir(folder);
    WriteFile(folder + "/readonly", "still here");
    ::chmod((folder + "/readonly").c_str(), 0444);
    GiveToUnprivileged(folder);
    GiveToUnprivileged(folder + "/readonly");

    // The unprivileged user owns both folder and file, so only the 0444 mode stands in the way:
    // the file cannot be opened for writing, and failing with Open it keeps its name too.
    PermissionCase c{folder + "/readonly", ShredError::Open};
    EXPECT_EQ(1, RunUnprivileged(ShredAsChild, &c));
    EXPECT_EQ("still here", ReadFile(folder + "/readonly"));
    EXPECT_EQ(std::vector<std::string>{"readonly"}, ListNames(folder));
}

TEST(ShredPath, AFileInAReadOnlyFolderKeepsItsName)
{
    TempDir dir;
    const std::string folder = dir / "locked";
    MakeDir(folder);
    WriteFile(folder + "/inside", "secret");
    GiveToUnprivileged(folder);
    GiveToUnprivileged(folder + "/inside");
    ::chmod(folder.c_str(), 0555);

    // Mode 0555 takes write access to the folder away, so the name inside cannot change while the
    // file itself stays writable.
    PermissionCase c{folder, ShredError::Rename};
    EXPECT_EQ(1, RunUnprivileged(ShredAsChild, &c));
    // The content is destroyed, the name could not be.
    EXPECT_EQ(std::vector<std::string>{"inside"}, ListNames(folder));
    // The six bytes were rounded up to one 1024-byte block of 0x01, the normal mode's last pass.
    EXPECT_EQ(Filled(1024, '\x01'), ReadFile(folder + "/inside"));
}

TEST(ShredPath, AnUnreadableSubfolderFailsTheFolder)
{
    TempDir dir;
    const std::string top = dir / "top";
    MakeDir(top);
    MakeDir(top + "/closed");
    WriteFile(top + "/closed/hidden", "h");
    WriteFile(top + "/open", "o");
    GiveToUnprivileged(top);
    GiveToUnprivileged(top + "/open");
    ::chmod((top + "/closed").c_str(), 0000);

    // The closed subfolder was never given to the unprivileged user and has mode 0000, so the
    // child cannot list it: the tree fails with ReadFolder while the open file beside it is still
    // shredded.
    PermissionCase c{top, ShredError::ReadFolder};
    EXPECT_EQ(1, RunUnprivileged(ShredAsChild, &c));
    ::chmod((top + "/closed").c_str(), 0755);
    EXPECT_EQ(std::vector<std::string>{"closed"}, ListNames(top));
    EXPECT_EQ("h", ReadFile(top + "/closed/hidden"));
}

// --- A removal that fails after the rename ----------------------------------

TEST(ShredPath, AFailedRemovalNamesTheNewName)
{
    TempDir dir;
    // The first temporary name is taken, so the victim is renamed to del.file.2.del before
    // g_failTempUnlink makes its removal fail with EBUSY.
    WriteFile(dir / "del.file.1.del", "taken");
    WriteFile(dir / "victim", "v");
    g_failTempUnlink = true;
    const ShredResult result = ShredPath(W(dir / "victim"), false);
    g_failTempUnlink = false;
    ASSERT_EQ(1u, result.failures.size());
    EXPECT_EQ(ShredError::Remove, result.failures[0].kind);
    EXPECT_EQ(EBUSY, result.failures[0].err);
    // detail holds the number in the temporary name: 2, because 1 was taken.
    EXPECT_EQ(2u, result.failures[0].detail) << "the name it was left under";
    EXPECT_TRUE(Exists(dir / "del.file.2.del"));
    EXPECT_EQ("taken", ReadFile(dir / "del.file.1.del"));
}

// --- Renaming where the file system offers no atomic way ------------------------

TEST(ShredPath, RenamesWhereTheFileSystemHasNoAtomicWay)
{
    struct Case
    {
        int renameat2Error;
        int linkatError;
        bool plainRename;   // the last way is taken
        ShredError failure; // Cancelled: none expected
        int err;
    };
    // Cancelled never occurs in these cases, so it marks a case that expects no failure.
    const ShredError kNone = ShredError::Cancelled;
    // EINVAL from renameat2 leads to the hard-link way, which succeeds unless linkat fails; EPERM
    // or EOPNOTSUPP from linkat, like ENOSYS from renameat2, lead on to the plain rename. EACCES
    // or EPERM from renameat2, and EACCES from linkat, are refusals: the file fails with Rename
    // and that errno, and no plain rename is tried.
    for (const Case c : {Case{EINVAL, 0, false, kNone, 0}, Case{EINVAL, EPERM, true, kNone, 0},
                         Case{ENOSYS, EOPNOTSUPP, true, kNone, 0},
                         Case{EACCES, 0, false, ShredError::Rename, EACCES},
                         // A refusal (a sticky folder), not a missing feature.
                         Case{EPERM, 0, false, ShredError::Rename, EPERM},
                         Case{EINVAL, EACCES, false, ShredError::Rename, EACCES}}) {
        SCOPED_TRACE(testing::Message() << c.renameat2Error << "/" << c.linkatError);
        TempDir dir;
        WriteFile(dir / "del.file.1.del", "taken");
        WriteFile(dir / "victim", "secret");
        g_renameat2Error = c.renameat2Error;
        g_linkatError = c.linkatError;
        g_plainRenames = 0;
        // Quick mode, so a refused rename leaves one 1024-byte block of zeros under the old name.
        const ShredResult result = ShredPath(W(dir / "victim"), true);
        g_renameat2Error = g_linkatError = 0;

        EXPECT_EQ(c.plainRename ? 1 : 0, g_plainRenames);
        // Even the plain rename must not land on the taken name.
        EXPECT_EQ("taken", ReadFile(dir / "del.file.1.del")) << "a taken name must stay";
        if (c.failure == kNone) {
            EXPECT_TRUE(result.Complete()) << Describe(result);
            EXPECT_EQ(std::vector<std::string>{"del.file.1.del"}, ListNames(dir.Path()));
        } else {
            ASSERT_EQ(1u, result.failures.size());
            EXPECT_EQ(c.failure, result.failures[0].kind);
            EXPECT_EQ(c.err, result.failures[0].err);
            EXPECT_EQ(Filled(1024, '\0'), ReadFile(dir / "victim")) << "overwritten, name kept";
        }
    }
}

TEST(ShredPath, AnotherUsersFileInAStickyFolderGetsNoSecondName)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs a second user's file: run as root";
    }
    // As the kernel refuses the rename, and where renameat2 has no
    // RENAME_NOREPLACE and a hard link would be the way.
    for (const int renameat2Error : {0, EINVAL}) {
        SCOPED_TRACE(renameat2Error);
        TempDir dir;
        const std::string folder = dir / "shared";
        MakeDir(folder);
        WriteFile(folder + "/file", "the other user's");
        // The file goes to the other user and, below, becomes writable by all in a sticky folder
        // open to all: the child can overwrite it, but the kernel lets only the owner of the file
        // or folder rename it.
        GiveToUnprivileged(folder + "/file", kOtherUnprivileged);
        ::chmod((folder + "/file").c_str(), 0666);
        ::chmod(folder.c_str(), 01777);

        g_renameat2Error = renameat2Error;
        PermissionCase c{folder + "/file", ShredError::Rename};
        // With EINVAL the hard-link way must not give the file a second name either; in both cases
        // the child fails with Rename and the one name stays.
        EXPECT_EQ(1, RunUnprivileged(ShredAsChild, &c));
        g_renameat2Error = 0;
        EXPECT_EQ(std::vector<std::string>{"file"}, ListNames(folder));
    }
}

// --- Deep trees ------------------------------------------------------------

TEST(ShredPath, EmptiesATreeDeeperThanPathMax)
{
    TempDir dir;
    MakeDir(dir / "top");
    const std::string name(120, 'n');
    // 40 levels of 120-byte names and their slashes make 4840 bytes of path, beyond the 4096 of
    // PATH_MAX on Linux.
    constexpr int kDepth = 40; // beyond PATH_MAX, and more folders than stay open
    // Built and checked through descriptors: the paths are too long to name.
    std::vector<int> fds{::open((dir / "top").c_str(), O_RDONLY | O_DIRECTORY)};
    for (int level = 0; level < kDepth; ++level) {
        ASSERT_EQ(0, ::mkdirat(fds.back(), name.c_str(), 0755));
        const int file = ::openat(fds.back(), "file", O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(6, ::write(file, "secret", 6));
        ::close(file);
        fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(fds.back(), 0);
    }
    // The deepest folder gets an empty file named bottom instead of one named file.
    const int bottom = ::openat(fds.back(), "bottom", O_WRONLY | O_CREAT, 0600);
    ::close(bottom);
    WriteFile(dir / "top/n", "a sibling after the deep branch");

    const ShredResult result = ShredPath(W(dir / "top"), false);
    EXPECT_TRUE(result.Complete()) << Describe(result);
    // 40 files named file, the empty bottom file and the sibling n: 42.
    EXPECT_EQ(static_cast<std::uint64_t>(kDepth + 2), result.shredded);

    // From the bottom up, the file at each level must be gone, then the folder below is removed
    // through its parent's descriptor; top ends empty only if every folder was emptied, since a
    // folder with anything left cannot be removed.
    for (int level = kDepth; level >= 0; --level) {
        struct stat st;
        EXPECT_NE(0, ::fstatat(fds[static_cast<size_t>(level)], level < kDepth ? "file" : "bottom",
                               &st, 0))
            << level;
        if (level < kDepth) {
            ::unlinkat(fds[static_cast<size_t>(level)], name.c_str(), AT_REMOVEDIR);
        }
        ::close(fds[static_cast<size_t>(level)]);
    }
    // Each folder could be removed, so each was kept and emptied.
    EXPECT_EQ(std::vector<std::string>{}, ListNames(dir / "top"));
}
