// The passes: whole 1024-byte blocks of one pattern over the data of an open
// file, sent to the device as they go.
#ifndef VORN_SHRED_OVERWRITEPASS_H
#define VORN_SHRED_OVERWRITEPASS_H

#include <cerrno>
#include <cstdint>
#include <vector>

class FileLease;
class ShredProgress;

inline constexpr std::uint64_t kShredBlockSize = 1024;
// A pass over a large file starts write-back of each chunk as soon as it is
// written and waits for the chunk before: at most two chunks are dirty or in
// flight, and progress counts only what reached the device. 4 MiB went
// faster than 16 MiB (the device starts sooner and the waits overlap more).
inline constexpr std::uint64_t kShredChunkSize = 4u << 20;

// What a pass returns when the file shrank under it (another program
// truncated it): the freed blocks were never overwritten.
inline constexpr int kFileChanged = ESTALE;

// A pass writes whole blocks: the length rounded up to the next block.
inline std::uint64_t WholeBlocks(std::uint64_t length)
{
    return (length + kShredBlockSize - 1) / kShredBlockSize * kShredBlockSize;
}

// The passes of a mode, in order, each the byte it writes over a file's
// data; the file is renamed holding the last.
struct PassPlan
{
    const unsigned char* patterns;
    int count;

    unsigned char Pattern(int pass) const { return patterns[pass]; }
    unsigned char Last() const { return patterns[count - 1]; }
};

// The plan of a run: the zero pass, then unless quick the one pass. The one
// place where a mode or a pattern is set.
PassPlan PlanOf(bool quick);

// A range of a file that holds data, in whole blocks: [start, end).
struct DataRange
{
    std::uint64_t start;
    std::uint64_t end;
};
using DataMap = std::vector<DataRange>;

// The ranges of the open file `fd`, `length` bytes long, that a pass writes.
// A pass leaves them as they were, so one search serves every pass.
DataMap FindData(int fd, std::uint64_t length);

// How a pass reaches the device.
enum class PassFlush
{
    ByCaller, // the caller makes it durable (a batch of small files at once)
    Chunks,   // chunk by chunk, each dropped from the page cache once there
};

// Overwrites every range of the open file `fd` that holds data with whole
// blocks of `pattern`, leaves holes unallocated and leaves the
// length rounded up to whole blocks. Unless `flush` leaves it to the
// caller, the pass is sent to the device chunk by chunk and ends with
// fdatasync. Reports `reported` plus the bytes of the file
// on the device so far to `progress`, once per chunk and at the end. `data`,
// when given, is where the file holds data (else it is searched as it goes).
// `lease`, when given, is looked at once per chunk, and let go once broken.
// Returns 0 on success, ECANCELED when `progress` cancelled, kFileChanged
// when the file became shorter than `length`, or another errno.
int OverwritePass(int fd, std::uint64_t length, unsigned char pattern,
                  ShredProgress* progress = nullptr, std::uint64_t reported = 0,
                  PassFlush flush = PassFlush::Chunks, const DataMap* data = nullptr,
                  FileLease* lease = nullptr);

// Reads back what the last pass left in the open file `fd`, `length` bytes
// long: every byte of its data (`data`, or searched when null) must be
// `pattern`. `fromStorage` drops the cached pages first, so that the reads
// reach the driver (a FUSE driver may have put the writes elsewhere).
// Returns 0, kFileChanged when a byte differs or the data ends early, or
// the errno; 0 also for a descriptor not open for reading (a write-only
// file), which can only be checked by its length. The file's pages leave
// the cache afterwards.
int CheckPass(int fd, std::uint64_t length, unsigned char pattern, const DataMap* data,
              bool fromStorage);

// Writes whole blocks of zeros into the new, empty file open on `fd` until it
// holds `length` bytes or the file system takes no more, sent to the device
// chunk by chunk as a pass is, and flushes what it wrote. `written` receives
// the bytes written. Returns 0 when all of `length` was written, ECANCELED
// (nothing flushed), or the errno that stopped it (ENOSPC, EDQUOT, EFBIG)
// once what came before is on the device.
int FillZeros(int fd, std::uint64_t length, ShredProgress* progress, std::uint64_t reported,
              std::uint64_t& written);

// The zero pass, then (unless `quick`) the one pass, each flushed, on a file
// of `length` bytes. Returns what the failing pass returned, or 0.
int OverwritePasses(int fd, std::uint64_t length, bool quick, ShredProgress* progress = nullptr);

#endif // VORN_SHRED_OVERWRITEPASS_H
