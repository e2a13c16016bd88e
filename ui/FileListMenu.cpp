#include "ui/FileListMenu.h"

#include "ui/Texts.h"
#include "ui/mainFrame.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <memory>

namespace {

const wxChar* const kAddFiles = wxS("添加文件…");
const wxChar* const kAddFolders = wxS("添加文件夹…");
const wxChar* const kRemove = wxS("从列表中移除");
const wxChar* const kSelectAll = wxS("全选");
const wxChar* const kCopy = wxS("复制");
const wxChar* const kWipeFreeSpace = wxS("擦除可用空间…");
// The choosers' titles: what the item that opened them says.
const wxChar* const kAddFilesTitle = wxS("添加文件");
const wxChar* const kAddFoldersTitle = wxS("添加文件夹");

// Shows a chooser (of files or of folders) and lists what the user took.
template <class Chooser> void ListChosen(mainFrame* frame, Chooser& chooser)
{
    if (chooser.ShowModal() != wxID_OK) {
        return;
    }
    wxArrayString paths;
    chooser.GetPaths(paths);
    for (const wxString& path : paths) {
        frame->AddFile(path);
    }
}

} // namespace

const long FileListMenu::ID_MENU_ADD_FILES = wxNewId();
const long FileListMenu::ID_MENU_ADD_FOLDERS = wxNewId();
const long FileListMenu::ID_MENU_REMOVE = wxNewId();
const long FileListMenu::ID_MENU_SELECT_ALL = wxNewId();
const long FileListMenu::ID_MENU_COPY = wxNewId();
const long FileListMenu::ID_MENU_WIPE_FREE_SPACE = wxNewId();

FileListMenu::FileListMenu(mainFrame* frame, wxListCtrl* list) : m_frame(frame), m_list(list)
{
    // The toolkit turns a right click, the Menu key and Shift+F10 on the
    // rows into this event, which reaches the list from its rows' window.
    m_list->Bind(wxEVT_CONTEXT_MENU, &FileListMenu::OnContextMenu, this);
    // Keys go to the rows' own window, which has the focus.
    m_list->GetTargetWindow()->Bind(wxEVT_KEY_DOWN, &FileListMenu::OnKeyDown, this);
}

FileListMenu::~FileListMenu() = default;

bool FileListMenu::HasSelection() const
{
    // Not GetSelectedItemCount: the generic list's count can lag behind
    // the rows' own states after a deletion.
    return m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) >= 0;
}

wxMenu* FileListMenu::BuildMenu() const
{
    // Nothing may change the rows under a run; adding is allowed then, as
    // from a later start, but a chooser is no use behind the progress window.
    const bool idle = !m_frame->IsRunning();
    wxMenu* menu = new wxMenu;
    menu->Append(ID_MENU_ADD_FILES, texts::Tr(kAddFiles))->Enable(idle);
    menu->Append(ID_MENU_ADD_FOLDERS, texts::Tr(kAddFolders))->Enable(idle);
    menu->AppendSeparator();
    menu->Append(ID_MENU_REMOVE, texts::Tr(kRemove) + wxS("\tDelete"))
        ->Enable(idle && HasSelection());
    menu->Append(ID_MENU_SELECT_ALL, texts::Tr(kSelectAll) + wxS("\tCtrl+A"))
        ->Enable(m_list->GetItemCount() > 0);
    menu->Append(ID_MENU_COPY, texts::Tr(kCopy) + wxS("\tCtrl+C"))->Enable(HasSelection());
    // Earlier versions of what the rows held live in the free space of
    // their drive: the focused row's is offered.
    menu->AppendSeparator();
    menu->Append(ID_MENU_WIPE_FREE_SPACE, texts::Tr(kWipeFreeSpace))
        ->Enable(idle && !RowFolder().empty());
    return menu;
}

