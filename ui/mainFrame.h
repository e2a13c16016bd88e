// The program's only frame: the list of paths waiting to be shredded and
// the column of controls beside it.
#ifndef VORN_UI_MAINFRAME_H
#define VORN_UI_MAINFRAME_H

#include "shred/ListedPath.h"
#include "shred/ShredResult.h"
#include "ui/MyTaskBarIcon.h"

#include <wx/frame.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class DeletionRun;
class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxNotificationMessage;
class wxCloseEvent;
class wxCommandEvent;
class FileListMenu;
class wxKeyEvent;
class wxListCtrl;
class wxHyperlinkCtrl;
class wxHyperlinkEvent;
class wxListEvent;
class wxMouseEvent;
class wxPanel;
class wxStaticText;

// Row states, stored as each row's item data.
enum RowState : long
{
    ROW_NOT_FOUND = 0,
    ROW_WAITING = 1,
    ROW_SHREDDED = 2,
    // Shredded on storage that may keep the old content: done, but kept in
    // the list with the reason.
    ROW_SHREDDED_CAVEAT = 3,
};

class mainFrame : public wxFrame
{
public:
    mainFrame(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize);
    ~mainFrame() override;

    // Appends exactly one row for a path as received (absolute or relative,
    // naming a file, a folder or nothing).
    void AddFile(const wxString& path);
    // Sizes the columns once, after the start-up rows are in.
    void FitColumns();
    // Whether a deletion run is going on: rows may then only be appended
    // (AddFile), since the run holds the indices of the rows it works on.
    bool IsRunning() const { return m_running; }
    // Shows, restores and raises the window: the way back to it from the
    // tray and from a later start.
    void BringBack();
    // Ends the program: the one way the Quit button and the tray's "退出"
    // take. During a run it first asks whether to stop; the run then stops
    // after the file being destroyed, and the program ends with it.
    void Quit();
    // Offers to clear the free space of the drive holding `path` (a folder,
    // or a file's folder): the way the tray, the list's rows and the end of
    // a run reach it. Says what it will do first; nothing starts unasked.
    void WipeFreeSpace(const wxString& path);
    // The tray icon moved to another notification area, or to none: the
    // window that it could bring back must stay reachable.
    void TrayAreaChanged(MyTaskBarIcon::Area area);
    // Puts the selected rows' full texts (path, outcome, survivors) on the
    // clipboard: Ctrl+C and the list's 复制.
    void CopySelectedRows();

    static const long ID_LISTCTRL_FILES;
    static const long ID_CHECKBOX1;
    static const long ID_BUTTON_DEL;
    static const long ID_BUTTON_CLEAR;
    static const long ID_BUTTON_QUIT;
    static const long ID_BUTTON1;
    static const long ID_PANEL_MAIN;
    static const long ID_STATICTEXT_ACCOUNT;
    static const long ID_HYPERLINK_WIPE;

private:
    void InitExtras();
    void RemoveTrayIcon();
    // Whether the user wants the run stopped and the program ended.
    bool AskToStop();
    // Sets a row's progress cell, colour and state from what the run did.
    void ShowOutcome(long row, const ShredResult& result);
    // Every row's outcome after a run, in the order `rows` lists them; the
    // rows destroyed go, and the drives touched are remembered for the offer.
    void ShowOutcomes(const std::vector<long>& rows, const std::vector<ShredResult>& results);
    // Waits for the run's listing (showing it when long) and asks the user;
    // `folders` is how many the listing found, to be emptied; `quit` is set
    // when the user ended the program from the listing's window. False when
    // nothing may be written.
    bool Confirmed(DeletionRun& run, std::uint64_t& folders, bool& quit);
    // The waiting rows, and what each listed.
    std::vector<long> WaitingRows(std::vector<ListedPath>& paths) const;
    // Lets the confirmed run go on and shows its progress when it lasts;
    // true when the user chose to end the program.
    bool Watch(DeletionRun& run);
    // The account of a run: in the window when the user sees it, else as a
    // desktop notification.
    void ShowAccount(const wxString& text);
    // A row's full text: its path and, where it has one, its outcome with
    // up to `limit` lines of what survived.
    wxString RowText(long row, std::size_t limit = SIZE_MAX) const;

    void OnClose(wxCloseEvent& event);
    void OnDeleteClick(wxCommandEvent& event);
    void OnClearClick(wxCommandEvent& event);
    void OnQuitClick(wxCommandEvent& event);
    void OnAboutClick(wxCommandEvent& event);
    void OnRowsMotion(wxMouseEvent& event);
    void OnRowsKeyDown(wxKeyEvent& event);
    void OnRowDeleted(wxListEvent& event);
    void OnWipeOffer(wxHyperlinkEvent& event);
    void OnRowActivated(wxListEvent& event);
    void OnCharHook(wxKeyEvent& event);

    wxPanel* m_panelMain;
    wxButton* m_buttonAbout;
    wxButton* m_buttonQuit;
    wxCheckBox* m_checkQuick;
    wxBoxSizer* m_sizerButtons;
    wxListCtrl* m_listFiles;
    wxButton* m_buttonClear;
    wxButton* m_buttonDelete;
    wxBoxSizer* m_sizerTop;
    // What each row listed, by row: the object it named when it was added.
    std::vector<ListedPath> m_listed;
    std::unique_ptr<FileListMenu> m_listMenu; // the list's context menu and keys
    MyTaskBarIcon* m_trayIcon = nullptr;
    wxHyperlinkCtrl* m_linkWipe;           // offers the run's drives a free-space wipe
    std::vector<wxString> m_touchedDrives; // a folder on each, for the offer
    wxStaticText* m_textAccount;           // the last run's account, below the list
    std::unique_ptr<wxNotificationMessage> m_notification; // the last one, while it shows
    MyTaskBarIcon::Area m_trayArea = MyTaskBarIcon::Area::None;
    bool m_running = false;
    // The last run's result for each row's path: what its row names.
    std::map<wxString, ShredResult> m_outcomes;
    bool m_quitting = false;      // Quit was asked for; a run must not hold it up
    bool m_wiping = false;        // a free-space dialog is open
    DeletionRun* m_run = nullptr; // the run destroying files, once the user said yes
    bool m_quitAfterRun = false;  // the run stops after its current file, then Quit

    wxDECLARE_EVENT_TABLE();
};

#endif // VORN_UI_MAINFRAME_H
