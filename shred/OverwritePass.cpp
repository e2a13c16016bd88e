#include "shred/OverwritePass.h"

#include "shred/FileLease.h"
#include "shred/ShredProgress.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// One static segment of many whole blocks of the same pattern, handed to
// the kernel several times per call: the disk still receives whole 1024-byte
// blocks, in a few large pieces instead of a thousand small ones.
constexpr std::size_t kSegmentSize = 64 * kShredBlockSize;
constexpr int kSegmentsPerCall = IOV_MAX < 16 ? IOV_MAX : 16;

using Segment = std::array<unsigned char, kSegmentSize>;

constexpr unsigned char kNormalPasses[] = {0x00, 0x01};
constexpr unsigned char kQuickPasses[] = {0x00};

// The segment of `byte`, filled on first use; both of a run's threads and a
// free-space wipe may ask at once.
const Segment& SegmentOf(unsigned char byte)
{
    static Segment segments[256];
    static std::once_flag filled[256];
    std::call_once(filled[byte], [byte] { segments[byte].fill(byte); });
    return segments[byte];
}

// The errors by which sync_file_range says it has nothing to act on here.
bool NoWriteBack(int err)
{
    return err == EINVAL || err == ESPIPE || err == ENOSYS || err == EOPNOTSUPP;
}

// Writes one pass and, when flushing, keeps the dirty data bounded: each
// chunk's write-back starts once it is written, the chunk before is waited
// for and dropped from the page cache, and only then counted as done.
class PassWriter
{
public:
    PassWriter(int fd, std::uint64_t length, const Segment& segment, PassFlush flush,
               ShredProgress* progress, std::uint64_t reported, FileLease* lease)
        : m_fd(fd), m_length(length), m_flush(flush != PassFlush::ByCaller), m_progress(progress),
          m_reported(reported), m_lease(lease)
    {
        for (iovec& v : m_iov) {
            v.iov_base = const_cast<unsigned char*>(segment.data());
            v.iov_len = kSegmentSize;
        }
    }

    // Writes the pattern over [offset, end). Every byte of the segment is
    // the same, so after a short write the rest can start anywhere.
    int Write(std::uint64_t offset, std::uint64_t end)
    {
        while (offset < end) {
            // Another program truncated the file since the write before:
            // the blocks it freed keep their old content, and writing on
            // would only hide that. (Before a pass's first write the caller
            // has just looked.)
            if (m_wrote) {
                struct stat st;
                if (::fstat(m_fd, &st) != 0) {
                    return errno;
                }
                if (static_cast<std::uint64_t>(st.st_size) < m_length) {
                    return kFileChanged;
                }
            }
            std::uint64_t want = end - offset;
            if (want > kSegmentSize * kSegmentsPerCall) {
                want = kSegmentSize * kSegmentsPerCall;
            }
            const int count = static_cast<int>((want + kSegmentSize - 1) / kSegmentSize);
            m_iov[count - 1].iov_len = want - (count - 1) * kSegmentSize;
            const ssize_t written = ::pwritev(m_fd, m_iov, count, static_cast<off_t>(offset));
            m_iov[count - 1].iov_len = kSegmentSize;
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                const int err = errno;
                if (CannotGrow(err) && offset < m_length && offset + want > m_length) {
                    // The file could not grow to whole blocks (a full volume):
                    // its old content is overwritten all the same, where it
                    // lies, and the pass still fails.
                    OverwriteInPlace(offset);
                }
                return err;
            }
            if (written == 0) {
                return EIO;
            }
            offset += static_cast<std::uint64_t>(written);
            m_reached = offset;
            m_wrote = true;
            if (m_flush && offset - m_sent >= kShredChunkSize) {
                if (const int err = Advance(offset)) {
                    return err;
                }
            }
        }
        return 0;
    }

    // The whole pass on the device, out of the page cache, and reported.
    int Finish(std::uint64_t total)
    {
        if (!m_flush) {
            return 0;
        }
        // The pass must reach the device: the kernel drops dirty pages of a
        // removed file, which would leave the old content on disk.
        if (::fdatasync(m_fd) != 0) {
            return errno;
        }
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
        return total > m_done ? Report(total) : 0;
    }

    // Where the last write ended.
    std::uint64_t Reached() const { return m_reached; }

