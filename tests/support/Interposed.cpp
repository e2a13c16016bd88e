// The interposed C library calls: each notes itself, fails where a test asks,
// meets the meddler, then calls the C library's own function.
#include "tests/support/Interposed.h"

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// Where notes go while a test records; null records nothing. It is read under g_interposed.
std::vector<Call>* g_calls = nullptr;
// The one meddler a test arms. Its `done` and `temp` are guarded by g_meddling.
Meddler* g_meddler = nullptr;
// Together with g_failKind, names the file whose call of that kind fails with EIO; an empty name
// disables this.
std::string g_failFile;
Call::Kind g_failKind = Call::Write;
// When set, unlinkat refuses names beginning with "del.file." with EBUSY.
bool g_failTempUnlink = false;
// Nonzero errno values that renameat2 and linkat return instead of calling through.
int g_renameat2Error = 0;
int g_linkatError = 0;
// Counts renameat calls, which are otherwise passed through without a note.
int g_plainRenames = 0;
// When set, a write that would grow its file fails with ENOSPC.
bool g_fullVolume = false;
// A child pid reaped at the next fdatasync.
pid_t* g_waitFor = nullptr;

namespace {

// The C library's own function behind an interposed one.
template <typename Real> Real RealCall(const char* name)
{
    // RTLD_NEXT skips this binary's own definition, so each interposer reaches the C library's
    // function instead of calling itself. Each caller keeps the result in a static local.
    return reinterpret_cast<Real>(::dlsym(RTLD_NEXT, name));
}

// The engine renames and removes one batch while it writes the next.
std::mutex g_interposed;                // guards g_calls' calls and g_fileNames
std::map<int, std::string> g_fileNames; // open descriptor -> file name
std::mutex g_meddling;                  // the engine's two threads both meet the meddler

// Acts at most once: `done` is set under the lock before acting, so two threads reaching the same
// point cannot both act. The lock is released before act runs, so the action may itself make
// interposed calls. AfterRename waits until a rename has stored `temp`, then acts on the renamed
// file rather than on `name`.
void Meddle(Meddler::When when)
{
    std::unique_lock<std::mutex> lock(g_meddling);
    if (g_meddler != nullptr && !g_meddler->done && g_meddler->when == when &&
        (when != Meddler::AfterRename || !g_meddler->temp.empty())) {
        g_meddler->done = true;
        const std::string path = g_meddler->folder + "/" +
                                 (when == Meddler::AfterRename ? g_meddler->temp : g_meddler->name);
        lock.unlock();
        g_meddler->act(path);
    }
}

void Note(Call::Kind kind, int fd, const char* name = "", const char* to = "",
          unsigned char pattern = 0, std::uint64_t end = 0, int dirfd = -1)
{
    // The folder's inode number lets a test tell which folder a call happened in; without a dirfd
    // it stays 0. fstat runs before the lock is taken.
    struct stat folder = {};
    if (dirfd >= 0) {
        ::fstat(dirfd, &folder);
    }
    const std::lock_guard<std::mutex> lock(g_interposed);
    if (g_calls != nullptr) {
        g_calls->push_back(
            {kind, fd, name, to, pattern, end, std::this_thread::get_id(), folder.st_ino});
    }
}

bool FailsHere(int fd, Call::Kind kind)
{
    const std::lock_guard<std::mutex> lock(g_interposed);
    auto found = g_fileNames.find(fd);
    return !g_failFile.empty() && g_failKind == kind && found != g_fileNames.end() &&
           found->second == g_failFile;
}

// Decides before the real write whether it may proceed. It returns 0 to let the write go ahead,
// and -1 with errno set to refuse it. The note keeps the first byte of the first buffer as the
// pattern, and the end offset: 4096 bytes at offset 8192 note 12288.
ssize_t NoteWrite(int fd, const struct iovec* iov, int count, std::uint64_t offset)
{
    std::unique_lock<std::mutex> lock(g_interposed);
    const bool trigger = g_meddler != nullptr && g_fileNames[fd] == g_meddler->trigger;
    lock.unlock();
    if (trigger) {
        Meddle(Meddler::AtWrite);
    }
    if (FailsHere(fd, Call::Write)) {
        errno = EIO;
        return -1;
    }
    std::uint64_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        bytes += iov[i].iov_len;
    }
    struct stat st;
    // Only growth fails. With a size of 8192, a write of 4096 bytes at 4096 ends exactly at 8192
    // and goes through, while the same write at 8192 gets ENOSPC.
    if (g_fullVolume && ::fstat(fd, &st) == 0 &&
        offset + bytes > static_cast<std::uint64_t>(st.st_size)) {
        errno = ENOSPC;
        return -1;
    }
    Note(Call::Write, fd, "", "", *static_cast<const unsigned char*>(iov[0].iov_base),
         offset + bytes);
    return 0;
}

} // namespace

// Interposes the C library's unlinkat for this test binary, so a removal can
// fail after a successful rename, which no permission setting allows.
extern "C" int unlinkat(int dirfd, const char* path, int flags)
{
    using Real = int (*)(int, const char*, int);
    static const Real real = RealCall<Real>("unlinkat");
    // rfind at position 0 is a prefix test. A refused call leaves no Remove note.
    if (g_failTempUnlink && std::string(path).rfind("del.file.", 0) == 0) {
        errno = EBUSY;
        return -1;
    }
    Note(Call::Remove, dirfd, path);
    return real(dirfd, path, flags);
}

