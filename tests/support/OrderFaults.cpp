// Reads a log of interposed calls for what broke the order of durability.
#include "tests/support/OrderFaults.h"

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

// Replays the log in order, keeping per descriptor what was last written and whether it was
// flushed, and per thread the renames and removals not yet followed by a folder flush or syncfs.
// Each broken rule appends one message, and removals still pending at the end are reported last.
// An empty log gives no faults.
std::vector<std::string> OrderFaults(const std::vector<Call>& calls)
{
    struct File
    {
        std::string name;
        // -1 until the first write; one pass is told apart from the next only by its pattern byte.
        int pattern = -1; // of the last pass written
        bool flushed = true;
        // Made durable by a syncfs alone: the device's cache owes it.
        bool cacheOwed = false;
        std::thread::id writer;
    };
    struct Stage
    {
        // A rename records its new name, so that a later removal of that name on the same thread
        // can be matched against it.
        std::vector<std::string> renamed, removed; // not flushed yet
    };
    std::map<int, File> files; // by descriptor
    // The descriptor a name in a folder was last opened on.
    std::map<std::pair<ino_t, std::string>, int> byName;
    std::map<std::thread::id, Stage> stages;
    std::vector<std::string> faults;
    // A member's fdatasync flushes the device's cache for every file its thread wrote.
    const auto cacheFlushed = [&](std::thread::id thread) {
        for (auto& file : files) {
            if (file.second.writer == thread) {
                file.second.cacheOwed = false;
            }
        }
    };
    for (const Call& call : calls) {
        Stage& stage = stages[call.thread];
        switch (call.kind) {
        case Call::Open:
            files[call.fd] = File{call.name, -1, true, false, call.thread};
            byName[{call.folder, call.name}] = call.fd;
            break;
        case Call::Write: {
            for (auto& file : files) {
                // Any file this thread still owes to the cache is reported once, and then the
                // whole debt is cleared, so one missing fdatasync gives one message.
                if (file.second.writer == call.thread && file.second.cacheOwed) {
                    faults.push_back("a pass's syncfs without a member's fdatasync before the "
                                     "next pass");
                    cacheFlushed(call.thread);
                    break;
                }
            }
            File& file = files[call.fd];
            // Writes with the same pattern belong to one pass and pass freely. A change of
            // pattern, say 0x55 then 0xAA, with no flush in between is a fault. A descriptor never
            // logged as opened gets an unnamed entry here.
            if (file.pattern >= 0 && file.pattern != call.pattern && !file.flushed) {
                faults.push_back("pass begun before the one before was flushed: " + file.name);
            }
            file.pattern = call.pattern;
            file.flushed = false;
            file.writer = call.thread;
            break;
        }
        // Counts as the flush only for this thread's unflushed files, and leaves them owed to the
        // device cache. It also settles the thread's pending renames and removals.
        case Call::SyncFs:
            for (auto& file : files) {
                if (file.second.writer == call.thread && !file.second.flushed) {
                    file.second.flushed = true;
                    file.second.cacheOwed = true;
                }
            }
            stage.renamed.clear();
            stage.removed.clear();
            break;
        case Call::Flush:
            files[call.fd].flushed = true;
            cacheFlushed(call.thread);
            break;
        case Call::FlushDir:
            stage.renamed.clear();
            stage.removed.clear();
            break;
        case Call::WaitRange:
            break;
        case Call::Rename: {
            // Only a name opened earlier in the same folder is checked: the pair of folder inode
            // and name keeps equal names in different folders apart.
            auto fd = byName.find({call.folder, call.name});
            if (fd != byName.end()) {
                const File& file = files[fd->second];
                if (!file.flushed) {
                    faults.push_back("renamed before its last pass was flushed: " + call.name);
                } else if (file.cacheOwed) {
                    faults.push_back("a pass's syncfs without a member's fdatasync before the "
                                     "rename of " +
                                     call.name);
                }
            }
            stage.renamed.push_back(call.to);
            break;
        }
        case Call::Remove:
            // The removed name is matched against the new names of renames this thread made since
            // its last folder flush or syncfs.
            if (std::find(stage.renamed.begin(), stage.renamed.end(), call.name) !=
                stage.renamed.end()) {
                faults.push_back("removed before its rename was flushed: " + call.name);
            }
            stage.removed.push_back(call.name);
            break;
        }
    }
    // A removal still listed here had no folder flush or syncfs after it on its own thread.
    for (const auto& stage : stages) {
        for (const std::string& name : stage.second.removed) {
            faults.push_back("removal never flushed: " + name);
        }
    }
    return faults;
}

// Counts the calls of any listed kind. For example, {Call::Flush, Call::FlushDir} counts every
// file and folder flush.
std::size_t Count(const std::vector<Call>& calls, std::initializer_list<Call::Kind> kinds)
{
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) {
        return std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end();
    }));
}
