// What a run will destroy, found before the first byte is written: each
// listed path reached again as the object the user pointed at, and every
// entry below a listed folder, each with the identity it had when it was
// listed, so that a swap before its turn cannot redirect the writes.
#ifndef VORN_SHRED_SHREDLISTING_H
#define VORN_SHRED_SHREDLISTING_H

#include "shred/Fd.h"
#include "shred/FolderTree.h"
#include "shred/ListedPath.h"
#include "shred/NameStore.h"
#include "shred/ShredResult.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

class ShredProgress;

class ShredListing
{
public:
    // One entry to destroy. Kept small: a run may list millions.
    struct Entry
    {
        NameStore::Id name;
        ino_t ino;
        std::uint64_t size;
        FolderTree::Index folder;
        std::uint16_t device; // see Device: an overlay's files lie on their layer's
        bool regular;
    };
    // One listed path and its entries.
    struct Target
    {
        std::size_t begin; // its entries in Entries()
        std::size_t end;
        ShredResult result; // what listing found; completed by the run
        // The folder its entries were found in, and whether below it at
        // every depth (a listed folder) or in it alone (a listed file).
        FolderTree::Index root = FolderTree::kNoParent;
        bool tree = false;
    };

    // `progress` hears how many entries are listed, and may cancel; it may
    // be null and is not owned. `quick` sets how many passes the totals count.
    ShredListing(bool quick, ShredProgress* progress);
    ShredListing(const ShredListing&) = delete;
    ShredListing& operator=(const ShredListing&) = delete;

    // Lists what the user pointed at, reached again without following any
    // link and checked to be the same object: a file or link is one entry;
    // a folder gives every entry below it (it is emptied only when
    // `folders` is set). Returns false when the listing was cancelled.
    bool List(const ListedPath& listed, bool folders);
    // Listing is over: no folder stays open, nor its file system busy.
    void Done();

    FolderTree& Folders() { return m_folders; }
    const NameStore& Names() const { return m_names; }
    const std::deque<Entry>& Entries() const { return m_entries; }
    std::vector<Target>& Targets() { return m_targets; }
    dev_t Device(const Entry& entry) const { return m_devices[entry.device]; }
    // A folder's blocks when it was listed, by its identity.
    std::int64_t ListedBlocks(dev_t dev, ino_t ino) const;
    // Bytes all passes will cover: each regular file rounded up to whole
    // blocks, once per pass.
    std::uint64_t BytesToWrite(const Entry& entry) const;
    std::uint64_t TotalBytes() const { return m_totalBytes; }
    // The listed regular files' sizes, each byte once.
    std::uint64_t TotalSize() const { return m_totalSize; }
    // Folders whose entries were listed: they are emptied and stay.
    std::uint64_t TotalFolders() const { return m_foldersListed; }

private:
    bool Reach(const ListedPath& listed, ShredResult& result);
    // Whether `path`, held by the folder open on `fd` (the path itself when
    // it is a folder) whose information is `st`, may be listed at all;
    // fails `result` when not.
    bool Allowed(const std::string& path, int fd, const struct stat& st, bool folder,
                 ShredResult& result);
    bool ListFolder(int topFd, FolderTree::Index top, ShredResult& result);
    bool Add(FolderTree::Index folder, const char* name, const struct stat& st);
    std::uint16_t DeviceIndex(dev_t dev);
    FolderTree::Index RecordBlocks(FolderTree::Index folder, const struct stat& st);

    bool m_quick;
    ShredProgress* m_progress;
    FolderTree m_folders;
    FolderLane m_lane{m_folders, FolderTree::Lane::Main}; // listing is the main thread's
    NameStore m_names;
    std::deque<Entry> m_entries; // grows without copying what it holds
    std::vector<Target> m_targets;
    std::vector<dev_t> m_devices; // few: one per mount or overlay layer
    // Per folder, by its identity (a folder may be listed twice).
    std::map<std::pair<dev_t, ino_t>, std::int64_t> m_listedBlocks;
    std::uint64_t m_totalBytes = 0;
    std::uint64_t m_totalSize = 0;
    std::uint64_t m_foldersListed = 0;
    // The folder of the file listed before, as a path, open and as recorded.
    std::string m_lastParent;
    Fd m_lastParentFd;
    struct stat m_reached = {}; // the listed object last reached
    FolderTree::Index m_lastRoot = FolderTree::kNoParent;
};

#endif // VORN_SHRED_SHREDLISTING_H
