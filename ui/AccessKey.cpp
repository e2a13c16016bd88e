/*
 * Presses a button from an Alt+letter key without going through the platform's own handling.
 * PressAccessKey accepts only Alt with a plain ASCII letter and uppercases it. ButtonFor then
 * searches the window tree depth first, and the first matching button receives a button command
 * event sent straight to its handler.
 */
#include "ui/AccessKey.h"

#include <wx/button.h>
#include <wx/event.h>
#include <wx/window.h>

#include <cctype>

namespace {

wxButton* ButtonFor(wxWindow* parent, int key)
{
    for (wxWindow* child : parent->GetChildren()) {
        // A skipped child's whole subtree is skipped too, because the recursion below is never
        // reached, so buttons inside other top-level windows or hidden panels never match.
        if (child->IsTopLevel() || !child->IsShown()) {
            continue;
        }
        auto* button = dynamic_cast<wxButton*>(child);
        if (button != nullptr && button->IsEnabled()) {
            const wxString label = button->GetLabel();
            // Only the first '&' in a label counts. Its next character is uppercased to meet the
            // key, which the caller has already uppercased.
            const size_t amp = label.find('&');
            if (amp != wxString::npos && amp + 1 < label.size() &&
                std::toupper(static_cast<int>(label[amp + 1].GetValue())) == key) {
                return button;
            }
        }
        if (wxButton* found = ButtonFor(child, key)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

bool PressAccessKey(wxWindow* top, const wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (event.GetModifiers() != wxMOD_ALT || key > 0x7F || !std::isalpha(key)) {
        return false;
    }
    wxButton* button = ButtonFor(top, std::toupper(key));
    if (button == nullptr) {
        return false;
    }
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    return true;
}
