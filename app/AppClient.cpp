#include "app/AppClient.h"

#include "app/AppServer.h"
#include "app/IpcService.h"

#include <wx/ipcbase.h>

#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void AppendLength(std::string& out, std::uint32_t length)
{
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>(length >> (8 * i) & 0xFF);
    }
}

bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The running instance's answer to the topic, or 0 when none came in time.
unsigned char Answer(int fd)
{
    pollfd wait = {fd, POLLIN, 0};
    unsigned char answer = 0;
    if (::poll(&wait, 1, AppClient::kAnswerMs) != 1 || ::recv(fd, &answer, 1, 0) != 1) {
        return 0;
    }
    return answer;
}

// One conversation: the topic, then `executes` (whole execute messages) and
// the end. True when the topic was accepted; returns once the instance has
// closed its end (it has acted on everything) or the answer time is over.
bool Converse(const wxString& service, const wxString& topic,
              const std::vector<std::string>& executes)
{
    const int fd = ipc::Connect(service);
    if (fd < 0) {
        return false;
    }
    bool accepted = false;
    const wxScopedCharBuffer name = topic.utf8_str();
    std::string connect(1, static_cast<char>(ipc::kConnect));
    AppendLength(connect, static_cast<std::uint32_t>(name.length()));
    connect.append(name.data(), name.length());
    if (SendAll(fd, connect) && Answer(fd) == ipc::kConnect) {
        accepted = true;
        std::string rest;
        for (const std::string& execute : executes) {
            rest += execute;
        }
        rest += static_cast<char>(ipc::kDisconnect);
        if (SendAll(fd, rest)) {
            Answer(fd); // nothing more comes: this waits for the close
        }
    }
    ::close(fd);
    return accepted;
}

std::string Execute(wxIPCFormat format, const std::string& data)
{
    std::string execute(1, static_cast<char>(ipc::kExecute));
    execute += static_cast<char>(format);
    AppendLength(execute, static_cast<std::uint32_t>(data.size()));
    return execute + data;
}

} // namespace

bool AppClient::SendActivation(const wxString& topic, wxString service,
                               const std::vector<std::string>& paths, std::size_t* delivered)
{
    if (delivered != nullptr) {
        *delivered = 0;
    }
    if (service.empty()) {
        service = ipc::ServicePath();
    }
    if (service.empty()) {
        return false; // no safe place to look for the first instance
    }
    if (paths.empty()) {
        // The empty text: two zero bytes, NUL-terminated UTF-16.
        return Converse(service, topic, {Execute(wxIPC_UTF16TEXT, std::string(2, '\0'))});
    }
    // Each path ends with a NUL; a message holds whole paths within the
    // server's limit, a conversation at most its number of paths.
    std::vector<std::string> executes;
    std::string data;
    std::size_t inConversation = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (data.size() + path.size() + 1 > AppServer::kMaxMessage) {
            executes.push_back(Execute(wxIPC_FILENAME, data));
            data.clear();
        }
        data.append(path.c_str(), path.size() + 1);
        if (++inConversation == AppServer::kMaxPaths || i + 1 == paths.size()) {
            executes.push_back(Execute(wxIPC_FILENAME, data));
            data.clear();
            if (!Converse(service, topic, executes)) {
                return false;
            }
            if (delivered != nullptr) {
                *delivered = i + 1;
            }
            executes.clear();
            inConversation = 0;
        }
    }
    return true;
}
