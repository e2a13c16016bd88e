// The notification-area icon: where it goes, its menu and handlers in this
// process, and its place in a real tray (trayer, started by the test script).
#include "ui/MyTaskBarIcon.h"
#include "ui/mainFrame.h"

#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <memory>

namespace {

// Icons embedded in the tray host's panel, or -1 without a tray host.
int TrayIconCount()
{
    // Finds trayer's panel window in the root tree by its name and class. If several lines match,
    // the last one wins. The window id is the line's first word.
    wxArrayString lines;
    wxExecute(wxS("xwininfo -root -tree"), lines, wxEXEC_SYNC | wxEXEC_NODISABLE);
    wxString panel;
    for (const wxString& line : lines) {
        if (line.Contains(wxS("\"panel\": (\"panel\" \"trayer\")"))) {
            panel = line.Strip(wxString::leading).BeforeFirst(' ');
        }
    }
    if (panel.empty()) {
        return -1;
    }
    lines.clear();
    // The panel's own tree has a line such as "1 child:" or "2 children:", whose number is the
    // count of embedded icons. Returns 0 when no such line is found.
    wxExecute(wxS("xwininfo -tree -id ") + panel, lines, wxEXEC_SYNC | wxEXEC_NODISABLE);
    for (const wxString& line : lines) {
        long count = 0;
        if (line.Strip(wxString::leading).BeforeFirst(' ').ToLong(&count) &&
            (line.Contains(wxS(" child:")) || line.Contains(wxS(" children:")))) {
            return static_cast<int>(count);
        }
    }
    return 0;
}

} // namespace

// Walks all eight combinations of the three inputs. Unless the icon is wanted, nothing shows. With
// a host present, the item is used whether or not an XEmbed tray exists. XEmbed is chosen only
// when it is the sole place available.
TEST(MyTaskBarIcon, ChooseAreaForEveryCombination)
{
    using Area = MyTaskBarIcon::Area;
    struct Case
    {
        bool wanted;
        bool hostPresent;
        bool xembedAvailable;
        Area area;
    };
    for (const Case& c : {
             Case{false, false, false, Area::None}, Case{false, false, true, Area::None},
             Case{false, true, false, Area::None}, Case{false, true, true, Area::None},
             Case{true, false, false, Area::None}, Case{true, false, true, Area::XEmbed},
             Case{true, true, false, Area::Item}, Case{true, true, true, Area::Item}, // never both
         }) {
        // Both sides are cast to int so a failure can print the values.
        EXPECT_EQ(static_cast<int>(c.area), static_cast<int>(MyTaskBarIcon::ChooseArea(
                                                c.wanted, c.hostPresent, c.xembedAvailable)))
            << "wanted " << c.wanted << ", host " << c.hostPresent << ", XEmbed tray "
            << c.xembedAvailable;
    }
}

TEST(MyTaskBarIcon, TheMenuHasExactlyThreeItems)
{
    mainFrame* frame = new mainFrame(nullptr);
    MyTaskBarIcon icon(frame);
    std::unique_ptr<wxMenu> menu(icon.CreatePopupMenu());
    ASSERT_EQ(3u, menu->GetMenuItemCount());
    const wxMenuItemList& items = menu->GetMenuItems();
    // The menu order is 10001, 10003, 10002: the free-space item sits in the middle although its
    // id is the highest.
    EXPECT_EQ(10001, items[0]->GetId());
    EXPECT_EQ(wxString::FromUTF8("彻底删除工具"), items[0]->GetItemLabel());
    EXPECT_EQ(10003, items[1]->GetId());
    EXPECT_EQ(wxString::FromUTF8("擦除可用空间..."), items[1]->GetItemLabel());
    EXPECT_EQ(10002, items[2]->GetId());
    EXPECT_EQ(wxString::FromUTF8("退出"), items[2]->GetItemLabel());
    for (const wxMenuItem* item : items) {
        EXPECT_EQ(wxITEM_NORMAL, item->GetKind());
        EXPECT_FALSE(item->IsSeparator());
        EXPECT_EQ(wxString(), item->GetHelp());
    }
    // A fresh menu every time.
    std::unique_ptr<wxMenu> again(icon.CreatePopupMenu());
    // Two calls give two distinct menus, each owned by its own unique_ptr.
    EXPECT_NE(menu.get(), again.get());
    frame->Destroy();
    Settle(50);
}

TEST(MyTaskBarIcon, DoubleClickAndShowItemBringBackTheHiddenWindow)
{
    mainFrame* frame = new mainFrame(nullptr);
    frame->AddFile(wxS("/no/such/file"));
    MyTaskBarIcon icon(frame);
    auto* list = dynamic_cast<wxListCtrl*>(FindChild(frame, wxS("ID_LISTCTRL_FILES")));

    wxTaskBarIconEvent doubleClick(wxEVT_TASKBAR_LEFT_DCLICK, &icon);
    icon.ProcessEvent(doubleClick);
    EXPECT_TRUE(frame->IsShown());
    icon.ProcessEvent(doubleClick); // already shown: no change
    EXPECT_TRUE(frame->IsShown());

    frame->Close(); // the close box hides
    Settle();
    ASSERT_FALSE(frame->IsShown());
    wxCommandEvent show(wxEVT_MENU, MyTaskBarIcon::ID_MENU_SHOW);
    // Brought back by the show command, the frame still holds the row added before it was hidden.
    icon.ProcessEvent(show);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(1, list->GetItemCount());
    frame->Destroy();
    Settle(50);
}

TEST(MyTaskBarIcon, TheIconSitsInTheTrayAndGoesWithTheFrame)
{
    const int before = TrayIconCount();
    // Without a tray host the count is -1 and the test fails, since it needs a real tray.
    ASSERT_GE(before, 0) << "no tray host (trayer) on this display";
    mainFrame* frame = new mainFrame(nullptr);
    // Creating the frame alone puts one more icon into the panel.
    EXPECT_TRUE(WaitFor([&] { return TrayIconCount() == before + 1; }));
    // A close that cannot be refused destroys the frame and its icon with it.
    frame->Close(true);
    // Destroying the frame takes its icon out of the panel, back to the starting count.
    EXPECT_TRUE(WaitFor([&] { return TrayIconCount() == before; }));
}
