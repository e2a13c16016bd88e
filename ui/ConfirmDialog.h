// The question before a deletion run's first write: what the listing found,
// and that it cannot be undone.
#ifndef VORN_UI_CONFIRMDIALOG_H
#define VORN_UI_CONFIRMDIALOG_H

#include "run/DeletionRun.h"

#include <wx/dialog.h>

class wxKeyEvent;

class ConfirmDialog : public wxDialog
{
public:
    // ShowModal returns ID_BUTTON_CONFIRM for a yes; anything else is a no.
    ConfirmDialog(wxWindow* parent, const DeletionRun::Listing& listing);

    // The question's text for what a listing found.
    static wxString Message(const DeletionRun::Listing& listing);

    static const long ID_STATICTEXT_MESSAGE;
    static const long ID_BUTTON_CONFIRM;

private:
    void OnCharHook(wxKeyEvent& event);
};

#endif // VORN_UI_CONFIRMDIALOG_H
