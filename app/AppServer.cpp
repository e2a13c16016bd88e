/*
 * Accepts later instances on a Unix-domain socket and parses their framed messages itself. Each
 * accepted socket becomes a Peer whose bytes gather in `input`. Understand consumes whole messages
 * and hands executes to an AppConnection, and Drop destroys the socket. While any peer is open,
 * the timer drops those past their deadline. The destructor unlinks the socket file only when
 * Create had made a listener.
 */
#include "app/AppServer.h"

#include "app/AppConnection.h"
#include "app/IpcService.h"
#include "ui/ModalDialog.h"
#include "ui/mainFrame.h"

#include <wx/app.h>
#include <wx/ipcbase.h>
#include <wx/socket.h>
#include <wx/time.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longest topic name, in bytes, that a connect message may carry.
constexpr std::size_t kMaxTopic = 256;

// How much of a message has come: after its `header` bytes stand a 32-bit
// length, little-endian as the framework writes it, and that many bytes.
enum class Arrival
{
    Partial, // more is to come
    TooLong, // beyond its limit, or not a message of the conversation
    Whole,
};

// `at` is where the code byte stands, and `header` counts the code plus any format byte before the
// length. Example: a connect has header 1, so its length is read from at+1..at+4; the bytes 05 00
// 00 00 give 5, and the message is whole once at+10 bytes have come.
Arrival Message(const std::string& in, std::size_t at, std::size_t header, std::size_t limit,
                std::uint32_t& length)
{
    if (in.size() < at + header + 4) {
        return Arrival::Partial;
    }
    length = 0;
    // Reads from the highest byte down, so the first byte ends up lowest.
    for (std::size_t i = 4; i-- > 0;) {
        length = length << 8 | static_cast<unsigned char>(in[at + header + i]);
    }
    // The limit is checked before waiting for the body, so an oversized length is refused at once.
    if (length > limit) {
        return Arrival::TooLong;
    }
    return in.size() < at + header + 4 + length ? Arrival::Partial : Arrival::Whole;
}

} // namespace

AppServer::AppServer() : m_timer(this)
{
    Bind(wxEVT_SOCKET, &AppServer::OnSocket, this);
    Bind(wxEVT_TIMER, &AppServer::OnTimer, this);
}

AppServer::~AppServer()
{
    m_timer.Stop();
    for (const std::unique_ptr<Peer>& peer : m_peers) {
        // Notify(false) before Destroy stops further events for this socket reaching the handler.
        peer->socket->Notify(false);
        peer->socket->Destroy();
    }
    m_peers.clear();
    if (m_listener != nullptr) {
        m_listener->Notify(false);
        m_listener->Destroy();
        ::unlink(m_path.fn_str());
    }
}

bool AppServer::Answering(const wxString& path)
{
    // A connect that fails with EAGAIN still counts as answering; any other failure means nobody
    // listens there.
    const int fd = ipc::Connect(path);
    if (fd < 0) {
        return errno == EAGAIN; // alive, with its queue full
    }
    ::close(fd);
    return true;
}

bool AppServer::Create(const wxString& path)
{
    if (m_listener != nullptr || Answering(path)) {
        return false;
    }
    // Nobody answers: whatever is left there belongs to an instance that is gone.
    ::unlink(path.fn_str());
    wxUNIXaddress address;
    address.Filename(path);
    // Umask 077 leaves the socket file owner-only while it is created; the old mask is restored
    // right after.
    const mode_t mask = ::umask(077);
    m_listener = new wxSocketServer(address, wxSOCKET_NOWAIT);
    ::umask(mask);
    // The listener is destroyed and reset to null, so Create may be tried again.
    if (!m_listener->IsOk()) {
        m_listener->Destroy();
        m_listener = nullptr;
        return false;
    }
    m_path = path;
    m_listener->SetEventHandler(*this);
    m_listener->SetNotify(wxSOCKET_CONNECTION_FLAG);
    m_listener->Notify(true);
    return true;
}

AppConnection* AppServer::OnAcceptConnection(const wxString& topic)
{
    wxString lower(topic);
    // The topic is lowercased before the comparison, so any letter case matches.
    if (lower.MakeLower() != ipc::kTopic) {
        return nullptr;
    }
    // E.g. the About dialog: no activation behind it. A run's progress
    // window is no reason: the paths wait in the list for the next run.
    const mainFrame* frame =
        wxTheApp != nullptr ? dynamic_cast<const mainFrame*>(wxTheApp->GetTopWindow()) : nullptr;
    // Any open modal dialog refuses unless the frame reports a run in progress; with no mainFrame,
    // a modal dialog always refuses.
    if (FindOpenModalDialog() != nullptr && (frame == nullptr || !frame->IsRunning())) {
        return nullptr;
    }
    return new AppConnection;
}

void AppServer::OnSocket(wxSocketEvent& event)
{
    wxSocketBase* socket = event.GetSocket();
    // Listener events mean pending connections; for peers the socket pointer is looked up, and
    // events for a socket already dropped are ignored.
    if (socket == m_listener) {
        Accept();
        return;
    }
    auto found =
        std::find_if(m_peers.begin(), m_peers.end(),
                     [socket](const std::unique_ptr<Peer>& p) { return p->socket == socket; });
    if (found == m_peers.end()) {
        return;
    }
    if (event.GetSocketEvent() == wxSOCKET_LOST) {
        Drop(socket);
        return;
    }
    Read(**found);
}

