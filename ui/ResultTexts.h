// The words for what the engine reports: failures, their summary for a
// row, what the storage could not promise and the system's errors, all in
// this program's own Chinese whatever the locale.
#ifndef VORN_UI_RESULTTEXTS_H
#define VORN_UI_RESULTTEXTS_H

#include "shred/ShredResult.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace texts {

// Why one entry was not destroyed: "无法改名：操作不被允许".
wxString Reason(const ShredFailure& failure);
// An amount of data for people: "1.2 GB".
wxString DataSize(std::uint64_t bytes);
// A system error number in words; an unusual one in the system's own
// text with its number.
wxString SystemError(int err);
// One line for a listed path's row: the reason of its only failure (its
// path left out when it is `listed` itself), or how many failed and the first.
wxString Summary(const ShredResult& result, const std::string& listed);
// A row that was shredded on storage that may keep the old content.
wxString Caveat(const ShredCaveat& caveat);
// Every failure of a row, one a line ("path：reason"), then every caveat:
// at most `limit` lines, and then how many more there are.
wxString Details(const ShredResult& result, std::size_t limit = SIZE_MAX);
// A row's progress cell after a run: the failure with its summary, the
// first caveat, or done.
wxString Outcome(const ShredResult& result, const std::string& listed);

// The account at the end of a run: how many files were destroyed and how
// much data, how many failed, how many rows carry a caveat, whether it was
// cancelled, and that the `folders` emptied remain; a sentence a line.
wxString Account(const std::vector<ShredResult>& results, std::uint64_t folders);

} // namespace texts

#endif // VORN_UI_RESULTTEXTS_H
