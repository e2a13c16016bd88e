#include "shred/FileLease.h"

#include <csignal>
#include <fcntl.h>

FileLease::FileLease(int fd) : m_fd(fd)
{
    // A break is told by a signal to the holder, SIGIO unless another is
    // named, and SIGIO would end the program. SIGURG is ignored unless a
    // program asks for it; the break is looked for instead.
    m_held = ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
}

FileLease::~FileLease()
{
    Release();
}

bool FileLease::Intact()
{
    // A lease being broken answers the type it is to become.
    if (m_held && ::fcntl(m_fd, F_GETLEASE) == F_WRLCK) {
        return true;
    }
    Release();
    return false;
}

void FileLease::Release()
{
    if (m_held) {
        ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
        m_held = false;
    }
}
