// The main window: its controls, the file list and its buttons, driven
// through real events.
#include "ui/mainFrame.h"
#include "ui/ColourContrast.h"

#include "tests/support/GuiTest.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf8.h"
#include "vorn/Version.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/dnd.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The frame is created but not shown. Tests that need real input call ShowAndFocus first; the
// others drive the frame through its methods and buttons directly.
class MainFrameTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_frame = new mainFrame(nullptr, wxID_ANY, wxDefaultPosition, wxDefaultSize);
        m_list = dynamic_cast<wxListCtrl*>(FindChild(m_frame, wxS("ID_LISTCTRL_FILES")));
        ASSERT_NE(nullptr, m_list);
    }
    // m_frame is null when a test has already destroyed the frame itself.
    void TearDown() override
    {
        if (m_frame != nullptr) {
            m_frame->Destroy();
            Settle(50);
        }
    }

    wxString Cell(long row, int column) const { return m_list->GetItemText(row, column); }
    // Each row's state, one of the ROW_ values, is kept as the list item's data.
    long State(long row) const { return static_cast<long>(m_list->GetItemData(row)); }
    // The selected rows, as the rows themselves say (the generic list's
    // count of them can lag behind).
    std::vector<long> Selected() const
    {
        std::vector<long> rows;
        for (long row = 0; row < m_list->GetItemCount(); ++row) {
            if (m_list->GetItemState(row, wxLIST_STATE_SELECTED) != 0) {
                rows.push_back(row);
            }
        }
        return rows;
    }
    // Fails the test if ClickButton reports that no button with that name was clicked.
    void Click(const wxString& name) { ASSERT_TRUE(ClickButton(m_frame, name)); }
    // Simulated keys go to whichever window has focus, so the frame must be active and the list
    // focused before any key is sent.
    void ShowAndFocus()
    {
        m_frame->Show(true);
        m_frame->Raise();
        ASSERT_TRUE(WaitFor([&] { return m_frame->IsActive(); }));
        m_list->SetFocus();
        Settle();
    }

    // Ctrl+C on the rows, and what it put on the clipboard.
    static wxString CopiedByCtrlC()
    {
        // If the clipboard cannot be opened, the empty data object's text is returned.
        wxUIActionSimulator().Char('c', wxMOD_CONTROL);
        Settle();
        wxTextDataObject copied;
        if (wxTheClipboard->Open()) {
            wxTheClipboard->GetData(copied);
            wxTheClipboard->Close();
        }
        return copied.GetText();
    }

    // The tool tip shown with the pointer over a row.
    wxString HoverTip(long row)
    {
        wxRect rect;
        m_list->GetItemRect(row, rect);
        // Points 5 pixels in and 3 down from the row's corner. The rectangle is in client
        // coordinates, so it is converted to screen coordinates for the simulator.
        wxUIActionSimulator().MouseMove(m_list->ClientToScreen(rect.GetPosition() + wxSize(5, 3)));
        wxWindow* rows = m_list->GetTargetWindow();
        // Waits up to one second for a tip different from the last one read, because the tip
        // changes only after the hover is processed. A second hover that should give the same tip
        // waits out the full second and then returns it.
        WaitFor([&] { return rows->GetToolTipText() != m_tip; }, 1000);
        m_tip = rows->GetToolTipText();
        return m_tip;
    }

    mainFrame* m_frame = nullptr;
    wxListCtrl* m_list = nullptr;
    wxString m_tip;
};

} // namespace

