#include "shred/ShredListing.h"

#include "shred/FolderReader.h"
#include "shred/OverwritePass.h"
#include "shred/ShredEntry.h"
#include "shred/ShredProgress.h"
#include "shred/StorageCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often the listing reports its count.
constexpr std::uint64_t kListReportEvery = 256;

// The entry's information and the id of the mount it lies on (0 where the
// kernel does not tell), without triggering an automount.
bool MountId(int dirfd, const char* name, int flags, std::uint64_t& mount,
             struct stat* st = nullptr)
{
    struct statx stx;
    if (::statx(dirfd, name, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_MNT_ID, &stx) !=
        0) {
        if (errno != ENOSYS || st == nullptr) {
            return false;
        }
        return ::fstatat(dirfd, name, st, flags | AT_NO_AUTOMOUNT) == 0;
    }
    mount = (stx.stx_mask & STATX_MNT_ID) != 0 ? stx.stx_mnt_id : 0;
    if (st != nullptr) {
        *st = {};
        StatFromStatx(stx, *st);
    }
    return true;
}

// Whether `path` (`st`) is the lost+found that fsck keeps at the root of
// an ext file system: the administrator's, and none of the user's files.
bool LostFound(const std::string& path, const struct stat& st)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos ||
        path.compare(slash + 1, std::string::npos, "lost+found") != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != 0) {
        return false;
    }
    // Its folder is a file system's root: its own parent lies elsewhere, or
    // it is its own parent.
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    struct stat top, above;
    return ::stat(parent.c_str(), &top) == 0 && ::stat((parent + "/..").c_str(), &above) == 0 &&
           (top.st_dev != above.st_dev || top.st_ino == above.st_ino);
}

} // namespace

ShredListing::ShredListing(bool quick, ShredProgress* progress)
    : m_quick(quick), m_progress(progress)
{}

void ShredListing::Done()
{
    m_lastParentFd.Reset();
    m_lastParent.clear();
    m_folders.CloseAll();
}

std::int64_t ShredListing::ListedBlocks(dev_t dev, ino_t ino) const
{
    const auto found = m_listedBlocks.find({dev, ino});
    return found == m_listedBlocks.end() ? 0 : found->second;
}

bool ShredListing::List(const ListedPath& listed, bool folders)
{
    m_targets.push_back({m_entries.size(), m_entries.size(), ShredResult()});
    const std::size_t target = m_targets.size() - 1;
    ShredResult& result = m_targets[target].result;
    const std::string& path = listed.Path();
    if (!listed.Found()) {
        if (listed.Error() != ENOENT && listed.Error() != ENOTDIR) {
            result.found = true;
            result.Fail(path, ShredError::Stat, listed.Error());
        }
        return true;
    }
    bool going = true;
    if (Reach(listed, result)) {
        result.found = true;
        if (!listed.IsFolder()) {
            m_targets[target].root = m_lastRoot;
            going = Add(m_lastRoot, path.c_str() + path.rfind('/') + 1, m_reached);
        } else if (!folders) {
            result.Fail(path, ShredError::IsFolder);
        } else {
            const FolderTree::Index top = RecordBlocks(
                m_folders.AddRoot(path, m_reached.st_dev, m_reached.st_ino), m_reached);
            m_targets[target].root = top;
            m_targets[target].tree = true;
            going = ListFolder(m_lastParentFd.Get(), top, result);
        }
    }
    m_targets[target].end = m_entries.size();
    result.listed = m_targets[target].end - m_targets[target].begin;
    return going;
}

// Reaches the listed object again from the root without following any link,
// and checks it is the one listed: what stands at its path now may be
// another user's doing. A file's folder becomes m_lastRoot; the object's
// information is left in m_reached. False with `result` filled when it may
// not be listed, or is gone (a path that now names nothing is not found).
bool ShredListing::Reach(const ListedPath& listed, ShredResult& result)
{
    const std::string& path = listed.Path();
    const std::string::size_type slash = path.rfind('/');
    const std::string folder =
        listed.IsFolder() ? path : (slash == 0 ? "/" : path.substr(0, slash));
    const char* const name = listed.IsFolder() ? "" : path.c_str() + slash + 1;
    // The files of one folder listed one by one (a selection dropped from a
    // file manager) share their folder's descriptor, looked at once.
    if (listed.IsFolder() || folder != m_lastParent || !m_lastParentFd.Valid()) {
        m_lastParent.clear();
        m_lastParentFd.Reset(OpenWithoutLinks(folder, O_RDONLY | O_DIRECTORY));
        struct stat st;
        if (!m_lastParentFd.Valid() || ::fstat(m_lastParentFd.Get(), &st) != 0) {
            const int err = errno;
            m_lastParentFd.Reset();
            if (err == ELOOP || err == ENOTDIR || err == EXDEV) {
                result.found = true;
                result.Fail(path, ShredError::Moved);
            } else if (err != ENOENT) {
                result.found = true;
                result.Fail(path, ShredError::ReadFolder, err);
            }
            return false;
        }
        if (!Allowed(path, m_lastParentFd.Get(), st, listed.IsFolder(), result)) {
            m_lastParentFd.Reset();
            return false;
        }
        m_reached = st;
        if (!listed.IsFolder()) {
            m_lastParent = folder;
            m_lastRoot = RecordBlocks(m_folders.AddRoot(folder, st.st_dev, st.st_ino), st);
        }
    }
    if (!listed.IsFolder() &&
        ::fstatat(m_lastParentFd.Get(), name, &m_reached, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            result.found = true;
            result.Fail(path, ShredError::Stat, errno);
        }
        return false;
    }
    if (m_reached.st_dev != listed.Device() || m_reached.st_ino != listed.Inode()) {
        // Nothing at the new target is looked into, let alone written.
        result.found = true;
        result.Fail(path, ShredError::Moved);
        return false;
    }
    return true;
}

