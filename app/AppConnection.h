// One accepted conversation on the instance socket, after its topic: the
// activation requests it carries.
#ifndef VORN_APP_APPCONNECTION_H
#define VORN_APP_APPCONNECTION_H

#include <wx/arrstr.h>
#include <wx/ipcbase.h>
#include <wx/string.h>

#include <cstddef>

class AppConnection
{
public:
    AppConnection() = default;
    virtual ~AppConnection();

    // The activation: shows, restores and raises the main window.
    virtual bool OnExec(const wxString& topic, const wxString& data);
    // A later start's paths: rows of the main window's list, like a drop
    // (also during a run: they wait for the next one); then the activation.
    virtual bool OnFiles(const wxString& topic, const wxArrayString& paths);
    // Decodes a request and hands it on: file names (each ending with a
    // NUL) to OnFiles, anything else (UTF-16 text, as a later start without
    // paths sends it) to OnExec.
    bool OnExecute(const wxString& topic, const void* data, std::size_t size, wxIPCFormat format);
};

#endif // VORN_APP_APPCONNECTION_H