TEST_F(MainFrameTest, ControlsTextsAndLayout)
{
    EXPECT_EQ(W("Zemfi彻底删除工具 - " VORN_VERSION), m_frame->GetTitle());
    EXPECT_EQ(wxS("id"), m_frame->GetName());
    // The frame starts at a 523 by 314 client area and stays hidden until shown.
    EXPECT_EQ(wxSize(523, 314), m_frame->GetClientSize());
    EXPECT_FALSE(m_frame->IsShown());

    struct Expected
    {
        const char* name;
        const char* label;
        const char* tip;
    };
    for (const Expected& e :
         {Expected{"ID_CHECKBOX1", "快速删除",
                   "快速删除只对文件擦写一次，适合不是非常需要保密的文件"},
          Expected{"ID_BUTTON_DEL", "彻底删除(&D)", ""},
          Expected{"ID_BUTTON_CLEAR", "清空列表(&C)", "清空列表内容，不会删除文件"},
          Expected{"ID_BUTTON_QUIT", "退出(&Q)", ""}, Expected{"ID_BUTTON1", "关于...", ""}}) {
        SCOPED_TRACE(e.name);
        wxWindow* control = FindChild(m_frame, e.name);
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(W(e.label), control->GetLabel());
        EXPECT_EQ(W(e.tip), control->GetToolTipText());
        // Every button and the check box are children of the main panel.
        EXPECT_EQ(FindChild(m_frame, wxS("ID_PANEL_MAIN")), control->GetParent());
    }
    EXPECT_EQ(W("从文件夹拖入文件以备彻底删除"), m_list->GetToolTipText());
    EXPECT_FALSE(dynamic_cast<wxCheckBox*>(FindChild(m_frame, wxS("ID_CHECKBOX1")))->GetValue());
    EXPECT_EQ(mainFrame::ID_BUTTON_DEL, FindChild(m_frame, wxS("ID_BUTTON_DEL"))->GetId());

    ASSERT_EQ(3, m_list->GetColumnCount());
    const char* headings[] = {"文件名称", "文件位置", "进度"};
    for (int i = 0; i < 3; ++i) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT);
        ASSERT_TRUE(m_list->GetColumn(i, column));
        EXPECT_EQ(W(headings[i]), column.GetText());
        EXPECT_EQ(wxLIST_FORMAT_LEFT, column.GetAlign());
    }
    EXPECT_NE(nullptr, m_frame->GetDropTarget());

    // Enlarging the window widens only the list; the About button stays at
    // the bottom of the right-hand column.
    m_frame->Show(true);
    Settle();
    wxWindow* about = FindChild(m_frame, wxS("ID_BUTTON1"));
    wxWindow* quit = FindChild(m_frame, wxS("ID_BUTTON_QUIT"));
    const int listWidth = m_list->GetSize().x;
    const int aboutWidth = about->GetSize().x;
    m_frame->SetClientSize(wxSize(800, 500));
    ASSERT_TRUE(WaitFor([&] { return m_list->GetSize().x > listWidth; }));
    Settle();
    // The list takes the whole extra width, 800 - 523 = 277 pixels, while the buttons keep their
    // width. About moves down to the bottom and Quit stays near the top.
    EXPECT_EQ(listWidth + 800 - 523, m_list->GetSize().x);
    EXPECT_EQ(aboutWidth, about->GetSize().x);
    EXPECT_GT(about->GetPosition().y, 400);
    EXPECT_LT(quit->GetPosition().y, 200);
}

TEST_F(MainFrameTest, AddFileListsWhatItFindsAndMarksWhatItDoesNot)
{
    TempDir dir;
    MakeDir(dir / "sub");
    WriteFile(dir / "sub/file.txt", "x");
    WriteFile(dir / "中文 名称.txt", "x");
    WriteFile(dir / "-h", "x");
    ASSERT_EQ(0, ::mkfifo((dir / "pipe").c_str(), 0600));
    char previous[4096];
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof previous));
    // Relative paths given to AddFile are resolved against the current directory, so the working
    // directory is moved into sub for the calls below and moved back afterwards.
    ASSERT_EQ(0, ::chdir((dir / "sub").c_str()));
    const std::string root = dir.Path();

    m_frame->AddFile(W(root + "/sub/file.txt"));
    // ../sub/./file.txt resolves to the same absolute path as the row before it, and both rows are
    // kept. The same path added a third time also gets its own row.
    m_frame->AddFile(wxS("../sub/./file.txt"));
    m_frame->AddFile(W(root + "/sub/missing.txt"));
    // An empty path still makes a row, with an empty name, marked not found.
    m_frame->AddFile(wxString());
    // A folder given with a trailing slash is listed without the slash and with an empty name.
    m_frame->AddFile(W(root + "/sub/"));
    m_frame->AddFile(W(root + "/sub/file.txt"));
    m_frame->AddFile(wxS("../-h"));
    m_frame->AddFile(wxS("/definitely/not/here"));
    m_frame->AddFile(W(root + "/中文 名称.txt"));
    // A FIFO exists but is marked not found, like a missing path.
    m_frame->AddFile(W(root + "/pipe"));
    ASSERT_EQ(0, ::chdir(previous));

    struct Row
    {
        std::string name;
        std::string location; // empty: not found
    };
    // The name column holds the last path component, even for a path that is not found, as "here"
    // shows. The location column holds the normalised absolute path, or the not-found text.
    const std::vector<Row> rows = {
        {"file.txt", root + "/sub/file.txt"},
        {"file.txt", root + "/sub/file.txt"},
        {"missing.txt", ""},
        {"", ""},
        {"", root + "/sub"},
        {"file.txt", root + "/sub/file.txt"},
        {"-h", root + "/-h"},
        {"here", ""},
        {"中文 名称.txt", root + "/中文 名称.txt"},
        {"pipe", ""},
    };
    ASSERT_EQ(static_cast<int>(rows.size()), m_list->GetItemCount());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const long row = static_cast<long>(i);
        EXPECT_EQ(W(rows[i].name), Cell(row, 0));
        EXPECT_EQ(wxString(), Cell(row, 2));
        if (rows[i].location.empty()) {
            EXPECT_EQ(W("没有发现这个文件"), Cell(row, 1));
            EXPECT_EQ(ROW_NOT_FOUND, State(row));
            EXPECT_EQ(wxColour(wxS("red")), m_list->GetItemTextColour(row));
        } else {
            EXPECT_EQ(W(rows[i].location), Cell(row, 1));
            EXPECT_EQ(ROW_WAITING, State(row));
            EXPECT_NE(wxColour(wxS("red")), m_list->GetItemTextColour(row));
        }
    }
}

