/*
 * Turns what the shredding engine reports into this program's Chinese text. Reason and SystemError
 * are the leaves: Reason picks the words for one ShredFailure by its kind and, for kinds that
 * carry an errno, appends SystemError's wording after the separator. Summary, Details and Outcome
 * build one row's text from those two and from Caveat. Account folds all rows of a run into the
 * closing sentences. None of them keeps state, so they can be called in any order.
 */
#include "ui/ResultTexts.h"

#include "shred/PathEncoding.h"

#include <wx/arrstr.h>
#include <wx/filename.h>

#include <cerrno>
#include <cstring>
#include <pwd.h>

// Every kind must have its words: a kind added to the engine without them
// must not build.
#pragma GCC diagnostic error "-Wswitch"

namespace {

// Full-width colon that joins a subject to its reason in every composed line, so Reason, Summary,
// Details and Outcome all read alike.
const wxChar* const kSeparator = wxS("：");
const wxChar* const kFailed = wxS("删除失败");
const wxChar* const kDeleted = wxS("已删除");
// Arguments go in order: failure count, first failing path, its reason; Summary passes them in
// that order with an unsigned long cast to match %lu.
const wxChar* const kManyFailed = wxS("%lu 个文件未能删除；%s：%s");
const wxChar* const kUnusualError = wxS("%s（错误 %d）");
const wxChar* const kCancelledLeft = wxS("已取消，还有 %llu 个文件未删除");
const wxChar* const kMore = wxS("还有 %lu 项未列出，双击或按回车查看全部");

// What failed, then the system's reason.
wxString WithError(const wxChar* what, int err)
{
    return wxString(what) + kSeparator + texts::SystemError(err);
}

// The user's name for a uid, or its number where it has none.
wxString OwnerName(std::uint32_t uid)
{
    // getpwuid_r fills `entry` from `buffer`; it returns 0 with `found` null when the uid has no
    // entry, and nonzero on error, and both cases fall through to the plain number, so uid 1001
    // without an entry reads "1001".
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return wxString::FromUTF8(found->pw_name);
    }
    return wxString::Format(wxS("%u"), static_cast<unsigned>(uid));
}

// What holds the entry, and who can lift it: the attributes that refuse
// writes, or another user's ownership; empty when the system told nothing.
wxString Holder(std::uint64_t detail, bool folder)
{
    // Attributes are checked before ownership: an immutable file owned by another user is reported
    // by its attribute. When both bits are set, one combined sentence names both chattr flags.
    const bool immutable = (detail & kImmutableAttribute) != 0;
    const bool appendOnly = (detail & kAppendOnlyAttribute) != 0;
    if (immutable && appendOnly) {
        return wxS("文件设有“不可更改”和“仅可追加”属性，需由其所有者或管理员用 chattr -i -a "
                   "解除后再删除");
    }
    if (immutable) {
        return wxS("文件设有“不可更改”属性，需由其所有者或管理员用 chattr -i 解除后再删除");
    }
    if (appendOnly) {
        return wxS("文件设有“仅可追加”属性，需由其所有者或管理员用 chattr -a 解除后再删除");
    }
    // `owner` is used only when OtherOwner returns true; with no attribute and no other owner the
    // result is empty, and Refused then falls back to the errno text.
    std::uint32_t owner = 0;
    if (OtherOwner(detail, owner)) {
        return wxString::Format(folder ? wxS("文件夹属于用户 %s，需由该用户或管理员删除")
                                       : wxS("文件属于用户 %s，需由该用户或管理员删除"),
                                OwnerName(owner));
    }
    return wxString();
}

// The reason a refusal gave, with what holds the entry where it is known.
wxString Refused(const wxChar* what, int err, std::uint64_t detail, bool folder)
{
    const wxString holder = Holder(detail, folder);
    // A known holder replaces the system error, since it says more about who can lift the refusal.
    return holder.empty() ? WithError(what, err) : wxString(what) + kSeparator + holder;
}

// What a folder read returns once a FUSE driver has died, or a network or
// phone mount has gone: the storage, not the folder, is the trouble.
bool StorageGone(int err)
{
    // Used only for folder reads, where these errors mean the mount itself is gone.
    return err == ENOTCONN || err == ECONNABORTED || err == EIO;
}

} // namespace

