// A folder's entries, read one by one through a descriptor of its own.
#ifndef VORN_SHRED_FOLDERREADER_H
#define VORN_SHRED_FOLDERREADER_H

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// A folder's entries, read through a descriptor of its own (closedir
// closes it) so that the tree's descriptor stays open.
class FolderReader
{
public:
    explicit FolderReader(int fd)
    {
        const int own = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        m_dir = own < 0 ? nullptr : ::fdopendir(own);
        if (m_dir == nullptr && own >= 0) {
            const int err = errno;
            ::close(own);
            errno = err;
        }
    }
    ~FolderReader()
    {
        if (m_dir != nullptr) {
            ::closedir(m_dir);
        }
    }
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;
    bool Ok() const { return m_dir != nullptr; }
    // The next name other than "." and "..", or null at the end or on an
    // error (errno then tells which).
    const char* Next()
    {
        errno = 0;
        while (const dirent* item = ::readdir(m_dir)) {
            if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
                return item->d_name;
            }
            errno = 0;
        }
        return nullptr;
    }

private:
    DIR* m_dir = nullptr;
};

#endif // VORN_SHRED_FOLDERREADER_H