TEST_F(MainFrameTest, FitColumnsSizesToHeaderOrWidestName)
{
    // On an empty list, column 0 is sized to its heading; the other two columns are fixed at 180
    // and 60.
    m_frame->FitColumns();
    const int headerWidth = m_list->GetColumnWidth(0);
    EXPECT_GT(headerWidth, 0);
    EXPECT_EQ(180, m_list->GetColumnWidth(1));
    EXPECT_EQ(60, m_list->GetColumnWidth(2));

    // The path does not exist, yet its long name still widens column 0, to more than twice the
    // heading width.
    m_frame->AddFile(W("/no/" + std::string(80, 'w') + ".txt"));
    m_frame->FitColumns();
    EXPECT_GT(m_list->GetColumnWidth(0), headerWidth * 2);
    EXPECT_EQ(180, m_list->GetColumnWidth(1));
    EXPECT_EQ(60, m_list->GetColumnWidth(2));
}

TEST_F(MainFrameTest, ClearEmptiesTheListAndTouchesNoFile)
{
    TempDir dir;
    WriteFile(dir / "kept", "kept");
    Click(wxS("ID_BUTTON_CLEAR")); // an empty list: nothing happens
    EXPECT_EQ(0, m_list->GetItemCount());

    m_frame->AddFile(W(dir / "kept"));
    m_frame->AddFile(W(dir / "missing"));
    m_frame->AddFile(W(dir.Path()));
    // Only one row is selected, but Clear still removes all three rows.
    m_list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Click(wxS("ID_BUTTON_CLEAR"));
    EXPECT_EQ(0, m_list->GetItemCount());
    EXPECT_EQ("kept", ReadFile(dir / "kept"));
}

TEST_F(MainFrameTest, DroppedFilesBecomeRows)
{
    TempDir dir;
    WriteFile(dir / "a", "a");
    m_frame->AddFile(wxS("/first"));
    wxArrayString dropped;
    dropped.Add(W(dir / "a"));
    dropped.Add(W(dir / "a"));
    dropped.Add(W(dir / "gone"));
    auto* target = static_cast<wxFileDropTarget*>(m_frame->GetDropTarget());
    // OnDropFiles is called directly, without a drag. The dropped paths are added in order after
    // the existing row, duplicates included, and the missing one is marked not found.
    EXPECT_TRUE(target->OnDropFiles(0, 0, dropped));
    ASSERT_EQ(4, m_list->GetItemCount());
    EXPECT_EQ(W(dir / "a"), Cell(1, 1));
    EXPECT_EQ(W(dir / "a"), Cell(2, 1));
    EXPECT_EQ(ROW_NOT_FOUND, State(3));
}

TEST_F(MainFrameTest, TheCloseBoxHidesAndKeepsEverything)
{
    TempDir dir;
    WriteFile(dir / "f", "f");
    m_frame->AddFile(W(dir / "f"));
    m_frame->AddFile(W(dir / "missing"));
    auto* quick = dynamic_cast<wxCheckBox*>(FindChild(m_frame, wxS("ID_CHECKBOX1")));
    quick->SetValue(true);
    m_frame->FitColumns();
    const int width0 = m_list->GetColumnWidth(0);
    m_frame->Show(true);
    Settle();

    // The close is vetoed, so Close returns false. The frame is hidden, not destroyed, and keeps
    // its rows, the quick check box and its column widths.
    EXPECT_FALSE(m_frame->Close(false)); // refused: the frame only hides
    Settle();
    EXPECT_FALSE(m_frame->IsShown());
    EXPECT_FALSE(m_frame->IsBeingDeleted());

    m_frame->Show(true);
    Settle();
    ASSERT_EQ(2, m_list->GetItemCount());
    EXPECT_EQ(W(dir / "f"), Cell(0, 1));
    EXPECT_EQ(ROW_NOT_FOUND, State(1));
    EXPECT_TRUE(quick->GetValue());
    EXPECT_EQ(width0, m_list->GetColumnWidth(0));
    EXPECT_EQ("f", ReadFile(dir / "f"));
}

