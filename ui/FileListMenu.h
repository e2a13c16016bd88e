// The file list's context menu and keys, so that the list works without a
// mouse: add files or folders through the toolkit's chooser, remove rows,
// select all and copy. The menu opens on a right click, the Menu key and
// Shift+F10; Delete removes the selected rows and Ctrl+A selects every row.
#ifndef VORN_UI_FILELISTMENU_H
#define VORN_UI_FILELISTMENU_H

#include <wx/event.h>
#include <wx/string.h>

class mainFrame;
class wxContextMenuEvent;
class wxKeyEvent;
class wxListCtrl;
class wxMenu;

class FileListMenu : public wxEvtHandler
{
public:
    // Serves `list`, whose rows belong to `frame`; both outlive this.
    FileListMenu(mainFrame* frame, wxListCtrl* list);
    ~FileListMenu() override;

    static const long ID_MENU_ADD_FILES;
    static const long ID_MENU_ADD_FOLDERS;
    static const long ID_MENU_REMOVE;
    static const long ID_MENU_SELECT_ALL;
    static const long ID_MENU_COPY;
    static const long ID_MENU_WIPE_FREE_SPACE;

    // The menu as it is about to open, its items enabled for the list as it
    // is; the caller owns it.
    wxMenu* BuildMenu() const;

    // The actions behind the items and keys.
    void AddFiles();
    void AddFolders();
    void RemoveSelected();
    void SelectAll();
    // The path itself when it is a folder that exists, else its nearest
    // existing folder; empty when none is left.
    static wxString NearestFolder(const wxString& path);

private:
    void OnContextMenu(wxContextMenuEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    bool HasSelection() const;
    // Where a chooser opens: the folder of the focused row's path (or of
    // the last listed one), else the home folder.
    wxString StartFolder() const;
    // The nearest existing folder of the focused (or first selected) row's
    // path; empty for a row of nothing.
    wxString RowFolder() const;

    mainFrame* m_frame;
    wxListCtrl* m_list;
};

#endif // VORN_UI_FILELISTMENU_H
