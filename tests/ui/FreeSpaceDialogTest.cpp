// "擦除可用空间": the dialog says what it will do, or why it cannot; it
// clears a real drive (an ext4 image that tests/ui/on-btrfs.sh mounts for
// this user), cancels, and says what it did; the tray reaches it.
#include "ui/FreeSpaceDialog.h"
#include "ui/MyTaskBarIcon.h"
#include "ui/mainFrame.h"

#include "tests/support/GuiTest.h"
#include "tests/support/SlowDisk.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf8.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include <cerrno>
#include <cstdlib>
#include <sys/statvfs.h>
#include <vector>

namespace {

// The dialog's text as one line: wrapping turns spaces into line breaks.
wxString Text(wxWindow* dialog)
{
    wxString text = FindChild(dialog, wxS("ID_STATICTEXT_TEXT"))->GetLabel();
    text.Replace(wxS("\n"), wxS(" "));
    return text;
}

// A hidden start button is how the dialog refuses to run on the chosen place.
bool StartShown(wxWindow* dialog)
{
    return FindChild(dialog, wxS("ID_BUTTON_START"))->IsShown();
}

// The cancel button reads 关闭 when nothing is left to cancel: before a start that cannot happen, or
// after a run has ended.
wxString CancelLabel(wxWindow* dialog)
{
    return FindChild(dialog, wxS("ID_BUTTON_CANCEL"))->GetLabel();
}

// Bytes an unprivileged user may still write: f_bavail blocks of f_frsize bytes each, so 1000
// blocks of 4096 give 4096000. Returns 0 when statvfs fails.
std::uint64_t FreeBytes(const std::string& path)
{
    struct statvfs st;
    return ::statvfs(path.c_str(), &st) == 0 ? st.f_bavail * st.f_frsize : 0;
}

// The chosen path of a folder chooser: GTK's SetPath only opens a folder in
// the chooser, and the choice is read from the widget when the user accepts.
struct ChosenPath : wxDirDialog
{
    // A derived class may name its base's protected m_path. The member pointer it yields then
    // works on any wxDirDialog, including the one the expectation is handed.
    static wxString wxDirDialogBase::*Member() { return &ChosenPath::m_path; }
};

// Picks `path` in the folder chooser.
class ExpectFolder : public wxExpectModalBase<wxDirDialog>
{
public:
    explicit ExpectFolder(const wxString& path) : m_path(path) {}

protected:
    int OnInvoked(wxDirDialog* dialog) const override
    {
        // Stores the path the caller reads back and accepts, without going through the GTK widget.
        dialog->*ChosenPath::Member() = m_path;
        return wxID_OK;
    }

private:
    wxString m_path;
};

// Reads what the free-space dialog says, and closes it without starting.
class ExpectPlan : public wxExpectModalBase<FreeSpaceDialog>
{
public:
    // Keeps a reference: the string must outlive the expectation, which fills it when the dialog
    // is shown.
    explicit ExpectPlan(wxString& text) : m_text(text) {}

protected:
    int OnInvoked(FreeSpaceDialog* dialog) const override
    {
        m_text = Text(dialog);
        // Cancel closes the dialog before any clearing starts.
        return wxID_CANCEL;
    }

private:
    wxString& m_text;
};

} // namespace

TEST(FreeSpaceDialog, WhereItCannotWorkItSaysWhyAndOffersNoStart)
{
    struct Case
    {
        const char* path;
        const char* says;
    };
    const char* cow = std::getenv("VORN_COW_DIR"); // set by tests/ui/on-btrfs.sh
    // Each row pairs a path with the reason the dialog must give: memory-backed, not a file
    // system, unreadable, and copy-on-write.
    const Case cases[] = {
        {"/dev/shm", "位于内存中：没有存储设备可擦除"},
        {"/proc/self", "不是存放文件的文件系统"},
        {"/no/such/folder", "无法读取 /no/such/folder"},
        {cow != nullptr ? cow : "", "是写时复制文件系统：快照和共享的块会保留旧数据"},
    };
    for (const Case& c : cases) {
        // Without VORN_COW_DIR the last row's path is empty, and that row is skipped.
        if (*c.path == '\0') {
            continue; // the btrfs row runs under on-btrfs.sh
        }
        SCOPED_TRACE(c.path);
        // The dialog is built but never shown; its text is read straight from its label.
        FreeSpaceDialog* dialog = new FreeSpaceDialog(nullptr, W(c.path));
        EXPECT_TRUE(Text(dialog).Contains(W(c.says))) << Text(dialog);
        EXPECT_FALSE(StartShown(dialog));
        EXPECT_EQ(W("关闭"), CancelLabel(dialog));
        dialog->Destroy();
    }
    // Lets the pending destruction of the dialogs run before anything else.
    Settle(50);
}