TEST_F(MainFrameTest, TheWindowStaysReachableWhereverTheIconIs)
{
    using Area = MyTaskBarIcon::Area;
    // With a tray item or an XEmbed icon the close box hides the frame. With no tray area the
    // frame stays shown, so it cannot become unreachable.
    for (const Area area : {Area::Item, Area::XEmbed, Area::None}) {
        SCOPED_TRACE(static_cast<int>(area));
        m_frame->TrayAreaChanged(area);
        m_frame->Show(true);
        Settle();
        EXPECT_FALSE(m_frame->Close(false));
        Settle();
        // Hidden where the icon can bring it back; else minimised, still shown.
        EXPECT_EQ(area == Area::None, m_frame->IsShown());
        // When the tray area goes away, a hidden frame is shown again. Restore then returns it to
        // its normal state for the next pass.
        m_frame->TrayAreaChanged(Area::None); // the notification area goes away
        EXPECT_TRUE(m_frame->IsShown());
        m_frame->Restore();
    }
}

TEST_F(MainFrameTest, AForcedCloseDestroysTheFrame)
{
    bool destroyed = false;
    m_frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        destroyed |= event.GetEventObject() == m_frame;
        event.Skip();
    });
    // A forced close cannot be vetoed, unlike the close box. m_frame is cleared afterwards so
    // TearDown does not destroy it a second time.
    m_frame->Close(true);
    ASSERT_TRUE(WaitFor([&] { return destroyed; }));
    m_frame = nullptr;
}

TEST_F(MainFrameTest, AccessKeysPressTheirButtons)
{
    TempDir dir;
    WriteFile(dir / "target", "secret");
    ShowAndFocus();
    wxUIActionSimulator sim;

    m_frame->AddFile(W(dir / "missing"));
    ASSERT_TRUE(sim.Char('c', wxMOD_ALT));
    EXPECT_TRUE(WaitFor([&] { return m_list->GetItemCount() == 0; })) << "Alt+C";

    m_frame->AddFile(W(dir / "target"));
    // ConfirmAnswer answers the question that follows with the question's own Alt+D. Without it,
    // the delete would wait on the question.
    ConfirmAnswer answer(ConfirmAnswer::Way::AltD); // the question after it, by its own Alt+D
    ASSERT_TRUE(sim.Char('d', wxMOD_ALT));
    EXPECT_TRUE(WaitFor([&] { return m_list->GetItemCount() == 0 && !Exists(dir / "target"); }))
        << "Alt+D";

    // Alt+Q ends the program; here only that it reaches the Quit button.
    int quitClicks = 0;
    FindChild(m_frame, wxS("ID_BUTTON_QUIT"))->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        ++quitClicks; // not skipped: the program must not end inside the test
    });
    ASSERT_TRUE(sim.Char('q', wxMOD_ALT));
    EXPECT_TRUE(WaitFor([&] { return quitClicks == 1; })) << "Alt+Q";
    // The About button has no access key.
    int aboutClicks = 0;
    FindChild(m_frame, wxS("ID_BUTTON1"))->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        ++aboutClicks;
    });
    ASSERT_TRUE(sim.Char('a', wxMOD_ALT));
    Settle(200);
    // Alt+A should do nothing; the settle gives any stray click time to arrive before the count is
    // checked.
    EXPECT_EQ(0, aboutClicks);
}