private:
    // The errors of a write that would have had to allocate: FAT drivers
    // say EPERM.
    static bool CannotGrow(int err)
    {
        return err == ENOSPC || err == EDQUOT || err == EFBIG || err == EPERM;
    }

    // Writes the pattern over [offset, m_length) alone: no byte past the
    // file's end, so nothing to allocate.
    void OverwriteInPlace(std::uint64_t offset)
    {
        while (offset < m_length) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_length - offset, kSegmentSize));
            const ssize_t written =
                ::pwrite(m_fd, m_iov[0].iov_base, want, static_cast<off_t>(offset));
            if (written <= 0 && errno != EINTR) {
                return;
            }
            offset += written > 0 ? static_cast<std::uint64_t>(written) : 0;
        }
        ::fdatasync(m_fd);
    }

    // Starts write-back of [m_sent, upTo), then waits for the chunk before.
    int Advance(std::uint64_t upTo)
    {
        if (::sync_file_range(m_fd, static_cast<off_t>(m_sent), static_cast<off_t>(upTo - m_sent),
                              SYNC_FILE_RANGE_WRITE) != 0 &&
            !NoWriteBack(errno)) {
            return errno;
        }
        const std::uint64_t before = m_sent;
        m_sent = upTo;
        // Every chunk, the first of a pass too: a program that opened the
        // file waits no longer than one.
        if (m_lease != nullptr) {
            m_lease->Intact();
        }
        if (before == m_done) {
            return 0; // the first chunk: nothing written back yet
        }
        if (::sync_file_range(m_fd, static_cast<off_t>(m_done), static_cast<off_t>(before - m_done),
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                  SYNC_FILE_RANGE_WAIT_AFTER) != 0 &&
            !NoWriteBack(errno)) {
            return errno;
        }
        // Clean now: dropping it keeps the user's own files in the cache.
        ::posix_fadvise(m_fd, static_cast<off_t>(m_done), static_cast<off_t>(before - m_done),
                        POSIX_FADV_DONTNEED);
        m_done = before;
        return Report(m_done);
    }

    int Report(std::uint64_t bytes)
    {
        if (m_progress != nullptr && !m_progress->OnWritten(m_reported + bytes)) {
            return ECANCELED;
        }
        return 0;
    }

    int m_fd;
    std::uint64_t m_length;
    bool m_flush;
    ShredProgress* m_progress;
    std::uint64_t m_reported;
    FileLease* m_lease;
    iovec m_iov[kSegmentsPerCall];
    bool m_wrote = false; // this pass wrote before
    std::uint64_t m_reached = 0;
    std::uint64_t m_sent = 0; // write-back started for [0, m_sent)
    std::uint64_t m_done = 0; // [0, m_done) on the device and reported
};

// The next range at or after `offset` that holds data, block-aligned and
// ending no later than `total`; false when only holes follow. Where the file
// system cannot tell holes (no SEEK_DATA), the rest of the file is data.
bool NextData(int fd, std::uint64_t offset, std::uint64_t total, std::uint64_t& start,
              std::uint64_t& end)
{
    const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
        if (errno == ENXIO) {
            return false;
        }
        start = offset;
        end = total;
        return true;
    }
    const std::uint64_t at = static_cast<std::uint64_t>(data);
    start = at / kShredBlockSize * kShredBlockSize;
    if (start < offset) {
        start = offset;
    }
    // A device answers anything; a range that would not advance is data.
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    end = hole <= data ? total : WholeBlocks(static_cast<std::uint64_t>(hole));
    if (end > total) {
        end = total;
    }
    return start < total;
}

} // namespace

DataMap FindData(int fd, std::uint64_t length)
{
    DataMap map;
    const std::uint64_t total = WholeBlocks(length);
    // Most files have no hole before their end: one question tells.
    const off_t hole = total == 0 ? -1 : ::lseek(fd, 0, SEEK_HOLE);
    if (hole > 0 && WholeBlocks(static_cast<std::uint64_t>(hole)) >= total) {
        map.push_back({0, total});
        return map;
    }
    std::uint64_t offset = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    while (offset < total && NextData(fd, offset, total, start, end)) {
        map.push_back({start, end});
        offset = end;
    }
    return map;
}