void AppServer::Accept()
{
    // Takes every pending connection without blocking, until Accept returns null.
    while (wxSocketBase* socket = m_listener->Accept(false)) {
        if (m_peers.size() >= kMaxPeers) {
            socket->Destroy(); // closes it: a flood waits for nothing
            continue;
        }
        socket->SetFlags(wxSOCKET_NOWAIT);
        socket->SetEventHandler(*this);
        socket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
        socket->Notify(true);
        auto peer = std::make_unique<Peer>();
        peer->socket = socket;
        // The deadline is set once, at acceptance: the whole conversation must end within
        // kConversationMs.
        peer->deadline = wxGetLocalTimeMillis().GetValue() + kConversationMs;
        m_peers.push_back(std::move(peer));
    }
    if (!m_peers.empty() && !m_timer.IsRunning()) {
        // With 3000 ms this checks every 750 ms, so a late peer goes within 750 ms of its
        // deadline.
        m_timer.Start(kConversationMs / 4);
    }
}

void AppServer::Read(Peer& peer)
{
    wxSocketBase* socket = peer.socket;
    char buffer[1024];
    for (;;) {
        // A message and the header of the next: more is never needed.
        const std::size_t room = kMaxMessage + 16 - std::min(peer.input.size(), kMaxMessage + 16);
        // A full buffer that still holds no whole message ends the conversation.
        if (room == 0) {
            Drop(socket);
            return;
        }
        socket->Read(buffer, static_cast<wxUint32>(std::min(room, sizeof buffer)));
        const std::size_t read = socket->LastReadCount();
        // Zero bytes read ends the loop: on this non-waiting socket, nothing more is pending.
        if (read == 0) {
            break;
        }
        peer.input.append(buffer, read);
        if (!Understand(peer)) {
            Drop(socket);
            return;
        }
    }
    // WOULDBLOCK only means the data ran out; any other error drops the peer.
    if (socket->Error() && socket->LastError() != wxSOCKET_WOULDBLOCK) {
        Drop(socket);
    }
}

bool AppServer::Understand(Peer& peer)
{
    const std::string& in = peer.input;
    std::size_t used = 0;
    // One message per pass. `used` counts consumed bytes, erased only at the end, so a partial
    // message stays for the next read.
    while (used < in.size()) {
        const unsigned char code = static_cast<unsigned char>(in[used]);
        std::uint32_t length = 0;
        if (!peer.connection) {
            // The first message names the topic, and nothing else may come first.
            const Arrival arrival =
                code == ipc::kConnect ? Message(in, used, 1, kMaxTopic, length) : Arrival::TooLong;
            if (arrival == Arrival::TooLong) {
                return false;
            }
            if (arrival == Arrival::Partial) {
                break;
            }
            // The topic bytes follow the code and the 4-byte length, hence the offset 5.
            peer.topic = wxString::FromUTF8(in.data() + used + 5, length);
            used += 5 + length;
            AppConnection* connection = OnAcceptConnection(peer.topic);
            const unsigned char reply = connection != nullptr ? ipc::kConnect : ipc::kFail;
            // The one-byte reply goes out before a refusal drops the peer, so a refused client
            // reads kFail.
            peer.socket->Write(&reply, 1);
            if (connection == nullptr) {
                return false;
            }
            peer.connection.reset(connection);
        } else if (code == ipc::kExecute) {
            const Arrival arrival = Message(in, used, 2, kMaxMessage, length);
            if (arrival == Arrival::TooLong) {
                return false;
            }
            if (arrival == Arrival::Partial) {
                break;
            }
            // An execute is code, format byte, 4-byte length, data; the data therefore starts at
            // offset 6.
            const auto format = static_cast<wxIPCFormat>(static_cast<unsigned char>(in[used + 1]));
            if (format == wxIPC_FILENAME) {
                // NULs count whole paths over all messages of the conversation; passing kMaxPaths
                // ends it before this message is acted on.
                peer.paths += static_cast<std::size_t>(
                    std::count(in.begin() + used + 6, in.begin() + used + 6 + length, '\0'));
                if (peer.paths > kMaxPaths) {
                    return false;
                }
            }
            peer.connection->OnExecute(peer.topic, in.data() + used + 6, length, format);
            used += 6 + length;
        } else {
            // Returning false on the end makes Read drop the peer, closing the socket the client
            // waits on.
            return false; // the end (ipc::kDisconnect), or nothing a later instance says
        }
    }
    peer.input.erase(0, used);
    return true;
}

void AppServer::OnTimer(wxTimerEvent&)
{
    const std::int64_t now = wxGetLocalTimeMillis().GetValue();
    // Late sockets are collected first because Drop erases from m_peers during what would
    // otherwise be this loop.
    std::vector<wxSocketBase*> late;
    for (const std::unique_ptr<Peer>& peer : m_peers) {
        if (peer->deadline <= now) {
            late.push_back(peer->socket);
        }
    }
    for (wxSocketBase* socket : late) {
        Drop(socket);
    }
    if (m_peers.empty()) {
        // Accept starts the timer again when a new peer comes.
        m_timer.Stop();
    }
}

// The lookup by pointer makes a second Drop of the same socket do nothing.
void AppServer::Drop(wxSocketBase* socket)
{
    auto found =
        std::find_if(m_peers.begin(), m_peers.end(),
                     [socket](const std::unique_ptr<Peer>& p) { return p->socket == socket; });
    if (found != m_peers.end()) {
        socket->Notify(false);
        socket->Destroy();
        m_peers.erase(found);
    }
}