TEST_F(MainFrameTest, DeleteShredsWaitingRowsAndKeepsMissingAndFailedOnes)
{
    // ui_tests runs as an unprivileged user (run-as-user.sh), so a
    // read-only file really cannot be opened for writing.
    TempDir dir;
    WriteFile(dir / "file.txt", "file");
    MakeDir(dir / "folder");
    MakeDir(dir / "folder/sub");
    WriteFile(dir / "folder/sub/.deep", "deep");
    WriteFile(dir / "readonly.txt", "protected");
    ::chmod((dir / "readonly.txt").c_str(), 0444);
    WriteFile(dir / "vanishes", "v");

    // Deleting with an empty list must succeed and change nothing.
    ASSERT_TRUE(ClickDelete(m_frame)); // an empty list: nothing happens
    m_frame->AddFile(W(dir / "file.txt"));
    m_frame->AddFile(W(dir / "missing.txt"));
    m_frame->AddFile(W(dir / "folder"));
    m_frame->AddFile(W(dir / "readonly.txt"));
    m_frame->AddFile(W(dir / "vanishes"));
    m_frame->AddFile(W(dir / "file.txt"));
    ::unlink((dir / "vanishes").c_str());

    ASSERT_TRUE(ClickDelete(m_frame));
    // Only two rows remain. Shredded rows, the duplicate of file.txt and the row whose file
    // vanished are all removed, while the missing row and the failed row stay.
    ASSERT_EQ(2, m_list->GetItemCount());
    EXPECT_EQ(W("missing.txt"), Cell(0, 0));
    EXPECT_EQ(W("没有发现这个文件"), Cell(0, 1));
    EXPECT_EQ(wxString(), Cell(0, 2));
    EXPECT_EQ(ROW_NOT_FOUND, State(0));

    EXPECT_EQ(W(dir / "readonly.txt"), Cell(1, 1));
    EXPECT_EQ(W("删除失败：无法打开以覆写：没有权限"), Cell(1, 2));
    // The failed row stays waiting, with its reason in red, so the next run tries it again.
    EXPECT_EQ(ROW_WAITING, State(1));
    EXPECT_EQ(wxColour(wxS("red")), m_list->GetItemTextColour(1));
    // The whole reason, cut off in its column, is the row's tool tip; the
    // list keeps its own elsewhere. Ctrl+C copies it.
    ShowAndFocus();
    EXPECT_EQ(W(dir / "readonly.txt") + W("\n删除失败：无法打开以覆写：没有权限"), HoverTip(1));
    EXPECT_EQ(W("从文件夹拖入文件以备彻底删除"), HoverTip(0));
    m_list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_EQ(W(dir / "readonly.txt") + W("\n删除失败：无法打开以覆写：没有权限\n"),
              CopiedByCtrlC());

    EXPECT_FALSE(Exists(dir / "file.txt"));
    // The listed folder and its subfolder are kept and only emptied: sub remains and its file is
    // gone.
    EXPECT_EQ(std::vector<std::string>{"sub"}, ListNames(dir / "folder"));
    EXPECT_TRUE(ListNames(dir / "folder/sub").empty());
    EXPECT_EQ("protected", ReadFile(dir / "readonly.txt"));

    // The failed row is tried again by the next run, and goes once it works.
    ::chmod((dir / "readonly.txt").c_str(), 0644);
    auto* quick = dynamic_cast<wxCheckBox*>(FindChild(m_frame, wxS("ID_CHECKBOX1")));
    quick->SetValue(true);
    // The row's file is now writable, so this run shreds it in quick mode. The not-found row is
    // left untouched and the check box keeps its value.
    ASSERT_TRUE(ClickDelete(m_frame));
    EXPECT_EQ(1, m_list->GetItemCount());
    EXPECT_FALSE(Exists(dir / "readonly.txt"));
    EXPECT_TRUE(quick->GetValue());
}

// Opens the list's context menu with Shift+F10, picks its item `item` (from
// the top) and, in the chooser titled `title` if one is given, selects every
// entry of the folder it opens in with Ctrl+A and takes them with Return.
// From another process: the menu and the chooser hold this one in their
// own loops.
void PickByKeys(int item, const char* title = nullptr)
{
    // Arguments in order: this process's id, the number of Down presses, a non-empty marker only
    // when a title is given, and the title. The title sits inside a single-quoted grep pattern, so
    // it must hold no single quote. Each wait polls 100 times at 0.1 s, at most about ten seconds.
    const wxString script = wxString::Format(
        "pid=%ld\n"
        "xdotool key --clearmodifiers shift+F10\n"
        "for i in $(seq 100); do\n"
        "  for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do\n"
        "    xprop -id $w _NET_WM_WINDOW_TYPE | grep -q POPUP_MENU && break 2\n"
        "  done; sleep 0.1\n"
        "done\n"
        "sleep 0.2\n"
        "for i in $(seq %d); do xdotool key Down; sleep 0.1; done\n"
        "xdotool key Return\n"
        "[ -n '%s' ] || exit 0\n"
        "for i in $(seq 100); do wmctrl -l | grep -q ' %s$' && break; sleep 0.1; done\n"
        "sleep 2.5\n" // the chooser lists the folder in the background
        "xdotool key ctrl+a; sleep 0.3; xdotool key Return\n",
        static_cast<long>(::getpid()), item, title != nullptr ? "chooser" : "",
        wxString::FromUTF8(title != nullptr ? title : ""));
    // The script runs on its own while this process goes on into the menu's loop.
    RunProgram({wxS("/bin/sh"), wxS("-c"), script}, wxEXEC_ASYNC);
}

