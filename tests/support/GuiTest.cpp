/*
 * Drives wxWidgets windows from inside a test. WaitFor and Settle run the event loop with Yield in
 * 10 ms steps, and FindChild and ClickButton reach controls by window name and send them real
 * command events. While a ConfirmAnswer lives, it sees every modal dialog and answers only the
 * delete confirmation. ClickDelete combines a click with that answer, RunProgram starts child
 * processes, and InstallTestHandlers keeps asserts and log output out of dialogs.
 */
#include "tests/support/GuiTest.h"

#include "tests/support/AssertHandler.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

// Checks `done` once more after the timeout, so a condition that became true during the last sleep
// still counts.
bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    wxStopWatch clock;
    while (!done()) {
        if (clock.Time() > timeoutMs) {
            return done();
        }
        // Passing true makes a call from inside another Yield return quietly instead of asserting
        // on reentry.
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
    return true;
}

void Settle(int ms)
{
    wxStopWatch clock;
    while (clock.Time() < ms) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
}

wxWindow* FindChild(wxWindow* parent, const wxString& name)
{
    return wxWindow::FindWindowByName(name, parent);
}

bool ClickButton(wxWindow* parent, const wxString& name)
{
    wxWindow* button = FindChild(parent, name);
    if (button == nullptr) {
        return false;
    }
    // A command event carrying the button's id and processed by its own handler reaches bound
    // handlers and propagates to parents, as a real click would, without moving the mouse.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    return true;
}

ConfirmAnswer::ConfirmAnswer(Way way) : m_way(way)
{
    Register();
}

ConfirmAnswer::~ConfirmAnswer()
{
    Unregister();
}

// Returning wxID_NONE lets a dialog run normally; that covers every dialog without a confirm
// button. For Way::Button, returning the confirm id makes ShowModal return that id without the
// dialog ever appearing.
int ConfirmAnswer::Enter(wxDialog* dialog)
{
    wxWindow* confirm = FindChild(dialog, wxS("ID_BUTTON_CONFIRM"));
    if (confirm == nullptr) {
        return wxID_NONE;
    }
    ++asked;
    message = FindChild(dialog, wxS("ID_STATICTEXT_MESSAGE"))->GetLabel();
    if (m_way == Way::Button) {
        return confirm->GetId();
    }
    // Once the dialog is on the screen with the keyboard, as the user meets it.
    const Way way = m_way;
    // The keyboard ways need the dialog on screen, so the key press is queued to run inside the
    // modal loop once the dialog is active and has had 100 ms to settle. `way` is copied so the
    // lambda does not read the hook object.
    dialog->CallAfter([dialog, way] {
        WaitFor([dialog] { return dialog->IsActive(); });
        Settle(100);
        wxUIActionSimulator sim;
        switch (way) {
        case Way::AltD:
            sim.Char('d', wxMOD_ALT);
            break;
        case Way::Escape:
            sim.Char(WXK_ESCAPE);
            break;
        case Way::CloseBox:
            dialog->Close();
            break;
        case Way::Button:
            break;
        }
    });
    return wxID_NONE;
}

bool ClickDelete(wxWindow* frame)
{
    // The hook registers here and unregisters at the end of this scope, so it answers only a
    // confirmation shown while the click is being processed.
    ConfirmAnswer yes;
    return ClickButton(frame, wxS("ID_BUTTON_DEL"));
}

long RunProgram(const std::vector<wxString>& args, int flags, const wxString& cwd)
{
    // The wide-string pointers belong to `args`, which outlives both wxExecute calls; the null
    // entry ends the array.
    std::vector<const wchar_t*> argv;
    for (const wxString& arg : args) {
        argv.push_back(arg.wc_str());
    }
    argv.push_back(nullptr);
    if (cwd.empty()) {
        return wxExecute(argv.data(), flags);
    }
    wxExecuteEnv env;
    env.cwd = cwd;
    // Copies this process's variables into env so the child keeps them along with the new working
    // folder.
    wxGetEnvMap(&env.env);
    return wxExecute(argv.data(), flags, nullptr, &env);
}

void InstallTestHandlers()
{
    InstallAssertHandler();
    // SetActiveTarget hands back the previous target, which is deleted here.
    delete wxLog::SetActiveTarget(new wxLogStderr);
}
