// "擦除可用空间": clears the free space of the drive holding a folder. It
// first says what it will do there (or why it cannot), then shows the
// wipe's progress with a cancel button, then what it cleared.
#ifndef VORN_UI_FREESPACEDIALOG_H
#define VORN_UI_FREESPACEDIALOG_H

#include "shred/FreeSpaceWipe.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <memory>

class FreeSpaceRun;
class wxButton;
class wxCheckBox;
class wxCloseEvent;
class wxCommandEvent;
class wxGauge;
class wxStaticText;

class FreeSpaceDialog : public wxDialog
{
public:
    // Examines the drive holding `path` (a folder, or a file's folder).
    FreeSpaceDialog(wxWindow* parent, const wxString& path);
    ~FreeSpaceDialog() override;

    // What a wipe will do on `drive`, or why it cannot.
    static wxString PlanText(const FreeSpaceDrive& drive);
    // What a wipe on `drive` did.
    static wxString OutcomeText(const FreeSpaceDrive& drive, const FreeSpaceOutcome& outcome);

    static const long ID_STATICTEXT_TEXT;
    static const long ID_CHECKBOX_DISCARD;
    static const long ID_GAUGE;
    static const long ID_BUTTON_START;
    static const long ID_BUTTON_CANCEL;

private:
    void OnStartClick(wxCommandEvent& event);
    void OnCancelClick(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnClose(wxCloseEvent& event);
    void SetText(const wxString& text);

    FreeSpaceDrive m_drive;
    std::unique_ptr<FreeSpaceRun> m_run;
    wxTimer m_timer;
    wxStaticText* m_text;
    wxCheckBox* m_checkDiscard;
    wxGauge* m_gauge;
    wxButton* m_buttonStart;
    wxButton* m_buttonCancel;
};

#endif // VORN_UI_FREESPACEDIALOG_H
