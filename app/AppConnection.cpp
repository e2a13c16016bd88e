/*
 * Turns each execute of an accepted conversation into main-window actions. NUL-ended file names
 * become list rows through OnFiles, and anything else activates through OnExec. The window is
 * reached only when the app's top window is a mainFrame.
 */
#include "app/AppConnection.h"

#include "shred/PathEncoding.h"
#include "ui/mainFrame.h"

#include <wx/app.h>
#include <wx/strconv.h>

#include <string>

namespace {

// Null when there is no app object or its top window is no mainFrame; callers then skip the window
// work but still return true.
mainFrame* MainFrame()
{
    return dynamic_cast<mainFrame*>(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
}

} // namespace

AppConnection::~AppConnection() = default;

bool AppConnection::OnExecute(const wxString& topic, const void* data, std::size_t size,
                              wxIPCFormat format)
{
    const char* bytes = static_cast<const char*>(data);
    if (format == wxIPC_FILENAME) {
        // Bytes after the last NUL are no whole path: they are left out.
        wxArrayString paths;
        std::size_t start = 0;
        // Example: the six bytes "a\0bc\0d" give "a" and "bc"; the trailing "d" has no NUL and is
        // dropped.
        for (std::size_t i = 0; bytes != nullptr && i < size; ++i) {
            if (bytes[i] == '\0') {
                paths.Add(PathText(std::string(bytes + start, i - start)));
                start = i + 1;
            }
        }
        return OnFiles(topic, paths);
    }
    // The text is ignored; any other execute on the accepted topic activates.
    wxString text;
    // Fewer than two bytes cannot hold one UTF-16 unit, so the text stays empty.
    if (bytes != nullptr && size >= 2 && format == wxIPC_UTF16TEXT) {
        text = wxString(bytes, wxMBConvUTF16(), size);
    }
    return OnExec(topic, text);
}

bool AppConnection::OnFiles(const wxString& topic, const wxArrayString& paths)
{
    if (mainFrame* frame = MainFrame()) {
        for (const wxString& path : paths) {
            frame->AddFile(path);
        }
    }
    // Activation follows the rows even without a frame, so the result is true.
    return OnExec(topic, wxString());
}

bool AppConnection::OnExec(const wxString&, const wxString&)
{
    if (mainFrame* frame = MainFrame()) {
        frame->BringBack();
    }
    return true;
}
