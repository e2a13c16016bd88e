// The C library calls that decide what the engine makes durable when, and
// how it renames and removes, interposed for the engine's test program: a log
// of those calls, failures on demand, and another program's act at a chosen
// moment. The definitions are compiled into the test program itself (not an
// archive), so the program's own unlinkat, pwritev64, fsync... are these.
#ifndef VORN_TESTS_SUPPORT_INTERPOSED_H
#define VORN_TESTS_SUPPORT_INTERPOSED_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// One logged call.
struct Call
{
    enum Kind
    {
        Open,      // a file (not a folder) opened: name
        Write,     // pwritev: pattern, end offset
        SyncFs,    // the whole file system
        Flush,     // fsync or fdatasync of a file
        FlushDir,  // fsync of a folder (its number may have been a file's)
        WaitRange, // sync_file_range that waited: end of the range
        Rename,    // name to `to`
        Remove,    // name
    } kind;
    int fd = -1;
    std::string name;
    std::string to;
    unsigned char pattern = 0;
    std::uint64_t end = 0;
    std::thread::id thread = std::this_thread::get_id();
    ino_t folder = 0; // of an Open or Rename: names repeat across folders
};

// Another program at work on a listed file while the run destroys it: once,
// at the chosen moment, `act` is done, given the path the file has then.
struct Meddler
{
    enum When
    {
        AtWrite,        // the first write to the file named `trigger`
        BeforeRename,   // just before the target is renamed
        AfterRename,    // at the flush between the target's rename and removal
        AfterLastWrite, // just after the first write of the last pattern to `trigger`
    } when;
    std::string trigger;
    std::function<void(const std::string& path)> act;
    std::string folder, name, temp; // the target's; temp once renamed
    bool done = false;
    unsigned char lastPattern = 0x01; // the run's last pass
};

// Set by a test around the run it watches or disturbs, and reset after it.
// The engine renames and removes one batch on a second thread while it
// writes the next: the log and the meddler are guarded inside.
extern std::vector<Call>* g_calls; // recording while set
extern Meddler* g_meddler;
extern std::string g_failFile; // the file whose writes or write-back fail with EIO
extern Call::Kind g_failKind;  // Write or WaitRange
extern bool g_failTempUnlink;  // removing a "del.file.*" name fails with EBUSY
extern int g_renameat2Error;   // the errno renameat2 fails with; 0: the real call
extern int g_linkatError;      // the same for linkat
extern int g_plainRenames;     // renameat calls, counted
extern bool g_fullVolume;      // writes past a file's end fail, as on a full volume
extern pid_t* g_waitFor;       // a process the next fdatasync waits for, once

#endif // VORN_TESTS_SUPPORT_INTERPOSED_H
