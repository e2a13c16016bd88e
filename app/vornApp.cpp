#include "app/vornApp.h"

#include "app/AppClient.h"
#include "app/AppServer.h"
#include "app/IpcService.h"
#include "shred/FreeSpaceWipe.h"
#include "shred/ListedPath.h"
#include "shred/PathEncoding.h"
#include "ui/Texts.h"
#include "ui/mainFrame.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const wxChar* const kServerFailed = wxS("创建ipc组件失败!");
constexpr int kActivationRetryMs = 1000;
const wxChar* const kBusy = wxS("抱歉，彻底删除工具程序可能太忙，无法把新的请求发送到程序！");
const wxChar* const kOk = wxS("确定");

// A message box under the tool's name whose button speaks Chinese: GTK's
// stock "OK" follows the session's locale, English in many.
void Tell(const wxChar* text, long style)
{
    wxMessageDialog box(nullptr, text, texts::kToolName, wxOK | style);
    box.SetOKLabel(kOk);
    box.ShowModal();
}

// The checker trusts the process id in a left-over lock file, which another
// process may own by now (after a reboot, quite likely), and would then take
// this start for a later instance forever. A running instance holds a write
// lock on its file, so a file that nobody locks is stale: remove it.
void RemoveStaleLock(const wxString& path)
{
    const int fd = ::open(path.fn_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    struct stat opened;
    struct stat named;
    // An empty file is one that a starting instance has just created and is
    // about to lock; and the file must still be the one examined, as a start
    // racing with this one may have replaced it with a live lock.
    if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_UNLCK && ::fstat(fd, &opened) == 0 &&
        opened.st_size > 0 && ::lstat(path.fn_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        ::unlink(path.fn_str());
    }
    ::close(fd);
}

// An argument as the running instance must see it: made absolute against
// this process's working folder, which the running one does not share. An
// empty argument stays empty (it names nothing, here as there). Where the
// folder has no name (removed, or too long), the path goes through this
// process's own view of it, which lasts while the request is handled.
std::string AbsoluteArgument(const std::string& arg)
{
    if (arg.empty() || arg[0] == '/') {
        return arg;
    }
    const std::string folder = WorkingFolder(); // named as the row of a first start is
    if (!folder.empty()) {
        return folder + (folder == "/" ? "" : "/") + arg;
    }
    return "/proc/" + std::to_string(::getpid()) + "/cwd/" + arg;
}

} // namespace

int vornApp::ms_rawArgc = 0;
char** vornApp::ms_rawArgv = nullptr;
vornApp::LaterStart vornApp::ms_laterStart = LaterStart::NotLater;

vornApp::vornApp() = default;
vornApp::~vornApp() = default;

void vornApp::SetRawArguments(int argc, char** argv)
{
    ms_rawArgc = argc;
    ms_rawArgv = argv;
}

std::vector<std::string> vornApp::ArgumentBytes() const
{
    std::vector<std::string> args;
    if (ms_rawArgv != nullptr) {
        for (int i = 1; i < ms_rawArgc; ++i) {
            args.emplace_back(ms_rawArgv[i]);
        }
    } else {
        for (int i = 1; i < argc; ++i) {
            args.push_back(PathBytes(argv[i]));
        }
    }
    return args;
}

wxArrayString vornApp::Arguments() const
{
    wxArrayString args;
    if (ms_rawArgv != nullptr) {
        // Convert as file names (UTF-8 under GTK, keeping invalid bytes),
        // since every argument is a path.
        for (int i = 1; i < ms_rawArgc; ++i) {
            args.Add(wxString(ms_rawArgv[i], *wxConvFileName));
        }
    } else {
        for (int i = 1; i < argc; ++i) {
            args.Add(argv[i]);
        }
    }
    return args;
}

bool vornApp::OnInit()
{
    // The lock lives beside the socket, in the private runtime folder: an
    // instance started with another HOME still finds the running one. A
    // stale lock left by a killed instance is detected and replaced.
    const wxString folder = ipc::LockFolder();
    if (!folder.empty()) {
        const wxString name = ipc::kInstancePrefix + wxGetUserId();
        RemoveStaleLock(folder + wxS("/") + name);
        m_checker = std::make_unique<wxSingleInstanceChecker>();
        bool created = false;
        {
            // A lock file that a starting instance has made but not yet
            // filled fails Create: that instance is about to answer.
            wxLogNull quiet;
            created = m_checker->Create(name, folder);
        }
        // An instance of an older version may hold no lock here but answer.
        if (!created || m_checker->IsAnotherRunning() || AppServer::Answering(ipc::ServicePath())) {
            ActivateFirstInstance();
            return false;
        }
    }
    // Before anything else: the space a killed free-space wipe held on a
    // drive without nameless files, found by its record, never by a search.
    FreeSpaceWipe::RemoveRecorded(FreeSpaceWipe::RecordFolder());
    StartServer();

    wxInitAllImageHandlers();
    mainFrame* frame = new mainFrame(nullptr, wxID_ANY, wxDefaultPosition, wxDefaultSize);
    const wxArrayString args = Arguments();
    for (size_t i = 0; i < args.GetCount(); ++i) {
        frame->AddFile(args[i]);
    }
    frame->FitColumns();
    frame->Show(true);
    SetTopWindow(frame);
    return true;
}

// A later instance: hands its paths to the running one, which lists them
// and comes to the front. Only ever a client: a server of its own would take
// over the running one's socket.
void vornApp::ActivateFirstInstance()
{
    std::vector<std::string> paths;
    for (const std::string& arg : ArgumentBytes()) {
        std::string path = AbsoluteArgument(arg);
        if (path.size() >= AppServer::kMaxMessage) {
            // Beyond any path the system can open: it could only be a red row.
            std::fprintf(stderr, "vorn: path too long, not listed: %s\n", arg.c_str());
            continue;
        }
        paths.push_back(std::move(path));
    }

    // The first instance may still be starting (its lock taken, its socket
    // not yet listening) or ending: ask again for about a second.
    const wxLongLong until = wxGetLocalTimeMillis() + kActivationRetryMs;
    for (;;) {
        std::size_t delivered = 0;
        if (AppClient::SendActivation(ipc::kTopic, wxString(), paths, &delivered)) {
            ms_laterStart = LaterStart::Activated;
            return;
        }
        // What is listed already is not sent twice.
        paths.erase(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(delivered));
        if (wxGetLocalTimeMillis() >= until) {
            break;
        }
        wxMilliSleep(100);
    }
    ms_laterStart = LaterStart::Unreachable;
    Tell(kBusy, wxICON_INFORMATION);
}

void vornApp::StartServer()
{
    m_server = std::make_unique<AppServer>();
    wxString why;
    const wxString service = ipc::ServicePath(&why);
    // Without a path, wx would listen on a TCP port open to the network.
    bool listening = false;
    if (!service.empty()) {
        wxLogNull quiet; // the message box below is the report
        listening = m_server->Create(service);
    }
    if (!listening) {
        if (!why.empty()) {
            std::fprintf(stderr, "vorn: %s\n", why.utf8_str().data());
        }
        Tell(kServerFailed, wxCENTRE);
    }
}

int vornApp::OnExit()
{
    m_checker.reset();
    m_server.reset();
    return 0;
}