TEST_F(MainFrameTest, TheListWorksFromTheKeyboard)
{
    TempDir dir;
    MakeDir(dir / "files");
    WriteFile(dir / "files/a.txt", "a");
    WriteFile(dir / "files/b.txt", "b");
    MakeDir(dir / "folders");
    MakeDir(dir / "folders/one");
    MakeDir(dir / "folders/two");
    m_frame->AddFile(W(dir / "files/a.txt"));
    ShowAndFocus();
    const long focus = wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED;

    // A chooser opens in the folder of the focused row; several entries at once.
    m_list->SetItemState(0, focus, focus);
    // The first menu item opens the file chooser in the folder of the focused row, a.txt's. Ctrl+A
    // picks both files there, and both are added after the existing row, making 3.
    PickByKeys(1, "添加文件");
    // The long timeout covers the script's own waits: up to ten seconds for each window plus the
    // fixed pauses.
    ASSERT_TRUE(WaitFor([&] { return m_list->GetItemCount() == 3; }, 30000)) << "添加文件…";
    m_frame->AddFile(W(dir / "folders/one"));
    m_list->SetItemState(3, focus, focus);
    // The second item opens the folder chooser in folders, the focused row's parent, and both
    // subfolders are added, making 6.
    PickByKeys(2, "添加文件夹");
    ASSERT_TRUE(WaitFor([&] { return m_list->GetItemCount() == 6; }, 30000)) << "添加文件夹…";
    const std::vector<std::string> added = {"files/a.txt", "files/a.txt", "files/b.txt",
                                            "folders/one", "folders/one", "folders/two"};
    for (long row = 0; row < 6; ++row) {
        EXPECT_EQ(W(dir / added[row]), Cell(row, 1));
        EXPECT_EQ(ROW_WAITING, State(row));
    }

    // 复制 copies what Ctrl+C copies.
    m_list->SetItemState(0, 0, focus);
    m_list->SetItemState(3, 0, focus);
    m_list->SetItemState(2, focus, focus);
    // The fifth item copies the selected row, b.txt in row 2. The clipboard is polled because the
    // copy happens after the script's keystrokes.
    PickByKeys(5);
    wxTextDataObject copied;
    EXPECT_TRUE(WaitFor([&] {
        wxTheClipboard->Open();
        wxTheClipboard->GetData(copied);
        wxTheClipboard->Close();
        return copied.GetText() == W(dir / "files/b.txt") + wxS("\n");
    })) << "复制: "
        << copied.GetText();

    // Delete removes the selected rows, and the row that moves up takes the
    // selection; Ctrl+A selects every row. No file is touched.
    wxUIActionSimulator sim;
    m_list->SetFocus();
    for (long row = 0; row < 6; ++row) {
        // Rows 1 and 4 are selected, a.txt's duplicate and folders/one's duplicate. After Delete,
        // four rows remain and b.txt, having moved up into row 1, takes the selection.
        m_list->SetItemState(row, row == 1 || row == 4 ? focus : 0, focus);
    }
    ASSERT_TRUE(sim.Char(WXK_DELETE));
    ASSERT_TRUE(WaitFor([&] { return m_list->GetItemCount() == 4; }));
    EXPECT_EQ(W(dir / "files/b.txt"), Cell(1, 1));
    EXPECT_EQ(W(dir / "folders/two"), Cell(3, 1));
    EXPECT_EQ(std::vector<long>{1}, Selected());
    // The second Delete removes b.txt; folders/one moves up into row 1 and is selected in turn.
    ASSERT_TRUE(sim.Char(WXK_DELETE));
    ASSERT_TRUE(WaitFor([&] { return m_list->GetItemCount() == 3; }));
    EXPECT_EQ(W(dir / "folders/one"), Cell(1, 1));
    EXPECT_EQ(std::vector<long>{1}, Selected());
    ASSERT_TRUE(sim.Char('a', wxMOD_CONTROL));
    EXPECT_TRUE(WaitFor([&] { return Selected() == std::vector<long>{0, 1, 2}; })) << "Ctrl+A";
    ASSERT_TRUE(sim.Char(WXK_DELETE));
    EXPECT_TRUE(WaitFor([&] { return m_list->GetItemCount() == 0; }));
    // Removing rows never touches the files or folders on disk.
    EXPECT_EQ("a", ReadFile(dir / "files/a.txt"));
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), ListNames(dir / "folders"));
}

// Run by tests/ui/on-btrfs.sh, which mounts a btrfs image for this user.
TEST_F(MainFrameTest, CopyOnWriteRowStaysWithItsReason)
{
    // The folder comes from the environment; without it the test stops at once.
    const char* cow = std::getenv("VORN_COW_DIR");
    ASSERT_NE(nullptr, cow) << "run through tests/ui/on-btrfs.sh: it mounts the btrfs";
    const std::string file = std::string(cow) + "/secret.txt";
    WriteFile(file, "secret");
    m_frame->AddFile(W(file));
    ASSERT_TRUE(ClickDelete(m_frame));

    EXPECT_FALSE(Exists(file)) << "the file is still shredded";
    // The file is gone, but the row stays with the caveat as its reason, in state
    // ROW_SHREDDED_CAVEAT.
    ASSERT_EQ(1, m_list->GetItemCount()) << "but its row is no success to hide";
    EXPECT_EQ(W("已删除，但 btrfs 是写时复制文件系统，原内容可能仍可恢复"), Cell(0, 2));
    EXPECT_EQ(ROW_SHREDDED_CAVEAT, State(0));
    ShowAndFocus();
    EXPECT_EQ(W(file) + W("\n已删除，但 btrfs 是写时复制文件系统，原内容可能仍可恢复"),
              HoverTip(0));
    const wxColour colour = m_list->GetItemTextColour(0);
    EXPECT_NE(wxColour(wxS("red")), colour);
    // The caveat colour must read on both a white and a black background, whatever the theme, and
    // must not be the failure red.
    EXPECT_GE(ContrastRatio(colour, *wxWHITE), 4.5);
    EXPECT_GE(ContrastRatio(colour, *wxBLACK), 4.5);

    // Done: the next run leaves it as it is, and Clear removes it.
    ASSERT_TRUE(ClickDelete(m_frame));
    ASSERT_EQ(1, m_list->GetItemCount());
    EXPECT_EQ(ROW_SHREDDED_CAVEAT, State(0));
    Click(wxS("ID_BUTTON_CLEAR"));
    EXPECT_EQ(0, m_list->GetItemCount());
}