void FileListMenu::OnContextMenu(wxContextMenuEvent& event)
{
    // From the keyboard there is no pointer position: the menu opens at the
    // focused row, or at the top of the list.
    wxPoint at = event.GetPosition();
    if (at == wxDefaultPosition) {
        wxRect rect;
        const long focused = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
        at = focused >= 0 && m_list->GetItemRect(focused, rect) ? rect.GetBottomLeft()
                                                                : wxPoint(0, 0);
    } else {
        at = m_list->ScreenToClient(at);
    }
    const std::unique_ptr<wxMenu> menu(BuildMenu());
    const int chosen = m_list->GetPopupMenuSelectionFromUser(*menu, at);
    if (chosen == ID_MENU_ADD_FILES) {
        AddFiles();
    } else if (chosen == ID_MENU_ADD_FOLDERS) {
        AddFolders();
    } else if (chosen == ID_MENU_REMOVE) {
        RemoveSelected();
    } else if (chosen == ID_MENU_SELECT_ALL) {
        SelectAll();
    } else if (chosen == ID_MENU_WIPE_FREE_SPACE) {
        m_frame->WipeFreeSpace(RowFolder());
    } else if (chosen == ID_MENU_COPY) {
        m_frame->CopySelectedRows(); // as Ctrl+C does
    }
}

void FileListMenu::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && modifiers == wxMOD_NONE) {
        RemoveSelected();
    } else if (key == 'A' && modifiers == wxMOD_CONTROL) {
        SelectAll();
    } else {
        event.Skip();
    }
}

wxString FileListMenu::RowFolder() const
{
    long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (row < 0) {
        row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    }
    if (row < 0 || m_list->GetItemData(row) == ROW_NOT_FOUND) {
        return wxString();
    }
    return NearestFolder(m_list->GetItemText(row, 1));
}

wxString FileListMenu::NearestFolder(const wxString& path)
{
    // A destroyed file's row names what is gone: its nearest folder that
    // is still there lies on the same drive.
    wxString folder = path;
    while (!folder.empty() && !wxDirExists(folder)) {
        const wxString up = wxPathOnly(folder);
        folder = up == folder ? wxString() : up;
    }
    return folder;
}

wxString FileListMenu::StartFolder() const
{
    long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (row < 0) {
        row = m_list->GetItemCount() - 1;
    }
    for (; row >= 0; --row) {
        if (m_list->GetItemData(row) != ROW_NOT_FOUND) {
            return wxPathOnly(m_list->GetItemText(row, 1));
        }
    }
    return wxGetHomeDir();
}

void FileListMenu::AddFiles()
{
    if (m_frame->IsRunning()) {
        return;
    }
    wxFileDialog dialog(m_frame, texts::Tr(kAddFilesTitle), StartFolder(), wxString(),
                        wxFileSelectorDefaultWildcardStr,
                        wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    ListChosen(m_frame, dialog);
}

void FileListMenu::AddFolders()
{
    if (m_frame->IsRunning()) {
        return;
    }
    wxDirDialog dialog(m_frame, texts::Tr(kAddFoldersTitle), StartFolder(),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST | wxDD_MULTIPLE);
    ListChosen(m_frame, dialog);
}

void FileListMenu::RemoveSelected()
{
    // The run holds the indices of its rows.
    if (m_frame->IsRunning()) {
        return;
    }
    long first = -1;
    for (long row = m_list->GetItemCount() - 1; row >= 0; --row) {
        if (m_list->GetItemState(row, wxLIST_STATE_SELECTED) != 0) {
            m_list->DeleteItem(row);
            first = row;
        }
    }
    // The row that moved up takes the selection, so that Delete goes on.
    const long count = m_list->GetItemCount();
    if (first >= 0 && count > 0) {
        const long next = first < count ? first : count - 1;
        m_list->SetItemState(next, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        m_list->EnsureVisible(next);
    }
}

void FileListMenu::SelectAll()
{
    for (long row = 0; row < m_list->GetItemCount(); ++row) {
        m_list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
}
