// The words for the engine's kinds: each failure and caveat as the user
// reads it in a row, in Chinese whatever the locale.
#include "ui/ResultTexts.h"

#include "tests/support/Utf8.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

namespace {

// Switches the C library's locale (the one strerror speaks) for a scope.
class ScopedLocale
{
public:
    // The previous locale name is copied into a std::string before the second setlocale call,
    // because the pointer setlocale returns may be overwritten by the next call to it.
    explicit ScopedLocale(const char* name)
        : m_before(std::setlocale(LC_ALL, nullptr)), m_ok(std::setlocale(LC_ALL, name) != nullptr)
    {}
    // Restores the saved locale even when the switch was refused, so a failed case leaves the
    // process in the locale it started in.
    ~ScopedLocale() { std::setlocale(LC_ALL, m_before.c_str()); }
    // False when the requested locale is not available; the test stops on that instead of silently
    // checking the same locale twice.
    bool Ok() const { return m_ok; }

private:
    std::string m_before;
    bool m_ok;
};

} // namespace

// Each kind's text must come out the same under a plain C locale and a Chinese one, which shows
// the texts do not depend on strerror or any other locale-driven source.
TEST(ResultTexts, EveryFailureAndCaveatInChineseInEveryLocale)
{
    struct FailureCase
    {
        ShredFailure failure;
        const char* text;
    };
    // The fourth field feeds numbers into the text: 3 links, the 4 or 2 in the renamed file name,
    // 2048 MiB, 12 files. The refusal cases show that its last value names the owner: 0 is printed
    // as root, 4000000 as the bare number.
    const FailureCase failures[] = {
        {{"/a", ShredError::Stat, EACCES}, "无法读取文件信息：没有权限"},
        {{"/a", ShredError::ReadFolder, EACCES}, "无法读取文件夹：没有权限"},
        // A FUSE driver that died, a network or phone mount that went.
        {{"/a", ShredError::ReadFolder, ENOTCONN},
         "存储设备已停止响应，未处理：与存储设备的连接已断开"},
        {{"/a", ShredError::ReadFolder, ECONNABORTED},
         "存储设备已停止响应，未处理：与存储设备的连接已中止"},
        {{"/a", ShredError::ReadFolder, EIO}, "存储设备已停止响应，未处理：存储设备读写出错"},
        {{"/a", ShredError::IsFolder}, "是文件夹，不是文件，未处理"},
        {{"/a", ShredError::Replaced}, "文件已被其他程序替换，现有的文件未处理"},
        {{"/a", ShredError::FolderReplaced}, "文件夹在列出后被替换，未处理"},
        {{"/a", ShredError::NotRegular}, "不是普通文件（管道、套接字或设备），未处理"},
        {{"/a", ShredError::HardLinked, 0, 3}, "文件有 3 个硬链接，数据也属于其他名称，未处理"},
        {{"/a", ShredError::Open, EROFS}, "无法打开以覆写：文件系统是只读的"},
        {{"/a", ShredError::Write, ENOSPC}, "覆写失败：磁盘空间不足"},
        {{"/a", ShredError::Rename, EPERM}, "无法改名：操作不被允许"},
        {{"/a", ShredError::SyncAfterRename, EIO, 4},
         "已改名为 del.file.4.del，但无法同步文件夹：存储设备读写出错"},
        {{"/a", ShredError::Remove, EBUSY, 2},
         "已改名为 del.file.2.del，但无法删除：设备或文件正被使用"},
        {{"/a", ShredError::SyncAfterRemove, ENOTCONN},
         "已删除，但无法同步文件夹：与存储设备的连接已断开"},
        {{"/a", ShredError::Cancelled}, "已取消"},
        {{"/a", ShredError::Changed},
         "覆写期间文件被其他程序改动，原内容可能仍在磁盘上，未改名；请关闭正在使用它的程序后再试"},
        // What holds the file, and who can lift it.
        {{"/a", ShredError::Open, EPERM, RefusalDetail(kImmutableAttribute, false, 0)},
         "无法打开以覆写：文件设有“不可更改”属性，需由其所有者或管理员用 chattr -i 解除后再删除"},
        {{"/a", ShredError::Open, EPERM, RefusalDetail(kAppendOnlyAttribute, true, 0)},
         "无法打开以覆写：文件设有“仅可追加”属性，需由其所有者或管理员用 chattr -a 解除后再删除"},
        {{"/a", ShredError::Open, EACCES, RefusalDetail(0, true, 0)},
         "无法打开以覆写：文件属于用户 root，需由该用户或管理员删除"},
        {{"/a", ShredError::ReadFolder, EACCES, RefusalDetail(0, true, 0)},
         "无法读取文件夹：文件夹属于用户 root，需由该用户或管理员删除"},
        {{"/a", ShredError::Open, EACCES, RefusalDetail(0, true, 4000000)},
         "无法打开以覆写：文件属于用户 4000000，需由该用户或管理员删除"},
        {{"/a", ShredError::Root}, "不处理根文件夹"},
        {{"/a", ShredError::PseudoFiles}, "是系统或固件的伪文件系统（proc、sysfs 等），未处理"},
        {{"/a", ShredError::MountPoint}, "是另一个文件系统的挂载点，未进入；如需删除请单独列出"},
        {{"/a", ShredError::NoRoomForHoles, 0, 2048},
         "此文件系统无法识别稀疏文件的空洞，填满需要约 2048 MiB，可用空间不足，未处理"},
        {{"/a", ShredError::Moved}, "列出后已被其他程序移动或替换，那里现有的内容未处理"},
        {{"/a", ShredError::Moved, 0, 12}, "删除期间被其他程序移走，其中 12 个文件无法确认已删除"},
        {{"/a", ShredError::MovedDuringRun}, "删除期间被其他程序移到这里，未删除；请再次删除"},
    };
    // errno values that have their own fixed wording, checked apart from any failure kind.
    struct ErrorCase
    {
        int err;
        const char* text;
    };
    const ErrorCase errors[] = {
        {EACCES, "没有权限"},
        {EROFS, "文件系统是只读的"},
        {ENOSPC, "磁盘空间不足"},
        {EDQUOT, "超出磁盘配额"},
        {EIO, "存储设备读写出错"},
        {ENOTCONN, "与存储设备的连接已断开"},
        {EBUSY, "设备或文件正被使用"},
        {ETXTBSY, "文件正作为程序运行"},
        {EMLINK, "链接过多"},
        {ENAMETOOLONG, "文件名过长"},
        {ELOOP, "符号链接层数过多"},
        {ENOENT, "文件或文件夹不存在"},
        {ETIMEDOUT, "等待存储设备超时"},
        {ESTALE, "网络文件已失效"},
        {EOPNOTSUPP, "此文件系统不支持该操作"},
    };
    // Each caveat carries the file system's name, which is put into the text where one is used;
    // the lost+found caveat needs none and is given an empty one.
    struct CaveatCase
    {
        ShredCaveat caveat;
        const char* text;
    };
    const CaveatCase caveats[] = {
        {{ShredCaveatKind::CopyOnWrite, "btrfs"},
         "已删除，但 btrfs 是写时复制文件系统，原内容可能仍可恢复"},
        {{ShredCaveatKind::LogStructured, "f2fs"},
         "已删除，但 f2fs 是日志结构文件系统，原内容可能仍可恢复"},
        {{ShredCaveatKind::JournalledData, "ext4"},
         "已删除，但 ext4 以数据日志方式挂载，原内容可能仍在日志中"},
        {{ShredCaveatKind::InlineData, "ext4"},
         "已删除，但 ext4 把这个小文件的内容存放在文件记录中，原内容可能仍在日志中"},
        {{ShredCaveatKind::SharedData, "xfs"},
         "已删除，但文件的数据与其他文件共享，原内容仍在其他文件中"},
        {{ShredCaveatKind::Network, "nfs4"},
         "已删除，但 nfs4 是网络文件系统，服务器上可能仍有原内容"},
        {{ShredCaveatKind::LowerLayer, "overlay"}, "已删除，但原文件仍在 overlay 的下层中"},
        {{ShredCaveatKind::NamesKept, "vfat"}, "已删除，但原文件名可能仍留在文件夹中"},
        {{ShredCaveatKind::LostFoundKept, ""},
         "已删除；文件系统根目录的 lost+found 属于管理员、无法读取，未处理"
         "（它由磁盘检查程序使用，不含您列出的文件）"},
    };

    // Every failure kind and every caveat has a case.
    std::set<ShredError> kinds;
    // A set keeps each kind once, so kinds with several cases, such as Moved or Open, still count
    // as a single entry here.
    for (const FailureCase& c : failures) {
        kinds.insert(c.failure.kind);
    }
    // Every index below Count is cast back to the enum, so this expects the kinds to run without
    // gaps from 0 to Count; a kind added without a case in the table above fails here.
    for (std::size_t k = 0; k < static_cast<std::size_t>(ShredError::Count); ++k) {
        EXPECT_EQ(1u, kinds.count(static_cast<ShredError>(k))) << "no case for failure kind " << k;
    }
    std::set<ShredCaveatKind> caveatKinds;
    for (const CaveatCase& c : caveats) {
        caveatKinds.insert(c.caveat.kind);
    }
    // The same coverage check for caveat kinds, with the same reliance on Count.
    for (std::size_t k = 0; k < static_cast<std::size_t>(ShredCaveatKind::Count); ++k) {
        EXPECT_EQ(1u, caveatKinds.count(static_cast<ShredCaveatKind>(k)))
            << "no case for caveat kind " << k;
    }

    // ScopedLocale lives only for one pass of the loop, so the second pass starts from the
    // restored locale and then switches to the Chinese one.
    for (const char* locale : {"C.UTF-8", "zh_CN.UTF-8"}) {
        SCOPED_TRACE(locale);
        ScopedLocale scoped(locale);
        // Fails with a hint when the locale is missing from the machine, rather than passing on
        // the wrong locale.
        ASSERT_TRUE(scoped.Ok()) << "locale not installed (Debian: locales-all)";
        for (const FailureCase& c : failures) {
            EXPECT_EQ(W(c.text), texts::Reason(c.failure));
        }
        for (const ErrorCase& c : errors) {
            EXPECT_EQ(W(c.text), texts::SystemError(c.err)) << c.err;
        }
        // Only an unusual error is left in the system's words, with its number.
        EXPECT_EQ(wxString::FromUTF8(std::strerror(ENOEXEC)) + W("（错误 8）"),
                  texts::SystemError(ENOEXEC));
        for (const CaveatCase& c : caveats) {
            EXPECT_EQ(W(c.text), texts::Caveat(c.caveat));
        }
    }
}