bool ShredListing::Allowed(const std::string& path, int fd, const struct stat& st, bool folder,
                           ShredResult& result)
{
    // As rm refuses it: emptying the whole system is never what was meant.
    struct stat root;
    if (folder && ::stat("/", &root) == 0 && st.st_dev == root.st_dev && st.st_ino == root.st_ino) {
        result.found = true;
        result.Fail(path, ShredError::Root);
        return false;
    }
    if (StorageCheck::Refused(fd)) {
        result.found = true;
        result.Fail(path, ShredError::PseudoFiles);
        return false;
    }
    return true;
}

std::uint64_t ShredListing::BytesToWrite(const Entry& entry) const
{
    return entry.regular
               ? WholeBlocks(entry.size) * static_cast<std::uint64_t>(PlanOf(m_quick).count)
               : 0;
}

std::uint16_t ShredListing::DeviceIndex(dev_t dev)
{
    for (std::size_t i = m_devices.size(); i-- > 0;) {
        if (m_devices[i] == dev) {
            return static_cast<std::uint16_t>(i);
        }
    }
    // Beyond the table's reach an entry keeps the last device, which its own
    // check then finds wrong: it fails as replaced, untouched.
    if (m_devices.size() < UINT16_MAX) {
        m_devices.push_back(dev);
    }
    return static_cast<std::uint16_t>(m_devices.size() - 1);
}

bool ShredListing::Add(FolderTree::Index folder, const char* name, const struct stat& st)
{
    Entry entry{m_names.Add(name, std::strlen(name)),
                st.st_ino,
                static_cast<std::uint64_t>(st.st_size),
                folder,
                DeviceIndex(st.st_dev),
                S_ISREG(st.st_mode)};
    m_totalBytes += BytesToWrite(entry);
    m_totalSize += entry.regular ? entry.size : 0;
    m_entries.push_back(entry);
    if (m_entries.size() % kListReportEvery == 0) {
        return m_progress == nullptr || m_progress->OnListed(m_entries.size());
    }
    return true;
}

// Lists every entry below `top` that is not a folder, at every depth, hidden
// ones too. Linked folders are not entered: a link is an entry like a file.
// Nor is anything mounted below the top (another file system, a bind mount
// of a folder from elsewhere, /proc in a chroot): the user listed this one.
bool ShredListing::ListFolder(int topFd, FolderTree::Index top, ShredResult& result)
{
    std::uint64_t topMount = 0;
    MountId(topFd, "", AT_EMPTY_PATH, topMount);
    const dev_t topDev = m_folders.Device(top);
    std::vector<FolderTree::Index> pending{top};
    while (!pending.empty()) {
        const FolderTree::Index folder = pending.back();
        pending.pop_back();
        bool replaced = false;
        const int fd = m_lane.Open(folder, replaced);
        FolderReader reader(fd);
        if (!reader.Ok()) {
            const int err = errno;
            const std::string where = m_folders.Path(folder);
            struct stat st;
            // Looked up by its path only to tell why: trusted only while the
            // path still names the folder listed, not a link put there since.
            const bool known = ::lstat(where.c_str(), &st) == 0 &&
                               st.st_dev == m_folders.Device(folder) &&
                               st.st_ino == m_folders.Inode(folder);
            if (replaced) {
                result.Fail(where, ShredError::FolderReplaced);
            } else if (known && err == EACCES && LostFound(where, st)) {
                result.Caveat({ShredCaveatKind::LostFoundKept, ""});
            } else if (err != ENOENT) {
                result.Fail(where, ShredError::ReadFolder, err,
                            known ? RefusalDetail(0, st.st_uid != ::geteuid(), st.st_uid) : 0);
            }
            continue;
        }
        ++m_foldersListed;
        const std::size_t first = m_entries.size();
        while (const char* name = reader.Next()) {
            struct stat st;
            std::uint64_t mount = 0;
            if (!MountId(fd, name, AT_SYMLINK_NOFOLLOW, mount, &st)) {
                if (errno != ENOENT) {
                    result.Fail(m_folders.PathOf(folder, name), ShredError::Stat, errno);
                }
            } else if (topMount != 0 && mount != 0 ? mount != topMount
                                                   : S_ISDIR(st.st_mode) && st.st_dev != topDev) {
                result.Fail(m_folders.PathOf(folder, name), ShredError::MountPoint);
            } else if (S_ISDIR(st.st_mode)) {
                pending.push_back(
                    RecordBlocks(m_folders.AddChild(folder, name, st.st_dev, st.st_ino), st));
            } else if (!Add(folder, name, st)) {
                m_folders.CloseAll();
                return false;
            }
        }
        const int err = errno;
        // In the order of their inodes, which file systems lay out near the
        // order of their data: the passes then reach the device nearly in
        // sequence instead of in the order of the folder's name hashes.
        std::sort(m_entries.begin() + static_cast<std::ptrdiff_t>(first), m_entries.end(),
                  [](const Entry& a, const Entry& b) { return a.ino < b.ino; });
        if (err != 0) {
            result.Fail(m_folders.Path(folder), ShredError::ReadFolder, err);
        }
    }
    m_folders.CloseAll();
    return true;
}

FolderTree::Index ShredListing::RecordBlocks(FolderTree::Index folder, const struct stat& st)
{
    m_listedBlocks.try_emplace({st.st_dev, st.st_ino}, st.st_blocks);
    return folder;
}
