/*
 * Builds the modal question asked before a deletion run writes anything. Message turns a listing's
 * file count, data size, path count, drives and folder count into the question's text. The
 * constructor places that text beside a warning icon, above a confirm button and a cancel button.
 * Keys reach OnCharHook before the focused button does, so Alt plus the confirm label's marked
 * letter presses confirm through PressAccessKey. Every other key, Escape included, goes on to the
 * dialog.
 */
#include "ui/ConfirmDialog.h"

#include "shred/PathEncoding.h"
#include "ui/AccessKey.h"
#include "ui/ResultTexts.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace {

const wxChar* const kTitle = wxS("确认彻底删除");
// The arguments fill in this order: the file count, the formatted data size, then the number of
// listed paths.
const wxChar* const kWhat = wxS("将彻底删除 %llu 个文件，共 %s 数据，来自列表中的 %llu 项。");
const wxChar* const kWhere = wxS("位置：%s");
const wxChar* const kDriveSeparator = wxS("、");
const wxChar* const kFolders = wxS("%llu 个文件夹会被清空，文件夹本身保留。");
const wxChar* const kFinal = wxS("删除后无法恢复。");
const wxChar* const kConfirm = wxS("彻底删除(&D)");
const wxChar* const kCancel = wxS("取消");
constexpr int kWrapWidth = 420;

} // namespace

const long ConfirmDialog::ID_STATICTEXT_MESSAGE = wxNewId();
const long ConfirmDialog::ID_BUTTON_CONFIRM = wxNewId();

wxString ConfirmDialog::Message(const DeletionRun::Listing& listing)
{
    wxString text = wxString::Format(kWhat, static_cast<unsigned long long>(listing.entries),
                                     texts::DataSize(listing.bytes),
                                     static_cast<unsigned long long>(listing.paths));
    if (!listing.drives.empty()) {
        wxString drives;
        for (const std::string& drive : listing.drives) {
            // The separator goes only between names, so two drives give "A、B" and a single drive
            // has no separator.
            drives += (drives.empty() ? wxString() : wxString(kDriveSeparator)) + PathText(drive);
        }
        text += wxS("\n") + wxString::Format(kWhere, drives);
    }
    if (listing.folders > 0) {
        text += wxS("\n") +
                wxString::Format(kFolders, static_cast<unsigned long long>(listing.folders));
    }
    // The final warning always closes the text after a blank line, whether or not the drive and
    // folder lines came before it.
    return text + wxS("\n\n") + kFinal;
}

ConfirmDialog::ConfirmDialog(wxWindow* parent, const DeletionRun::Listing& listing)
    : wxDialog(parent, wxID_ANY, kTitle, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               wxS("id"))
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(new wxStaticBitmap(this, wxID_ANY,
                                 wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX)),
              0, wxRIGHT, 12);
    wxStaticText* message =
        new wxStaticText(this, ID_STATICTEXT_MESSAGE, Message(listing), wxDefaultPosition,
                         wxDefaultSize, 0, wxS("ID_STATICTEXT_MESSAGE"));
    // The text must be wrapped before SetSizerAndFit below, so the dialog's fitted width follows
    // kWrapWidth rather than one long line.
    message->Wrap(kWrapWidth);
    body->Add(message, 1, wxEXPAND);
    sizer->Add(body, 1, wxALL | wxEXPAND, 12);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton* confirm =
        new wxButton(this, ID_BUTTON_CONFIRM, kConfirm, wxDefaultPosition, wxDefaultSize, 0,
                     wxDefaultValidator, wxS("ID_BUTTON_CONFIRM"));
    buttons->Add(confirm, 0, wxRIGHT, 8);
    wxButton* cancel = new wxButton(this, wxID_CANCEL, kCancel, wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, wxS("ID_BUTTON_CANCEL"));
    buttons->Add(cancel, 0);
    sizer->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_RIGHT, 12);
    SetSizerAndFit(sizer);
    CentreOnParent();

    // Only Alt+D or a click destroys: Enter, pressed out of habit, cancels.
    SetAffirmativeId(ID_BUTTON_CONFIRM);
    // Escape gives wxID_CANCEL, which ShowModal's caller reads as a no like any id other than
    // ID_BUTTON_CONFIRM.
    SetEscapeId(wxID_CANCEL);
    cancel->SetDefault();
    cancel->SetFocus();

    // The char hook sees keys before the focused cancel button. Because of that, Alt+D is pressed
    // at once by PressAccessKey rather than by the platform's delayed press.
    Connect(wxEVT_CHAR_HOOK, wxKeyEventHandler(ConfirmDialog::OnCharHook));
}

void ConfirmDialog::OnCharHook(wxKeyEvent& event)
{
    // A key that is taken stops here, so the dialog never also acts on it.
    if (!PressAccessKey(this, event)) {
        event.Skip(); // Escape, among others, as any dialog takes it
    }
}