// One ShredResult is built up step by step, and each step checks what Outcome and Details make of
// it.
TEST(ResultTexts, ARowSaysFailedWithItsSummaryOrItsCaveatOrDone)
{
    ShredResult result;
    result.found = true;
    // found with no failures and no caveats gives the plain done text.
    EXPECT_EQ(W("已删除"), texts::Outcome(result, "/top"));
    result.caveats.push_back({ShredCaveatKind::Network, "cifs"});
    // A caveat alone changes the done text to the caveat's own sentence.
    EXPECT_EQ(W("已删除，但 cifs 是网络文件系统，服务器上可能仍有原内容"),
              texts::Outcome(result, "/top"));

    // A summary names the entry only when it is not the listed one.
    result.failures.push_back({"/top/a", ShredError::NotRegular});
    // The failure's path equals the listed entry, so the summary leaves the path out.
    EXPECT_EQ(W("删除失败：不是普通文件（管道、套接字或设备），未处理"),
              texts::Outcome(result, "/top/a"));
    EXPECT_EQ(W("删除失败：/top/a：不是普通文件（管道、套接字或设备），未处理"),
              texts::Outcome(result, "/top"));
    result.failures.push_back({"/top/b", ShredError::Open, EACCES});
    // With two failures the summary gives the count, then the first failure with its path.
    EXPECT_EQ(W("删除失败：2 个文件未能删除；/top/a：不是普通文件（管道、套接字或设备），未处理"),
              texts::Outcome(result, "/top"));
    // Every survivor, one a line, up to the limit and then how many more.
    EXPECT_EQ(W("/top/a：不是普通文件（管道、套接字或设备），未处理\n"
                "/top/b：无法打开以覆写：没有权限\n"
                "已删除，但 cifs 是网络文件系统，服务器上可能仍有原内容\n"),
              texts::Details(result));
    // With a limit of 1, only the first line is listed. The remainder counts caveat lines as well
    // as failures: 3 lines minus 1 shown leaves 2.
    EXPECT_EQ(W("/top/a：不是普通文件（管道、套接字或设备），未处理\n"
                "还有 2 项未列出，双击或按回车查看全部\n"),
              texts::Details(result, 1));

    // A folder stopped part way says how many of its files are left.
    result.cancelled = true;
    result.listed = 14800;
    result.shredded = 86;
    result.failures.push_back({"/top/c", ShredError::Cancelled});
    // When cancelled, the summary says how many files are left: listed 14800 minus shredded 86
    // gives 14714. This replaces the count of failures.
    EXPECT_EQ(W("删除失败：已取消，还有 14714 个文件未删除"), texts::Outcome(result, "/top"));
}

