// A later instance's end of the activation channel.
#ifndef VORN_APP_APPCLIENT_H
#define VORN_APP_APPCLIENT_H

#include <wx/string.h>

#include <cstddef>
#include <string>
#include <vector>

class AppClient
{
public:
    // How long a later instance waits for the running one's answer.
    static constexpr int kAnswerMs = 2000;

    // Sends the activation request on `topic` to the first instance, at
    // `service` or else at this user's own socket; returns whether it
    // accepted the conversation. Without paths the request is the empty
    // UTF-16 text; with them, it carries them (absolute, as the file system's
    // bytes) for the list, in as many conversations as the limits ask, each
    // waited for, so that the rows are in, in order, when this returns;
    // `delivered` tells how many of them are in, also when a later
    // conversation was refused.
    static bool SendActivation(const wxString& topic, wxString service = wxString(),
                               const std::vector<std::string>& paths = {},
                               std::size_t* delivered = nullptr);
};

#endif // VORN_APP_APPCLIENT_H
