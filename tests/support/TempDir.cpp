/*
 * Makes a uniquely named scratch folder and later removes it with everything in it. Also offers
 * small whole-file read and write helpers. Runs test code in forked children that drop to an
 * unprivileged user when the tests run as root. The constructor throws when no folder can be made,
 * while the destructor reports nothing. StartUnprivileged and WaitFor split what RunUnprivileged
 * does in one call, so two children can run at once.
 */
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vorn-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so the buffer then holds the folder's real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
    // Readable by an unprivileged child as well.
    ::chmod(m_path.c_str(), 0755);
}

TempDir::~TempDir()
{
    // Tests may leave read-only folders behind.
    std::error_code ec;
    // Folders are made writable and searchable first, since remove_all cannot empty a read-only
    // one. Error codes keep the destructor from throwing, and symlinked folders are left as they
    // are.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            ::chmod(it->path().c_str(), 0755);
        }
    }
    std::filesystem::remove_all(m_path, ec);
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, not an error.
    text << in.rdbuf();
    return text.str();
}

void MakeDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot create " + path);
    }
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

int RunUnprivileged(int (*body)(void*), void* data)
{
    return WaitFor(StartUnprivileged(body, data, kUnprivileged));
}

int StartUnprivileged(int (*body)(void*), void* data, unsigned int uid)
{
    // A failed fork returns -1, which WaitFor turns into -1.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0) {
            // Groups go first and the user id last, because once setuid gives up root the other
            // two calls would be refused. The group id takes the same number as the user id. Exit
            // status 125 marks a child that could not drop its rights.
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
                ::_exit(125);
            }
        }
        ::_exit(body(data));
    }
    return pid;
}

int WaitFor(int pid)
{
    int status = 0;
    // -1 also when the child was ended by a signal; otherwise its exit status, from 0 to 255.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

void GiveToUnprivileged(const std::string& path, unsigned int uid)
{
    // lchown changes a symlink itself rather than its target. Without root, nothing is changed.
    if (::geteuid() == 0 && ::lchown(path.c_str(), uid, uid) != 0) {
        throw std::runtime_error("cannot chown " + path);
    }
}