int OverwritePass(int fd, std::uint64_t length, unsigned char pattern, ShredProgress* progress,
                  std::uint64_t reported, PassFlush flush, const DataMap* data, FileLease* lease)
{
    PassWriter writer(fd, length, SegmentOf(pattern), flush, progress, reported, lease);
    const std::uint64_t total = WholeBlocks(length);
    std::uint64_t offset = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // Only the ranges that hold data: writing the holes of a sparse file
    // would allocate its whole length and could fill the file system.
    for (std::size_t i = 0; data != nullptr && i < data->size(); ++i) {
        if (const int err = writer.Write((*data)[i].start, (*data)[i].end)) {
            return err;
        }
        offset = (*data)[i].end;
    }
    while (data == nullptr && offset < total && NextData(fd, offset, total, start, end)) {
        if (const int err = writer.Write(start, end)) {
            return err;
        }
        offset = end;
    }
    if (offset < total) {
        // The file ends in a hole: round its length up without allocating.
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            return errno;
        }
        if (static_cast<std::uint64_t>(st.st_size) < total &&
            ::ftruncate(fd, static_cast<off_t>(total)) != 0) {
            return errno;
        }
    }
    return writer.Finish(total);
}

namespace {

// Whether [offset, end) of the open file holds only `segment`'s byte: 0,
// kFileChanged or the errno. Read, not mapped: another program's truncation
// would make a mapping's pages fault.
int CheckRange(int fd, std::uint64_t offset, std::uint64_t end, const Segment& segment)
{
    thread_local std::vector<unsigned char> buffer(kSegmentSize * kSegmentsPerCall);
    while (offset < end) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, buffer.size()));
        const ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno == EBADF ? 0 : errno; // open for writing alone
        }
        if (got == 0) {
            return kFileChanged;
        }
        for (std::size_t at = 0; at < static_cast<std::size_t>(got); at += kSegmentSize) {
            const std::size_t piece = std::min(kSegmentSize, static_cast<std::size_t>(got) - at);
            if (std::memcmp(buffer.data() + at, segment.data(), piece) != 0) {
                return kFileChanged;
            }
        }
        offset += static_cast<std::uint64_t>(got);
    }
    return 0;
}

} // namespace

int CheckPass(int fd, std::uint64_t length, unsigned char pattern, const DataMap* data,
              bool fromStorage)
{
    if (fromStorage) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    DataMap found;
    if (data == nullptr) {
        found = FindData(fd, length);
        data = &found;
    }
    for (const DataRange& range : *data) {
        if (const int err = CheckRange(fd, range.start, range.end, SegmentOf(pattern))) {
            return err;
        }
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return 0;
}

int FillZeros(int fd, std::uint64_t length, ShredProgress* progress, std::uint64_t reported,
              std::uint64_t& written)
{
    // A length of 0 for the writer: a file that only grows is never shorter
    // than that, so the check for another program's truncation stays quiet.
    PassWriter writer(fd, 0, SegmentOf(0x00), PassFlush::Chunks, progress, reported, nullptr);
    int err = writer.Write(0, length);
    // Near the end of the free space a drive refuses a large write whole
    // where single blocks still fit.
    if (err == ENOSPC || err == EDQUOT || err == EPERM) {
        while (writer.Reached() < length &&
               writer.Write(writer.Reached(), writer.Reached() + kShredBlockSize) == 0) {
        }
    }
    written = writer.Reached();
    if (err == ECANCELED) {
        return err;
    }
    if (const int flushed = writer.Finish(written)) {
        return flushed;
    }
    return err;
}

PassPlan PlanOf(bool quick)
{
    return quick ? PassPlan{kQuickPasses, static_cast<int>(std::size(kQuickPasses))}
                 : PassPlan{kNormalPasses, static_cast<int>(std::size(kNormalPasses))};
}

int OverwritePasses(int fd, std::uint64_t length, bool quick, ShredProgress* progress)
{
    const PassPlan plan = PlanOf(quick);
    int err = 0;
    for (int pass = 0; pass < plan.count && err == 0; ++pass) {
        err = OverwritePass(fd, length, plan.Pattern(pass), progress,
                            static_cast<std::uint64_t>(pass) * WholeBlocks(length));
    }
    return err;
}
