/*
 * A resizable dialog that shows a one-line heading above a read-only, unwrapped, multi-line text
 * of details, with a button that copies the whole text to the clipboard and a Close button. The
 * constructor builds the layout, sizes the window to fit and connects the copy button to
 * OnCopyClick. Close uses wxID_CANCEL, which the dialog handles by itself, so no handler is
 * connected for it.
 */
#include "ui/FailureList.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

const wxChar* const kTitle = wxS("未能彻底删除的文件");
const wxChar* const kCopy = wxS("复制全部(&C)");
const wxChar* const kClose = wxS("关闭");

} // namespace

// The ids are taken from wxNewId once, during static initialisation, and every instance of the
// dialog shares them.
const long FailureList::ID_STATICTEXT_HEADING = wxNewId();
const long FailureList::ID_TEXTCTRL_DETAILS = wxNewId();
const long FailureList::ID_BUTTON_COPY = wxNewId();

FailureList::FailureList(wxWindow* parent, const wxString& heading, const wxString& details)
    : wxDialog(parent, wxID_ANY, kTitle, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, wxS("id"))
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    // Cut in its middle, not wrapped: a wrap at the spaces of Chinese text
    // falls anywhere, and the list below says it all anyway.
    sizer->Add(new wxStaticText(this, ID_STATICTEXT_HEADING, heading, wxDefaultPosition,
                                wxSize(600, -1), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE,
                                wxS("ID_STATICTEXT_HEADING")),
               0, wxALL | wxEXPAND, 10);
    // Read-only text, not a list: any part of it can be selected and copied.
    m_details = new wxTextCtrl(this, ID_TEXTCTRL_DETAILS, details, wxDefaultPosition,
                               wxSize(600, 300), wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP,
                               wxDefaultValidator, wxS("ID_TEXTCTRL_DETAILS"));
    // Proportion 1 means that when the window is resized, only the details grow; the heading and
    // the buttons keep their height.
    sizer->Add(m_details, 1, wxLEFT | wxRIGHT | wxEXPAND, 10);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, ID_BUTTON_COPY, kCopy, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, wxS("ID_BUTTON_COPY")),
                 0, wxRIGHT, 8);
    // wxID_CANCEL lets the dialog's own handling close it, and Escape is routed to the same id.
    wxButton* close = new wxButton(this, wxID_CANCEL, kClose, wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, wxS("ID_BUTTON_CLOSE"));
    buttons->Add(close, 0);
    sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 10);
    // The window is fitted before it is centred, because CentreOnParent needs the final size to
    // place it.
    SetSizerAndFit(sizer);
    CentreOnParent();
    // Close is the default button. The focus starts in the details so that they can be scrolled
    // and selected from the keyboard.
    close->SetDefault();
    m_details->SetFocus();

    Connect(ID_BUTTON_COPY, wxEVT_COMMAND_BUTTON_CLICKED,
            wxCommandEventHandler(FailureList::OnCopyClick));
}

void FailureList::OnCopyClick(wxCommandEvent&)
{
    // If the clipboard cannot be opened, nothing is copied and nothing is reported. SetData takes
    // ownership of the data object, so the object is created with new and never freed here.
    if (wxTheClipboard->Open()) {
        wxTheClipboard->SetData(new wxTextDataObject(m_details->GetValue()));
        wxTheClipboard->Close();
    }
}
