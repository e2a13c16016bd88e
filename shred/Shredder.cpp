/*
 * Shreds one path by giving it alone to a ShredRun, running it, and returning its result; wxString
 * paths become bytes first, and only ShredFile refuses folders.
 */
#include "shred/Shredder.h"

#include "shred/PathEncoding.h"
#include "shred/ShredRun.h"

namespace {

ShredResult RunOne(const std::string& path, bool quick, bool folders)
{
    ShredRun run(quick);
    run.List(ListedPath(path), folders);
    run.Execute();
    // Only one path was listed, so its result is taken as the first.
    return run.Results().front();
}

} // namespace

ShredResult ShredPathBytes(const std::string& path, bool quick)
{
    return RunOne(path, quick, true);
}

ShredResult ShredPath(const wxString& path, bool quick)
{
    return RunOne(PathBytes(path), quick, true);
}

ShredResult ShredFile(const wxString& path, bool quick)
{
    return RunOne(PathBytes(path), quick, false);
}