// Account adds up all the results. 40+2 = 42 files and 1,200,000+300,000 bytes = 1.5 MB; 40+3 = 43
// files and 1.8 MB. This shows MB is counted in 1,000,000 bytes.
TEST(ResultTexts, TheAccountSaysWhatWentWhatStayedAndWhy)
{
    ShredResult done;
    done.shredded = 40;
    done.bytes = 1200000;
    ShredResult caveat;
    caveat.shredded = 2;
    caveat.bytes = 300000;
    caveat.caveats.push_back({ShredCaveatKind::CopyOnWrite, "btrfs"});
    ShredResult failed;
    failed.shredded = 3;
    failed.bytes = 600000;
    failed.failures.push_back({"/f/a", ShredError::Open, EACCES});
    failed.failures.push_back({"/f/b", ShredError::Cancelled});
    failed.cancelled = true;
    struct Case
    {
        std::vector<ShredResult> results;
        std::uint64_t folders;
        const char* text;
    };
    // A folder count of 0 leaves out the line about emptied folders. The cancelled result adds the
    // line about the remaining files, and its Cancelled entry is counted with the failures, which
    // makes 2.
    const Case cases[] = {
        {{done}, 0, "40 个文件已彻底删除，共 1.2 MB 数据。"},
        {{done, caveat},
         3,
         "42 个文件已彻底删除，共 1.5 MB 数据。\n1 项已删除但需留意。详情见列表中红色或橙色的行。"
         "\n3 个文件夹已清空，仍然保留。"},
        {{done, failed},
         1,
         "43 个文件已彻底删除，共 1.8 MB 数据。\n删除已取消，其余文件保持原样。\n2 个文件未能删除。"
         "详情见列表中红色或橙色的行。\n1 个文件夹已清空，仍然保留。"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(W(c.text), texts::Account(c.results, c.folders));
    }
}