TEST_F(MainFrameTest, DeleteAsksFirstAndOnlyAYesDestroys)
{
    TempDir dir;
    ShowAndFocus();
    using Way = ConfirmAnswer::Way;
    struct Case
    {
        Way way;
        bool destroys;
    };
    // Escape and the close box both decline, and only Alt+D confirms. Exactly one question is
    // asked each time.
    for (const Case& c :
         {Case{Way::Escape, false}, Case{Way::CloseBox, false}, Case{Way::AltD, true}}) {
        SCOPED_TRACE(static_cast<int>(c.way));
        WriteFile(dir / "secret", "secret");
        m_frame->AddFile(W(dir / "secret"));
        ConfirmAnswer answer(c.way);
        ASSERT_TRUE(ClickButton(m_frame, wxS("ID_BUTTON_DEL")));
        EXPECT_EQ(1, answer.asked);
        EXPECT_EQ(c.destroys, !Exists(dir / "secret"));
        // The account, in the window the user is looking at.
        wxWindow* account = FindChild(m_frame, wxS("ID_STATICTEXT_ACCOUNT"));
        ASSERT_NE(nullptr, account);
        // The summary and the offer to wipe free space appear only after a run that destroyed
        // something.
        EXPECT_EQ(c.destroys, account->IsShown());
        // With the offer to clear the drive's free space of earlier versions.
        wxWindow* offer = FindChild(m_frame, wxS("ID_HYPERLINK_WIPE"));
        ASSERT_NE(nullptr, offer);
        EXPECT_EQ(c.destroys, offer->IsShown());
        if (c.destroys) {
            // One file of 6 bytes, the length of "secret".
            EXPECT_EQ(W("1 个文件已彻底删除，共 6 B 数据。"), account->GetLabel());
        }
        if (!c.destroys) {
            EXPECT_EQ("secret", ReadFile(dir / "secret"));
            ASSERT_EQ(1, m_list->GetItemCount());
            EXPECT_EQ(ROW_WAITING, State(0));
            EXPECT_EQ(wxString(), Cell(0, 2));
        }
        // Clear between passes, so each pass starts with one fresh row for the file just
        // rewritten.
        ASSERT_TRUE(ClickButton(m_frame, wxS("ID_BUTTON_CLEAR")));
    }
}

TEST_F(MainFrameTest, TheQuestionNamesWhatTheListingFound)
{
    TempDir dir;
    MakeDir(dir / "folder");
    MakeDir(dir / "folder/sub");
    struct Tree
    {
        std::vector<std::pair<std::string, std::size_t>> files; // and their sizes
        std::vector<std::string> listed;
        const char* first;   // the question's first line
        const char* folders; // its line of folders that stay, if any
    };
    // In the first tree a missing entry adds no item, so two listed paths count as 1. Sizes
    // 1000+2000+0 = 3000 bytes show as 3.0 KB, and 500+700+300 = 1500 as 1.5 KB. Listing folder
    // empties folder and folder/sub, which makes 2 folders, while listing folder/sub alone makes
    // 1.
    const std::vector<Tree> trees = {
        {{{"one", 3}},
         {"one", "missing"},
         "将彻底删除 1 个文件，共 3 B 数据，来自列表中的 1 项。",
         ""},
        {{{"folder/a", 1000}, {"folder/sub/b", 2000}, {"folder/sub/c", 0}},
         {"folder"},
         "将彻底删除 3 个文件，共 3.0 KB 数据，来自列表中的 1 项。",
         "2 个文件夹会被清空，文件夹本身保留。"},
        {{{"x", 500}, {"y", 700}, {"folder/sub/z", 300}},
         {"x", "y", "folder/sub"},
         "将彻底删除 3 个文件，共 1.5 KB 数据，来自列表中的 3 项。",
         "1 个文件夹会被清空，文件夹本身保留。"},
    };
    for (const Tree& tree : trees) {
        SCOPED_TRACE(tree.first);
        for (const auto& [name, size] : tree.files) {
            WriteFile(dir / name, std::string(size, 'd'));
        }
        for (const std::string& name : tree.listed) {
            m_frame->AddFile(W(dir / name));
        }
        ConfirmAnswer answer;
        ASSERT_TRUE(ClickButton(m_frame, wxS("ID_BUTTON_DEL")));
        ASSERT_EQ(1, answer.asked);
        const wxArrayString lines = wxSplit(answer.message, '\n', '\0');
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(W(tree.first), lines[0]);
        // The second line starts with the location label and an absolute path, and ends with a
        // closing parenthesis.
        EXPECT_TRUE(lines[1].StartsWith(W("位置：/")) && lines[1].EndsWith(wxS(")"))) << lines[1];
        const wxString folders = W(tree.folders);
        // The folders line appears only when the tree has folders to empty, and the question
        // always ends with a blank line and the final warning.
        EXPECT_EQ(!folders.empty(), answer.message.Contains(W("个文件夹会被清空")));
        EXPECT_TRUE(answer.message.Contains(folders));
        EXPECT_TRUE(answer.message.EndsWith(W("\n\n删除后无法恢复。")));
        // The default answer confirms, so every file of the tree is gone afterwards.
        for (const auto& file : tree.files) {
            EXPECT_FALSE(Exists(dir / file.first));
        }
        ASSERT_TRUE(ClickButton(m_frame, wxS("ID_BUTTON_CLEAR")));
    }
}

