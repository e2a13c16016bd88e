#include "shred/ListedPath.h"

#include "shred/Fd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The absolute form of an existing path that still names the same object;
// the path unchanged when it cannot be resolved. Only the folder part is
// resolved: resolving ".." lexically after a symbolic link, or expanding a
// literal "~" file name, would name another file, and a link named last
// must stay the link itself.
std::string Resolved(const std::string& path)
{
    std::string folder = path;
    std::string name;
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        const std::string::size_type slash = folder.rfind('/');
        name = folder.substr(slash + 1);
        folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
    }
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string result(resolved);
    std::free(resolved);
    if (!name.empty()) {
        result += result == "/" ? name : "/" + name;
    }
    return result;
}

// Whether `path` holds no "." or ".." component and no empty one: its
// absolute form then names what it names without any lexical step.
bool Plain(const std::string& path)
{
    std::string::size_type start = path.empty() || path[0] != '/' ? 0 : 1;
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if ((part.empty() && end != path.size()) || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

} // namespace

std::string WorkingFolder()
{
    struct stat here, named;
    const char* pwd = std::getenv("PWD");
    if (pwd != nullptr && pwd[0] == '/' && ::stat(".", &here) == 0 && ::stat(pwd, &named) == 0 &&
        here.st_dev == named.st_dev && here.st_ino == named.st_ino) {
        return pwd;
    }
    char* cwd = ::getcwd(nullptr, 0);
    std::string result = cwd != nullptr ? cwd : "";
    std::free(cwd);
    return result;
}

ListedPath::ListedPath(const std::string& given) : m_given(given), m_path(given), m_shown(given)
{
    struct stat st;
    if (given.empty() || ::lstat(given.c_str(), &st) != 0) {
        m_err = given.empty() ? ENOENT : errno;
        return;
    }
    m_path = Resolved(given);
    // What the resolved path names is what the run will reach: it must be
    // what the given one named a moment ago.
    struct stat reached;
    if (::lstat(m_path.c_str(), &reached) != 0 || reached.st_dev != st.st_dev ||
        reached.st_ino != st.st_ino) {
        m_err = ENOENT; // it changed while it was looked at: nothing sure was named
        return;
    }
    m_err = 0;
    m_listable = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
    m_folder = S_ISDIR(st.st_mode);
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    std::string shown = given;
    while (shown.size() > 1 && shown.back() == '/') {
        shown.pop_back();
    }
    if (!Plain(shown)) {
        m_shown = m_path;
    } else if (shown[0] == '/') {
        m_shown = shown;
    } else {
        const std::string cwd = WorkingFolder();
        m_shown = cwd.empty() ? m_path : (cwd == "/" ? "/" : cwd + "/") + shown;
    }
}

int OpenWithoutLinks(const std::string& path, int flags)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
        return static_cast<int>(fd);
    }
    // Before Linux 5.6, or a sandbox that refuses calls it does not know
    // (EPERM): one step per component, none of them followed. A real EPERM
    // comes back from the steps too.
    if (path.empty() || path[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    Fd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string::size_type start = 1;
    while (at.Valid()) {
        while (start < path.size() && path[start] == '/') {
            ++start;
        }
        std::string::size_type end = path.find('/', start);
        const bool last =
            path.find_first_not_of('/', end == std::string::npos ? path.size() : end) ==
            std::string::npos;
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (last) {
            return part.empty() ? ::openat(at.Get(), ".", flags | O_CLOEXEC)
                                : ::openat(at.Get(), part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        }
        at.Reset(::openat(at.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        start = end;
    }
    return -1;
}