namespace texts {

wxString Reason(const ShredFailure& failure)
{
    // Widened once so every %llu format below gets an unsigned long long.
    const auto detail = static_cast<unsigned long long>(failure.detail);
    const int err = failure.err;
    switch (failure.kind) {
    case ShredError::Stat:
        return WithError(wxS("无法读取文件信息"), err);
    case ShredError::ReadFolder:
        // Storage-gone errors skip the holder lookup; any other read failure goes through Refused
        // as a folder.
        return StorageGone(err) ? WithError(wxS("存储设备已停止响应，未处理"), err)
                                : Refused(wxS("无法读取文件夹"), err, failure.detail, true);
    case ShredError::IsFolder:
        return wxS("是文件夹，不是文件，未处理");
    case ShredError::Replaced:
        return wxS("文件已被其他程序替换，现有的文件未处理");
    case ShredError::FolderReplaced:
        return wxS("文件夹在列出后被替换，未处理");
    case ShredError::Moved:
        // Zero detail means the entry moved after listing; otherwise detail is the count left
        // unconfirmed, e.g. detail 3 puts 3 into the sentence.
        return detail == 0 ? wxString(wxS("列出后已被其他程序移动或替换，那里现有的内容未处理"))
                           : wxString::Format(wxS("删除期间被其他程序移走，其中 %llu "
                                                  "个文件无法确认已删除"),
                                              detail);
    case ShredError::MovedDuringRun:
        return wxS("删除期间被其他程序移到这里，未删除；请再次删除");
    case ShredError::NotRegular:
        return wxS("不是普通文件（管道、套接字或设备），未处理");
    case ShredError::HardLinked:
        return wxString::Format(wxS("文件有 %llu 个硬链接，数据也属于其他名称，未处理"), detail);
    case ShredError::Open:
        return Refused(wxS("无法打开以覆写"), err, failure.detail, false);
    case ShredError::Write:
        return WithError(wxS("覆写失败"), err);
    case ShredError::Rename:
        return WithError(wxS("无法改名"), err);
    // Here and for Remove, detail is the number inside the temporary del.file.N.del name the file
    // was renamed to.
    case ShredError::SyncAfterRename:
        return WithError(
            wxString::Format(wxS("已改名为 del.file.%llu.del，但无法同步文件夹"), detail), err);
    case ShredError::Remove:
        return WithError(wxString::Format(wxS("已改名为 del.file.%llu.del，但无法删除"), detail),
                         err);
    case ShredError::SyncAfterRemove:
        return WithError(wxS("已删除，但无法同步文件夹"), err);
    case ShredError::Cancelled:
        return wxS("已取消");
    case ShredError::Changed:
        return wxS("覆写期间文件被其他程序改动，原内容可能仍在磁盘上，未改名；"
                   "请关闭正在使用它的程序后再试");
    case ShredError::Root:
        return wxS("不处理根文件夹");
    case ShredError::PseudoFiles:
        return wxS("是系统或固件的伪文件系统（proc、sysfs 等），未处理");
    case ShredError::MountPoint:
        return wxS("是另一个文件系统的挂载点，未进入；如需删除请单独列出");
    case ShredError::NoRoomForHoles:
        return wxString::Format(
            wxS("此文件系统无法识别稀疏文件的空洞，填满需要约 %llu MiB，可用空间不足，未处理"),
            detail);
    // Count marks the enumeration's size, not a failure; it is listed so -Wswitch stays quiet and
    // falls to the generic text.
    case ShredError::Count:
        break;
    }
    // Reached only for values outside the named kinds.
    return WithError(wxS("未知错误"), err); // not a kind the engine has
}

wxString DataSize(std::uint64_t bytes)
{
    // SI units with one decimal: 1,200,000,000 bytes gives "1.2 GB"; zero gives the "0 B" text.
    return wxFileName::GetHumanReadableSize(wxULongLong(bytes), wxS("0 B"), 1, wxSIZE_CONV_SI);
}

wxString SystemError(int err)
{
    switch (err) {
    case EPERM:
        return wxS("操作不被允许");
    case EACCES:
        return wxS("没有权限");
    case EROFS:
        return wxS("文件系统是只读的");
    case ENOSPC:
        return wxS("磁盘空间不足");
    case EDQUOT:
        return wxS("超出磁盘配额");
    case EFBIG:
        return wxS("文件过大");
    case EIO:
        return wxS("存储设备读写出错");
    case ENOTCONN:
        return wxS("与存储设备的连接已断开");
    case ECONNABORTED:
        return wxS("与存储设备的连接已中止");
    case ECONNRESET:
        return wxS("连接被服务器重置");
    case ECONNREFUSED:
        return wxS("服务器拒绝连接");
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return wxS("无法连接到服务器");
    case ETIMEDOUT:
        return wxS("等待存储设备超时");
    case ESTALE:
        return wxS("网络文件已失效");
    case ENODEV:
    case ENXIO:
        return wxS("设备不存在或已移除");
    case EBUSY:
        return wxS("设备或文件正被使用");
    case ETXTBSY:
        return wxS("文件正作为程序运行");
    case EMLINK:
        return wxS("链接过多");
    case ELOOP:
        return wxS("符号链接层数过多");
    case ENAMETOOLONG:
        return wxS("文件名过长");
    case ENOENT:
        return wxS("文件或文件夹不存在");
    case ENOTDIR:
        return wxS("路径中有一项不是文件夹");
    case EISDIR:
        return wxS("是文件夹");
    case ENOTEMPTY:
        return wxS("文件夹不是空的");
    case EEXIST:
        return wxS("文件已存在");
    case EXDEV:
        return wxS("不在同一个文件系统上");
    case EINVAL:
        return wxS("参数无效");
    case EOPNOTSUPP:
        return wxS("此文件系统不支持该操作");
    case ENOSYS:
        return wxS("系统不支持该操作");
    case EMFILE:
        return wxS("本程序打开的文件过多");
    case ENFILE:
        return wxS("系统打开的文件过多");
    case ENOMEM:
        return wxS("内存不足");
    case EAGAIN:
        return wxS("资源暂时不可用");
    case EINTR:
        return wxS("操作被中断");
    // ENOKEY and EUCLEAN are Linux errno values, as are several above.
    case ENOKEY:
        return wxS("加密文件夹已锁定");
    case EUCLEAN:
        return wxS("文件系统结构已损坏");
    default:
        // Anything unlisted shows strerror's text followed by the number in full-width brackets.
        return wxString::Format(kUnusualError, wxString::FromUTF8(std::strerror(err)), err);
    }
}

wxString Summary(const ShredResult& result, const std::string& listed)
{
    // No failures means no summary; Outcome calls this only for incomplete results.
    if (result.failures.empty()) {
        return wxString();
    }
    // A folder stopped part way: how much of it is left matters most.
    if (result.cancelled && result.listed > 1) {
        return wxString::Format(kCancelledLeft,
                                static_cast<unsigned long long>(result.listed - result.shredded));
    }
    const ShredFailure& first = result.failures.front();
    if (result.failures.size() == 1) {
        // The path is left out when the only failure is the listed path itself, so a single-file
        // row shows just the reason.
        return first.path == listed ? Reason(first)
                                    : PathText(first.path) + kSeparator + Reason(first);
    }
    // Several failures: their count, then the first failure's path and reason.
    return wxString::Format(kManyFailed, static_cast<unsigned long>(result.failures.size()),
                            PathText(first.path), Reason(first));
}

wxString Caveat(const ShredCaveat& caveat)
{
    const wxString fileSystem = wxString::FromUTF8(caveat.fileSystem.c_str());
    switch (caveat.kind) {
    case ShredCaveatKind::CopyOnWrite:
        return wxString::Format(wxS("已删除，但 %s 是写时复制文件系统，原内容可能仍可恢复"),
                                fileSystem);
    case ShredCaveatKind::LogStructured:
        return wxString::Format(wxS("已删除，但 %s 是日志结构文件系统，原内容可能仍可恢复"),
                                fileSystem);
    case ShredCaveatKind::JournalledData:
        return wxString::Format(wxS("已删除，但 %s 以数据日志方式挂载，原内容可能仍在日志中"),
                                fileSystem);
    case ShredCaveatKind::InlineData:
        return wxString::Format(
            wxS("已删除，但 %s 把这个小文件的内容存放在文件记录中，原内容可能仍在日志中"),
            fileSystem);
    case ShredCaveatKind::SharedData:
        return wxS("已删除，但文件的数据与其他文件共享，原内容仍在其他文件中");
    case ShredCaveatKind::Network:
        return wxString::Format(wxS("已删除，但 %s 是网络文件系统，服务器上可能仍有原内容"),
                                fileSystem);
    case ShredCaveatKind::LowerLayer:
        return wxString::Format(wxS("已删除，但原文件仍在 %s 的下层中"), fileSystem);
    case ShredCaveatKind::NamesKept:
        return wxS("已删除，但原文件名可能仍留在文件夹中");
    case ShredCaveatKind::LostFoundKept:
        return wxS("已删除；文件系统根目录的 lost+found 属于管理员、无法读取，未处理"
                   "（它由磁盘检查程序使用，不含您列出的文件）");
    case ShredCaveatKind::Count:
        break;
    }
    // Reached only for values outside the named kinds, where plain "deleted" is shown.
    return kDeleted; // not a kind the engine has
}

wxString Details(const ShredResult& result, std::size_t limit)
{
    // Failures come first, then caveats, and the limit counts both together: 5 failures, 3 caveats
    // and limit 6 give six lines and a line saying 2 more.
    wxArrayString lines;
    for (const ShredFailure& failure : result.failures) {
        lines.Add(PathText(failure.path) + kSeparator + Reason(failure));
    }
    for (const ShredCaveat& caveat : result.caveats) {
        lines.Add(Caveat(caveat));
    }
    wxString text;
    // With the default SIZE_MAX limit every line is shown and no trailing count is added.
    for (std::size_t i = 0; i < lines.size() && i < limit; ++i) {
        text += lines[i] + wxS("\n");
    }
    if (lines.size() > limit) {
        text +=
            wxString::Format(kMore, static_cast<unsigned long>(lines.size() - limit)) + wxS("\n");
    }
    return text;
}

wxString Account(const std::vector<ShredResult>& results, std::uint64_t folders)
{
    std::uint64_t bytes = 0;
    std::uint64_t shredded = 0;
    std::uint64_t failed = 0;
    std::uint64_t caveats = 0;
    bool cancelled = false;
    for (const ShredResult& result : results) {
        shredded += result.shredded;
        bytes += result.bytes;
        failed += result.failures.size();
        // A caveat counts once per row, however many it has, and only for complete rows; an
        // incomplete row with caveats counts only among the failures.
        caveats += result.Complete() && !result.caveats.empty() ? 1 : 0;
        cancelled = cancelled || result.cancelled;
    }
    // The first sentence always appears, even as "0 个文件" with "0 B".
    wxString text = wxString::Format(wxS("%llu 个文件已彻底删除，共 %s 数据。"),
                                     static_cast<unsigned long long>(shredded), DataSize(bytes));
    if (cancelled) {
        text += wxS("\n删除已取消，其余文件保持原样。");
    }
    if (failed > 0) {
        text += wxString::Format(wxS("\n%llu 个文件未能删除。"),
                                 static_cast<unsigned long long>(failed));
    }
    if (caveats > 0) {
        text += wxString::Format(wxS("\n%llu 项已删除但需留意。"),
                                 static_cast<unsigned long long>(caveats));
    }
    if (failed > 0 || caveats > 0) {
        // Added to the end of the last count sentence, not on a new line.
        text += wxS("详情见列表中红色或橙色的行。");
    }
    if (folders > 0) {
        text += wxString::Format(wxS("\n%llu 个文件夹已清空，仍然保留。"),
                                 static_cast<unsigned long long>(folders));
    }
    return text;
}

wxString Outcome(const ShredResult& result, const std::string& listed)
{
    // A failure outranks a caveat, and only the first caveat is shown.
    if (!result.Complete()) {
        return wxString(kFailed) + kSeparator + Summary(result, listed);
    }
    if (!result.caveats.empty()) {
        return Caveat(result.caveats.front());
    }
    return kDeleted;
}

} // namespace texts