TEST_F(MainFrameTest, EverySurvivorOfAFolderIsNamed)
{
    // Three kinds of failure an unprivileged user meets (ui_tests runs as
    // one): files it may not write, a pipe, a folder it may not read; more
    // of them than a tool tip names.
    TempDir dir;
    MakeDir(dir / "folder");
    for (int i = 0; i < 6; ++i) {
        const std::string file = dir / ("folder/readonly" + std::to_string(i));
        WriteFile(file, "r");
        ::chmod(file.c_str(), 0444);
    }
    ASSERT_EQ(0, ::mkfifo((dir / "folder/pipe").c_str(), 0600));
    MakeDir(dir / "folder/locked");
    WriteFile(dir / "folder/locked/inside", "i");
    ::chmod((dir / "folder/locked").c_str(), 0);
    WriteFile(dir / "folder/goes", "g");
    m_frame->AddFile(W(dir / "folder"));
    ASSERT_TRUE(ClickDelete(m_frame));
    ::chmod((dir / "folder/locked").c_str(), 0700);

    EXPECT_FALSE(Exists(dir / "folder/goes"));
    ASSERT_EQ(1, m_list->GetItemCount());
    // Six read-only files, the pipe and the locked folder make 8 failures; goes is shredded.
    EXPECT_TRUE(Cell(0, 2).StartsWith(W("删除失败：8 个文件未能删除；"))) << Cell(0, 2);
    const wxString readonly = W(dir / "folder/readonly0") + W("：无法打开以覆写：没有权限");
    const wxString pipe =
        W(dir / "folder/pipe") + W("：不是普通文件（管道、套接字或设备），未处理");
    const wxString locked = W(dir / "folder/locked") + W("：无法读取文件夹：没有权限");

    // The tool tip: the path, the cell, the first five, and how many more.
    ShowAndFocus();
    const wxArrayString tip = wxSplit(HoverTip(0), '\n', '\0');
    // Eight lines: the folder's path, the cell's text, five failures, and a line saying the other
    // 3 of the 8 are not shown.
    ASSERT_EQ(8u, tip.size());
    EXPECT_EQ(W(dir / "folder"), tip[0]);
    EXPECT_EQ(W("还有 3 项未列出，双击或按回车查看全部"), tip[7]);

    // Enter on the row opens the window that lists every one of them.
    struct Opened : wxModalDialogHook
    {
        Opened() { Register(); }
        ~Opened() override { Unregister(); }
        // Returning a value other than wxID_NONE keeps the dialog from being shown, and ShowModal
        // returns that value. The details are read here without running a modal loop.
        int Enter(wxDialog* dialog) override
        {
            if (wxWindow* details = FindChild(dialog, wxS("ID_TEXTCTRL_DETAILS"))) {
                text = static_cast<wxTextCtrl*>(details)->GetValue();
            }
            return wxID_CANCEL;
        }
        void Exit(wxDialog*) override {}
        wxString text;
    } opened;
    m_list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_list->SetFocus();
    Settle();
    wxUIActionSimulator().Char(WXK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return !opened.text.empty(); }, 2000)) << "Enter opened nothing";
    // The details text ends with a newline. Cutting at the last one leaves exactly one line for
    // each of the 8 failures.
    const wxArrayString lines = wxSplit(opened.text.BeforeLast('\n'), '\n', '\0');
    EXPECT_EQ(8u, lines.size());
    for (const wxString& expected : {readonly, pipe, locked}) {
        EXPECT_NE(wxNOT_FOUND, lines.Index(expected)) << expected;
    }

    // Ctrl+C copies them all too.
    const wxString copied = CopiedByCtrlC();
    // What Ctrl+C copies ends with the same full list the details window shows.
    EXPECT_TRUE(copied.EndsWith(opened.text)) << copied;
}
