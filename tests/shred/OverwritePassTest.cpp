// One pass over an open file: whole blocks of the byte given, holes kept,
// and a file that cannot grow overwritten where it lies.
#include "shred/OverwritePass.h"
#include "tests/support/Interposed.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(OverwritePass, WritesWholeBlocksOfThePattern)
{
    TempDir dir;
    struct Case
    {
        size_t size;
        size_t after;
    };
    // Sizes are rounded up to whole 1024-byte blocks: 1 becomes 1024, 1500 becomes 2048, 2048
    // stays, 1048577 becomes 1049600, and an empty file gets no block at all.
    for (const Case c : {Case{0, 0}, Case{1, 1024}, Case{1500, 2048}, Case{2048, 2048},
                         Case{1024 * 1024 + 1, 1024 * 1024 + 1024}}) {
        SCOPED_TRACE(c.size);
        const std::string path = dir / ("f" + std::to_string(c.size));
        WriteFile(path, Filled(c.size, 'x'));
        const int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, OverwritePass(fd, c.size, 0x00));
        EXPECT_EQ(Filled(c.after, '\0'), ReadFile(path));
        // Later passes still get the old size on the same descriptor; rounding it gives the same
        // length again, so the file does not grow past the first pass.
        ASSERT_EQ(0, OverwritePass(fd, c.size, 0x01));
        EXPECT_EQ(Filled(c.after, '\x01'), ReadFile(path));
        // Any byte a plan may name, not only the two of today's plans.
        ASSERT_EQ(0, OverwritePass(fd, c.size, 0xA5));
        EXPECT_EQ(Filled(c.after, '\xA5'), ReadFile(path));
        EXPECT_EQ(0, CheckPass(fd, c.after, 0xA5, nullptr, true));
        ::close(fd);
    }
}

TEST(OverwritePass, ReportsAWriteFailure)
{
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // The descriptor is read-only, so the write fails and the errno comes back as the return
    // value.
    EXPECT_EQ(EBADF, OverwritePass(fd, 10, 0x00));
    ::close(fd);
}

TEST(OverwritePass, LeavesHolesUnallocated)
{
    TempDir dir;
    const std::string path = dir / "disk.img";
    // 64 MiB plus 100 bytes, which WholeBlocks rounds to 64 MiB plus 1024, while only the 8192
    // bytes at 1 MiB are ever allocated.
    const off_t length = 64 * 1024 * 1024 + 100; // ends in a hole, not on a block
    const off_t dataAt = 1024 * 1024;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const std::string data = Filled(8192, 'd');
        ASSERT_EQ(8192, ::pwrite(fd, data.data(), data.size(), dataAt));
        ASSERT_EQ(0, ::ftruncate(fd, length));
        ::fsync(fd);
        ::close(fd);
    }
    struct stat before;
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
    // st_blocks counts 512-byte units; the file must take under 1 MiB on disk, or the hole check
    // below proves nothing.
    ASSERT_LT(before.st_blocks * 512, 1024 * 1024) << "the scratch file system keeps no holes";

    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, OverwritePasses(fd, static_cast<std::uint64_t>(length), false));
    ::close(fd);

    struct stat after;
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    EXPECT_EQ(static_cast<off_t>(WholeBlocks(static_cast<std::uint64_t>(length))), after.st_size);
    // Writing into the holes would add blocks, so the count must not rise.
    EXPECT_LE(after.st_blocks, before.st_blocks) << "the passes allocated space";
    const std::string content = ReadFile(path);
    EXPECT_EQ(Filled(8192, '\x01'), content.substr(static_cast<size_t>(dataAt), 8192));
    EXPECT_EQ(std::string::npos, content.find('d'));
}

TEST(OverwritePass, AFileThatCannotGrowIsOverwrittenWhereItLiesAndFails)
{
    TempDir dir;
    for (const size_t size : {size_t{11}, size_t{1500}, size_t{2048}}) {
        SCOPED_TRACE(size);
        const std::string path = dir / "f";
        WriteFile(path, Filled(size, 'x'));
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // While set, the volume has no room for the file to grow: 11 and 1500 need a larger last
        // block, 2048 does not.
        g_fullVolume = true;
        const int err = OverwritePass(fd, size, 0x00);
        g_fullVolume = false;
        ::close(fd);
        EXPECT_EQ(size % 1024 == 0 ? 0 : ENOSPC, err) << "whole blocks need no room";
        // Only the original length is compared: those bytes are zeroed even when the rounding up
        // fails.
        EXPECT_EQ(Filled(size, '\0'), ReadFile(path)) << "never grown with its old content";
    }
}
