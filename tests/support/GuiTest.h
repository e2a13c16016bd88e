// Helpers for tests that run real windows in this process under a display.
#ifndef VORN_TESTS_SUPPORT_GUITEST_H
#define VORN_TESTS_SUPPORT_GUITEST_H

#include <wx/modalhook.h>
#include <wx/string.h>

#include <functional>
#include <vector>

class wxWindow;

// Runs the event loop until `done` holds or `timeoutMs` passes; returns
// whether it holds. Tests poll with this instead of sleeping.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000);

// Lets pending events run for a moment.
void Settle(int ms = 100);

// The child window of `parent` with that window name, or null.
wxWindow* FindChild(wxWindow* parent, const wxString& name);

// Clicks the button named `name` among the children of `parent` the way a
// click reaches its handlers (a real command event); false when no such
// child exists.
bool ClickButton(wxWindow* parent, const wxString& name);

// Answers, while it lives, the question a deletion run asks before its
// first write ("确认彻底删除"): as its 彻底删除 button would, without showing
// it; or in the real dialog once it is shown, by Alt+D, Escape or the
// window's close box. Other dialogs are left alone.
class ConfirmAnswer : public wxModalDialogHook
{
public:
    enum class Way
    {
        Button,
        AltD,
        Escape,
        CloseBox,
    };
    explicit ConfirmAnswer(Way way = Way::Button);
    ~ConfirmAnswer() override;

    int asked = 0;    // how many times the question came
    wxString message; // its text, the last time

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    Way m_way;
};

// Presses the Delete button of the main window `frame` and says yes to
// the question that follows; false when there is no such button.
bool ClickDelete(wxWindow* frame);

// Runs a program with wxExecute's `flags` (wxEXEC_ASYNC: returns its pid;
// wxEXEC_SYNC: its exit status, after reaping it), in the working folder
// `cwd` or else in this process's.
long RunProgram(const std::vector<wxString>& args, int flags, const wxString& cwd = wxString());

// Installs the handlers that make a test run safe to automate: a wx assert
// becomes a test failure and log output goes to stderr instead of a dialog.
void InstallTestHandlers();

#endif // VORN_TESTS_SUPPORT_GUITEST_H
