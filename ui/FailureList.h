// Everything that survived a row's run, each file with its reason, in text
// the user can select and copy.
#ifndef VORN_UI_FAILURELIST_H
#define VORN_UI_FAILURELIST_H

#include <wx/dialog.h>

class wxCommandEvent;
class wxTextCtrl;

class FailureList : public wxDialog
{
public:
    // `heading`: the row's path and outcome; `details`: a line per survivor.
    FailureList(wxWindow* parent, const wxString& heading, const wxString& details);

    static const long ID_STATICTEXT_HEADING;
    static const long ID_TEXTCTRL_DETAILS;
    static const long ID_BUTTON_COPY;

private:
    void OnCopyClick(wxCommandEvent& event);

    wxTextCtrl* m_details;
};

#endif // VORN_UI_FAILURELIST_H