TEST(FreeSpaceDialog, WhatItClearedAndWhatItCouldNotReach)
{
    FreeSpaceDrive ntfs;
    ntfs.folder = "/media/stick";
    ntfs.fileSystem = "ntfs-3g";
    ntfs.names = FolderGrowth::FreeSpace;
    ntfs.namesInRecord = true;
    FreeSpaceDrive ssd;
    ssd.folder = "/home/me";
    ssd.fileSystem = "ext4";
    ssd.solidState = true;
    // Every outcome starts from 5000000000 bytes cleared, which the text shows as 5.0 GB. Each
    // case changes only what it tests.
    const auto outcome = [](auto change) {
        FreeSpaceOutcome o;
        o.cleared = 5000000000;
        change(o);
        return o;
    };
    struct Case
    {
        const char* name;
        // Refers to ntfs or ssd, both of which outlive the array.
        const FreeSpaceDrive& drive;
        FreeSpaceOutcome outcome;
        std::vector<const char*> says;
        std::vector<const char*> never;
    };
    // says lists phrases the text must hold, and never lists phrases it must not hold. A cancelled
    // run, for example, must not claim to have zeroed the space.
    const Case cases[] = {
        {"done, names and records",
         ntfs,
         outcome([](FreeSpaceOutcome& o) { o.records = 37; }),
         {"已用零覆盖 /media/stick 的可用空间（5.0 GB），并已全部释放。",
          "此文件夹中已删除文件的名称已被覆盖。",
          "ntfs-3g 文件夹自身的记录可能仍保留被删除文件的完整名称",
          "已占满 37 个空闲的 NTFS 文件记录。"},
         {"未能", "已取消"}},
        {"quota",
         ssd,
         outcome([](FreeSpaceOutcome& o) {
             o.quota = true;
             // 2000000000 bytes appear as 2.0 GB; in the next case, 1000000 bytes appear as 1.0
             // MB.
             o.notReached = 2000000000;
         }),
         {"已达到您的磁盘配额：还有 2.0 GB 可用空间未能擦除。", "闪存可能在别处保留旧数据的副本"},
         {"名称"}},
        {"root's reserve",
         ssd,
         outcome([](FreeSpaceOutcome& o) { o.notReached = 1000000; }),
         {"有 1.0 MB 可用空间未能写入（文件系统为自身或管理员保留）"},
         {"配额"}},
        {"cancelled",
         ntfs,
         outcome([](FreeSpaceOutcome& o) { o.cancelled = true; }),
         {"已取消：只覆盖了 5.0 GB，占用的空间已全部释放。"},
         {"已用零覆盖", "名称"}},
        {"names not filled, a leftover, no discard",
         ntfs,
         outcome([](FreeSpaceOutcome& o) {
             o.names.err = EACCES;
             o.leftovers = {"fill-3"};
             o.leftoverErr = EBUSY;
             o.discardErr = EPERM;
         }),
         {"未能覆盖此文件夹中全部已删除文件的名称", "未能删除填充文件 fill-3", "下次启动时会再删除",
          "未能让设备丢弃可用块"},
         {"已被覆盖"}},
        {"stopped",
         ssd,
         outcome([](FreeSpaceOutcome& o) { o.err = EIO; }),
         {"擦除中止：", "已覆盖 5.0 GB，占用的空间已释放。"},
         {"已用零覆盖"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // OutcomeText is called without a dialog, so only the wording is checked.
        const wxString text = FreeSpaceDialog::OutcomeText(c.drive, c.outcome);
        for (const char* part : c.says) {
            EXPECT_TRUE(text.Contains(W(part))) << part << "\n" << text;
        }
        for (const char* part : c.never) {
            EXPECT_FALSE(text.Contains(W(part))) << part << "\n" << text;
        }
    }
}

TEST(FreeSpaceDialog, TheTrayPicksTheDriveByAFolder)
{
    TempDir dir;
    mainFrame* frame = new mainFrame(nullptr);
    MyTaskBarIcon icon(frame);
    wxString plan;
    wxCommandEvent pick(wxEVT_MENU, MyTaskBarIcon::ID_MENU_FREE_SPACE);
    // Runs the menu command and expects first the folder chooser, answered with the scratch
    // folder. Next comes the plan dialog, whose text is copied before it is closed without
    // starting.
    wxTEST_DIALOG(icon.ProcessEvent(pick), ExpectFolder(W(dir.Path())), ExpectPlan(plan));
    // The plan names the chosen folder, warns that the drive may briefly look full, and estimates
    // the time.
    EXPECT_TRUE(plan.Contains(W("将擦除 ") + W(dir.Path()) + W(" 所在驱动器的可用空间"))) << plan;
    EXPECT_TRUE(plan.Contains(W("其他程序可能会短暂地看到该驱动器已满"))) << plan;
    EXPECT_TRUE(plan.Contains(W("预计用时：约 "))) << plan;
    frame->Destroy();
    Settle(50);
}

// Run by tests/ui/on-btrfs.sh, which also mounts an ext4 image for this user.
TEST(FreeSpaceDialog, ClearsTheDriveCancelsAndSaysWhatItDid)
{
    const char* drive = std::getenv("VORN_FREE_DIR");
    // Without the mounted image there is nothing to clear, so the test fails rather than passing
    // silently.
    ASSERT_NE(nullptr, drive) << "run through tests/ui/on-btrfs.sh: it mounts the ext4 image";
    WriteFile(std::string(drive) + "/kept.txt", "kept");
    const std::uint64_t before = FreeBytes(drive);
    // At least 4 MiB (4 << 20 bytes) must be free, so the fill writes a measurable amount.
    ASSERT_GT(before, 4u << 20);

    FreeSpaceDialog* dialog = new FreeSpaceDialog(nullptr, W(drive));
    dialog->Show();
    EXPECT_TRUE(Text(dialog).Contains(W("文件系统：ext4"))) << Text(dialog);
    // A user cannot write what ext4 keeps for root, and is told its size.
    EXPECT_TRUE(Text(dialog).Contains(W("文件系统为管理员保留的 "))) << Text(dialog);
    ASSERT_TRUE(StartShown(dialog));
    ASSERT_TRUE(ClickButton(dialog, wxS("ID_BUTTON_START")));
    // The cancel button turning into 关闭 marks the end of the run.
    ASSERT_TRUE(WaitFor([&] { return CancelLabel(dialog) == W("关闭"); }, 30000));
    EXPECT_TRUE(Text(dialog).Contains(W("已用零覆盖 ") + W(drive))) << Text(dialog);
    EXPECT_TRUE(Text(dialog).Contains(W("可用空间未能写入"))) << "root's reserve: " << Text(dialog);
    // Free space back to at least its starting value shows the fill files are gone again; the file
    // written beforehand must stay intact.
    EXPECT_GE(FreeBytes(drive), before) << "the fill was not released";
    EXPECT_EQ("kept", ReadFile(std::string(drive) + "/kept.txt"));
    dialog->Destroy();

    // Cancelled on a slow disk: the fill goes at once, and the dialog says
    // how much it wrote.
    SetSlowWrites(200);
    dialog = new FreeSpaceDialog(nullptr, W(drive));
    dialog->Show();
    ASSERT_TRUE(ClickButton(dialog, wxS("ID_BUTTON_START")));
    auto* gauge = dynamic_cast<wxGauge*>(FindChild(dialog, wxS("ID_GAUGE")));
    // Cancels only after the gauge has moved, so some fill exists that must then be released.
    ASSERT_TRUE(WaitFor([&] { return gauge->GetValue() > 0; }, 30000));
    ASSERT_TRUE(ClickButton(dialog, wxS("ID_BUTTON_CANCEL")));
    // The button greys out at once, while the run winds down.
    EXPECT_FALSE(FindChild(dialog, wxS("ID_BUTTON_CANCEL"))->IsEnabled());
    ASSERT_TRUE(WaitFor([&] { return CancelLabel(dialog) == W("关闭"); }, 10000));
    SetSlowWrites(0);
    EXPECT_TRUE(Text(dialog).Contains(W("已取消：只覆盖了 "))) << Text(dialog);
    // The fill of a cancelled run is removed as well.
    EXPECT_GE(FreeBytes(drive), before) << "a cancelled fill stays";
    dialog->Destroy();
    Settle(50);
}