// As FAT and exFAT through FUSE answer: no RENAME_NOREPLACE, no hard links.
extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                         unsigned int flags)
{
    using Real = int (*)(int, const char*, int, const char*, unsigned int);
    static const Real real = RealCall<Real>("renameat2");
    // Refused before noting, so a refused rename leaves no Rename note.
    if (g_renameat2Error != 0) {
        errno = g_renameat2Error;
        return -1;
    }
    Note(Call::Rename, olddirfd, oldpath, newpath, 0, 0, olddirfd);
    // The meddler's name is matched against the old name as passed, relative to its folder. After
    // a successful rename, the new name becomes `temp` for AfterRename.
    const bool target = g_meddler != nullptr && g_meddler->name == oldpath;
    if (target) {
        Meddle(Meddler::BeforeRename);
    }
    const int rc = real(olddirfd, oldpath, newdirfd, newpath, flags);
    if (target && rc == 0) {
        const std::lock_guard<std::mutex> lock(g_meddling);
        g_meddler->temp = newpath;
    }
    return rc;
}

extern "C" int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                      int flags)
{
    using Real = int (*)(int, const char*, int, const char*, int);
    static const Real real = RealCall<Real>("linkat");
    if (g_linkatError != 0) {
        errno = g_linkatError;
        return -1;
    }
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

extern "C" int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath)
{
    using Real = int (*)(int, const char*, int, const char*);
    static const Real real = RealCall<Real>("renameat");
    ++g_plainRenames;
    return real(olddirfd, oldpath, newdirfd, newpath);
}

extern "C" int openat(int dirfd, const char* path, int flags, ...)
{
    using Real = int (*)(int, const char*, int, ...);
    static const Real real = RealCall<Real>("openat");
    int mode = 0;
    // The mode argument exists only with O_CREAT or O_TMPFILE. O_TMPFILE includes the O_DIRECTORY
    // bit, so it is compared whole; for the same reason, descriptors opened with it are skipped
    // below.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, int);
        va_end(args);
    }
    const int fd = real(dirfd, path, flags, mode);
    // Only file descriptors get names. A reused descriptor number overwrites the earlier name.
    if (fd >= 0 && (flags & O_DIRECTORY) == 0) {
        {
            const std::lock_guard<std::mutex> lock(g_interposed);
            g_fileNames[fd] = path;
        }
        Note(Call::Open, fd, path, "", 0, 0, dirfd);
    }
    return fd;
}

// The engine is built with 64-bit file offsets: its pwritev is this one.
extern "C" ssize_t pwritev64(int fd, const struct iovec* iov, int count, off64_t offset)
{
    using Real = ssize_t (*)(int, const struct iovec*, int, off64_t);
    static const Real real = RealCall<Real>("pwritev64");
    // A refused write never reaches the file, and an AtWrite action runs before these bytes land.
    if (NoteWrite(fd, iov, count, static_cast<std::uint64_t>(offset)) < 0) {
        return -1;
    }
    const ssize_t written = real(fd, iov, count, offset);
    std::unique_lock<std::mutex> lock(g_interposed);
    // Fires after the trigger file's write whose first byte equals lastPattern, once those bytes
    // have been written.
    const bool after =
        g_meddler != nullptr && g_fileNames[fd] == g_meddler->trigger &&
        *static_cast<const unsigned char*>(iov[0].iov_base) == g_meddler->lastPattern;
    lock.unlock();
    if (after) {
        Meddle(Meddler::AfterLastWrite);
    }
    return written;
}

extern "C" int syncfs(int fd)
{
    static const auto real = RealCall<int (*)(int)>("syncfs");
    Note(Call::SyncFs, fd);
    // Each sync and flush is a point where an armed AfterRename meddler may act, once a rename has
    // stored its temp name.
    Meddle(Meddler::AfterRename);
    // A file's failed write-back is its file system's too: syncfs reports it.
    std::unique_lock<std::mutex> lock(g_interposed);
    // If any named file is set to fail at WaitRange, the whole syncfs fails, whichever descriptor
    // was passed.
    for (const auto& file : g_fileNames) {
        if (g_failKind == Call::WaitRange && file.second == g_failFile) {
            errno = EIO;
            return -1;
        }
    }
    lock.unlock();
    return real(fd);
}

extern "C" int fsync(int fd)
{
    static const auto real = RealCall<int (*)(int)>("fsync");
    struct stat st;
    // fstat separates folder flushes from file flushes in the notes.
    Note(::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? Call::FlushDir : Call::Flush, fd);
    Meddle(Meddler::AfterRename);
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = RealCall<int (*)(int)>("fdatasync");
    if (FailsHere(fd, Call::WaitRange)) {
        errno = EIO; // the file's write-back failed, whichever way it is asked
        return -1;
    }
    Note(Call::Flush, fd);
    // std::exchange sets the pid to -1, so only the first fdatasync after arming waits for that
    // child to exit.
    if (g_waitFor != nullptr && *g_waitFor > 0) {
        ::waitpid(std::exchange(*g_waitFor, -1), nullptr, 0);
    }
    return real(fd);
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags)
{
    static const auto real =
        RealCall<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    // Only calls that wait for write-back are failed or noted. A length of 0 means up to the end
    // of the file and is noted as UINT64_MAX.
    if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
        if (FailsHere(fd, Call::WaitRange)) {
            errno = EIO;
            return -1;
        }
        Note(Call::WaitRange, fd, "", "", 0,
             bytes == 0 ? UINT64_MAX : static_cast<std::uint64_t>(offset + bytes));
    }
    return real(fd, offset, bytes, flags);
}
