// What the user pointed at when a path was listed: the path with the links
// in its middle resolved, and the identity of the object it named then, so
// that a run reaches that same object or none, whatever another user or
// program does to the path meanwhile.
#ifndef VORN_SHRED_LISTEDPATH_H
#define VORN_SHRED_LISTEDPATH_H

#include <sys/types.h>

#include <cerrno>

#include <string>

class ListedPath
{
public:
    ListedPath() = default;
    // Records `given` as it stands now: relative to the working folder or
    // absolute, naming anything or nothing. A symbolic link named last stays
    // the link; with a trailing separator it names the folder it points to,
    // as the shell does.
    ListedPath(const std::string& given); // NOLINT: a path is listed where one is named

    // Whether it named something when it was listed, and if not, why
    // (ENOENT: nothing there).
    bool Found() const { return m_err == 0; }
    int Error() const { return m_err; }
    // A regular file, a folder or a symbolic link: FIFOs, sockets and
    // devices are not listed, only regular files are shredded.
    bool Listable() const { return m_listable; }
    // Absolute, with no link in its middle: what the run reaches again.
    const std::string& Path() const { return m_path; }
    // For the row: the path as the user gave it, made absolute, where it
    // differs from Path() only by the links it passes through.
    const std::string& Shown() const { return m_shown; }
    const std::string& Given() const { return m_given; }
    dev_t Device() const { return m_dev; }
    ino_t Inode() const { return m_ino; }
    bool IsFolder() const { return m_folder; }

private:
    std::string m_given;
    std::string m_path;
    std::string m_shown;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    int m_err = ENOENT;
    bool m_listable = false;
    bool m_folder = false;
};

// The working folder as the shell names it ($PWD, links unresolved) where
// that is still the working folder, else as the kernel does; empty where it
// has no name.
std::string WorkingFolder();

// Opens the absolute `path` with `flags` (O_NOFOLLOW is added) without
// following any symbolic link on its way. Returns the descriptor, or -1
// with errno (ELOOP or ENOTDIR where a link or a file stands on the way).
int OpenWithoutLinks(const std::string& path, int flags);

#endif // VORN_SHRED_LISTEDPATH_H
