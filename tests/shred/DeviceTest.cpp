// Proof on real file systems that the data is gone from the device, not only
// from the name space: loop-mounted images are searched byte by byte for the
// content of shredded files, and storage that cannot be overwritten in place
// must say so in the result.
#include "shred/FreeSpaceWipe.h"
#include "shred/ShredProgress.h"
#include "shred/ShredRun.h"
#include "shred/Shredder.h"
#include "tests/support/Mounted.h"
#include "tests/support/ShredPrint.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <sys/quota.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Counts the places where `marker` occurs in the file at `path`, reading it
// in pieces that overlap by the marker's length.
size_t Occurrences(const std::string& path, const std::string& marker)
{
    std::ifstream in(path, std::ios::binary);
    std::string carry;
    std::string piece(1 << 20, '\0');
    size_t count = 0;
    while (in.read(&piece[0], static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        const std::string window = carry + piece.substr(0, static_cast<size_t>(in.gcount()));
        for (size_t at = window.find(marker); at != std::string::npos;
             at = window.find(marker, at + 1)) {
            ++count;
        }
        carry = window.size() >= marker.size() ? window.substr(window.size() - marker.size() + 1)
                                               : window;
    }
    return count;
}

// The marker is built at run time so that it is not in this binary.
std::string Marker()
{
    std::string marker = "VORN-MARKER-";
    for (int i = 0; i < 8; ++i) {
        marker += static_cast<char>('A' + (i * 7) % 26);
    }
    return marker;
}

// What the result says about the content, leaving out what it says about names.
std::vector<ShredCaveat> ContentCaveats(const ShredResult& result)
{
    std::vector<ShredCaveat> caveats;
    for (const ShredCaveat& caveat : result.caveats) {
        if (caveat.kind != ShredCaveatKind::NamesKept) {
            caveats.push_back(caveat);
        }
    }
    return caveats;
}

// Runs `body` on each case's file system, made and mounted afresh; returns
// the file systems this machine could not mount (the other cases still run).
template <typename Case, size_t N, typename Body>
std::string OnEachFileSystem(const Case (&cases)[N], Body body)
{
    std::string unmountable;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs.name);
        TempDir dir;
        Mounted fs(c.fs, dir);
        if (!fs.Ok()) {
            unmountable += std::string(c.fs.name) + " (" + fs.Why() + ") ";
            continue;
        }
        body(c, fs);
    }
    return unmountable;
}

} // namespace

TEST(Device, ShreddedContentIsGoneFromEveryFileSystem)
{
    struct Case
    {
        FileSystem fs;
        std::optional<ShredCaveatKind> caveat; // none: overwritten in place
        // Small files also put there by mtools, at rest before the mount:
        // fusefat put a write after a read of such a file at its end.
        bool fromMtools = false;
    };
    const std::optional<ShredCaveatKind> inPlace;
    const Case cases[] = {
        {{"ext4", Driver::Kernel, "mkfs.ext4 -q -F", 32}, inPlace},
        {{"ext4 data=journal", Driver::Kernel, "mkfs.ext4 -q -F", 32, "data=journal"},
         ShredCaveatKind::JournalledData},
        {{"xfs", Driver::Kernel, "mkfs.xfs -q -f", 320}, inPlace},
        {{"btrfs", Driver::Kernel, "mkfs.btrfs -q -f", 128}, ShredCaveatKind::CopyOnWrite},
        {{"FAT32 (fusefat)", Driver::FuseFat, "mkfs.vfat -F 32", 64}, inPlace, true},
        {{"exFAT (exfat-fuse)", Driver::ExFat, "mkfs.exfat", 64}, inPlace},
        {{"NTFS (ntfs-3g)", Driver::Ntfs, "mkfs.ntfs -q -F -Q", 64}, inPlace},
        {{"tmpfs", Driver::Tmpfs, "", 0}, inPlace},
    };
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting an image needs root; run the suite as root (as CI does)";
    }
    const std::string marker = Marker();
    std::string content;
    while (content.size() < 300000) {
        content += marker + " ";
    }
    const std::string unmountable = OnEachFileSystem(cases, [&](const Case& c, Mounted& fs) {
        MakeDir(fs / "folder");
        MakeDir(fs / "folder/sub");
        WriteFile(fs / "single.txt", content.substr(0, 1500));
        WriteFile(fs / "folder/big.bin", content);
        WriteFile(fs / "folder/sub/small", marker);
        WriteFile(fs / "quick.txt", content.substr(0, 5000));
        ::sync();
        std::vector<std::pair<std::string, bool>> listed{
            {"single.txt", false}, {"folder", false}, {"quick.txt", true}};
        if (c.fromMtools) {
            TempDir source;
            MakeDir(source / "stick");
            WriteFile(source / "stick/passwords.txt", (marker + " pw ") + marker);
            WriteFile(source / "stick/银行卡号.txt", marker + " 6222");
            ASSERT_TRUE(fs.Unmount());
            ASSERT_TRUE(Shell("mcopy -s -i " + Quoted(fs.Image()) + " " + Quoted(source / "stick") +
                              " ::/"));
            ASSERT_TRUE(fs.Remount());
            listed.emplace_back("stick", true);
        }

        for (const auto& [name, quick] : listed) {
            SCOPED_TRACE(name);
            const ShredResult result = ShredPath(W(fs / name), quick);
            EXPECT_TRUE(result.Complete()) << Describe(result);
            const std::vector<ShredCaveat> caveats = ContentCaveats(result);
            if (c.caveat) {
                ASSERT_EQ(1u, caveats.size());
                EXPECT_EQ(*c.caveat, caveats[0].kind);
            } else {
                EXPECT_TRUE(caveats.empty()) << caveats[0].fileSystem;
            }
        }
        EXPECT_FALSE(Exists(fs / "single.txt"));
        EXPECT_FALSE(Exists(fs / "quick.txt"));
        EXPECT_EQ(std::vector<std::string>{"sub"}, ListNames(fs / "folder"));
        EXPECT_TRUE(ListNames(fs / "folder/sub").empty());

        ASSERT_TRUE(fs.Unmount());
        if (!c.caveat && c.fs.driver != Driver::Tmpfs) {
            EXPECT_EQ(0u, Occurrences(fs.Image(), marker));
        }
    });
    if (!unmountable.empty()) {
        GTEST_SKIP() << "this machine could not mount: " << unmountable;
    }
}

namespace {

// Where a file system keeps copies of names by design, out of any folder.
enum class Log
{
    None,
    Ext4Journal, // inode 8
    NtfsLogFile, // $LogFile, record 2
};

// The image with its journal or log blanked out, as The Sleuth Kit lists the
// blocks that hold it.
std::string WithoutLog(const std::string& image, Log log)
{
    std::string bytes = ReadFile(image);
    if (log == Log::None) {
        return bytes;
    }
    const std::string stat =
        Output("istat " + Quoted(image) + (log == Log::Ext4Journal ? " 8" : " 2"));
    const std::string sizes = Output("fsstat " + Quoted(image));
    const char* label = log == Log::Ext4Journal ? "Block Size: " : "Cluster Size: ";
    const std::string::size_type size = sizes.find(label);
    const std::string::size_type list =
        stat.find('\n', stat.find(log == Log::Ext4Journal ? "Direct Blocks:" : "$DATA (128-1)"));
    const size_t block = size == std::string::npos
                             ? 0
                             : std::strtoul(&sizes[size + std::strlen(label)], nullptr, 10);
    if (block == 0 || list == std::string::npos) {
        ADD_FAILURE() << "cannot find the log of " << image;
        return bytes;
    }
    std::istringstream numbers(stat.substr(list));
    for (size_t number; numbers >> number;) {
        if ((number + 1) * block <= bytes.size()) {
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(number * block), block, '\0');
        }
    }
    return bytes;
}

// A distinctive name of 25 characters, no piece of it shared with another.
std::string SecretName(int i)
{
    static const char kLetters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
    std::string name;
    std::uint32_t v = 2654435761u * static_cast<std::uint32_t>(i + 1);
    while (name.size() < 25) {
        v = v * 1103515245u + 12345u;
        name += kLetters[(v >> 16) % (sizeof kLetters - 1)];
    }
    return name;
}

std::string Utf16(const std::string& ascii)
{
    std::string wide;
    for (char c : ascii) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

// How `name` may lie on a device: whole in ASCII or UTF-16LE, and in the
// UTF-16LE pieces of `entry` characters a folder keeps: a FAT long-name
// entry holds 13 characters as 5, 6 and 2 with bytes between, an exFAT name
// entry 15. `lastPiece`: whether the name's last piece is looked for too.
std::vector<std::string> Traces(const std::string& name, size_t entry, bool lastPiece)
{
    std::vector<std::string> traces{name, Utf16(name)};
    const size_t end = lastPiece || entry == 0 ? name.size() : (name.size() - 1) / entry * entry;
    for (size_t at = 0; entry != 0 && at < end; at += entry) {
        if (entry == 13) {
            traces.push_back(Utf16(name.substr(at, 5)));
            traces.push_back(Utf16(name.substr(at + 5, 6)));
        } else {
            traces.push_back(Utf16(name.substr(at, entry)));
        }
    }
    return traces;
}

// Stops the run as soon as the folder holds a throwaway entry.
// Once the folder is being filled: cancels, or, when `beside` is named,
// writes a file there as another program on the volume would.
class AtThrowaway : public ShredProgress
{
public:
    AtThrowaway(std::string folder, std::string beside)
        : m_folder(std::move(folder)), m_beside(std::move(beside))
    {}
    bool OnListed(std::uint64_t) override { return true; }
    bool OnEntry(const std::string&, std::uint64_t) override { return true; }
    bool OnWritten(std::uint64_t) override
    {
        for (const std::string& name : ListNames(m_folder)) {
            if (name[0] == '~' && !m_done) {
                m_done = true;
                if (!m_beside.empty()) {
                    WriteFile(m_beside, std::string(1 << 20, 'b'));
                }
                return !m_beside.empty();
            }
        }
        return true;
    }
    bool Done() const { return m_done; }

private:
    std::string m_folder;
    std::string m_beside;
    bool m_done = false;
};

} // namespace

TEST(Device, RemovedNamesAreGoneFromTheFolders)
{
    struct Case
    {
        FileSystem fs;
        Log log;
        size_t entry; // characters of a name piece its folders keep, if pieces
        // exFAT: every entry set is 3 entries or more, so a run of freed
        // entries that sets cannot tile leaves its last 1 or 2 entries: the
        // end of the name freed last there.
        bool lastPiece;
        // The folder gives its storage back before it is written, or keeps
        // names where no fill reaches (NTFS's index root): rows say so.
        bool namesKept;
    };
    const Case cases[] = {
        {{"FAT32 (fusefat)", Driver::FuseFat, "mkfs.vfat -F 32", 64}, Log::None, 13, true, false},
        {{"exFAT (exfat-fuse)", Driver::ExFat, "mkfs.exfat", 64}, Log::None, 15, false, false},
        {{"NTFS (ntfs-3g)", Driver::Ntfs, "mkfs.ntfs -q -F -Q", 64},
         Log::NtfsLogFile,
         0,
         true,
         true},
        {{"ext4", Driver::Kernel, "mkfs.ext4 -q -F", 32}, Log::Ext4Journal, 0, true, false},
        {{"xfs", Driver::Kernel, "mkfs.xfs -q -f", 320}, Log::None, 0, true, true},
    };
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting an image needs root; run the suite as root (as CI does)";
    }
    const std::string unmountable = OnEachFileSystem(cases, [&](const Case& c, Mounted& fs) {
        // A folder listed whole, and files of another listed one by one
        // beside two that stay: one named as a throwaway entry would be.
        MakeDir(fs / "listed");
        MakeDir(fs / "other");
        std::vector<std::string> names;
        for (int i = 0; i < 50; ++i) {
            names.push_back(SecretName(i));
            WriteFile(fs / ((i < 45 ? "listed/" : "other/") + names.back()), "x");
        }
        WriteFile(fs / "other/report.txt", "kept");
        WriteFile(fs / "other/~000", "mine");
        ASSERT_TRUE(fs.Remount());

        ShredRun run(false);
        ASSERT_TRUE(run.List(fs / "listed"));
        for (int i = 45; i < 50; ++i) {
            ASSERT_TRUE(run.List(fs / ("other/" + names[static_cast<size_t>(i)])));
        }
        ASSERT_TRUE(run.Execute());
        bool namesKept = false;
        for (const ShredResult& result : run.Results()) {
            EXPECT_TRUE(result.Complete()) << Describe(result);
            for (const ShredCaveat& caveat : result.caveats) {
                namesKept = namesKept || caveat.kind == ShredCaveatKind::NamesKept;
            }
        }
        EXPECT_EQ(c.namesKept, namesKept);
        EXPECT_TRUE(ListNames(fs / "listed").empty());
        EXPECT_EQ((std::vector<std::string>{"report.txt", "~000"}), ListNames(fs / "other"));
        EXPECT_EQ("kept", ReadFile(fs / "other/report.txt"));
        EXPECT_EQ("mine", ReadFile(fs / "other/~000"));

        ASSERT_TRUE(fs.Unmount());
        if (c.namesKept && c.fs.driver != Driver::Ntfs) {
            return; // the index blocks are filled all the same: searched
        }
        const std::string image = WithoutLog(fs.Image(), c.log);
        const std::string deleted = Output("fls -r -d " + Quoted(fs.Image()));
        std::string found;
        for (const std::string& name : names) {
            const std::vector<std::string> traces = Traces(name, c.entry, c.lastPiece);
            for (size_t k = 0; k < traces.size(); ++k) {
                const size_t at = image.find(traces[k]);
                if (at != std::string::npos) {
                    found += name + "@" + std::to_string(at) + "#" + std::to_string(k) + " ";
                    break;
                }
            }
            if (deleted.find(name.substr(0, 13)) != std::string::npos) {
                found += name + "(fls) ";
            }
        }
        EXPECT_EQ("", found) << "names still on the device";
    });

    // Cancelled while the folder is filled: the run stops, and no throwaway
    // entry is left behind. Or another program writes on the volume then,
    // which the fill cannot tell from the folder's growth. Either way the
    // row says that names may remain.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "another program writes");
        TempDir dir;
        Mounted fs({"exFAT (exfat-fuse)", Driver::ExFat, "mkfs.exfat", 64}, dir);
        if (fs.Ok()) {
            MakeDir(fs / "listed");
            for (int i = 0; i < 45; ++i) {
                WriteFile(fs / ("listed/" + SecretName(i)), "x");
            }
            WriteFile(fs / "report.txt", "kept");
            AtThrowaway progress(fs / "listed", cancel ? "" : fs / "beside");
            ShredRun run(false, &progress);
            ASSERT_TRUE(run.List(fs / "listed"));
            EXPECT_EQ(!cancel, run.Execute());
            EXPECT_TRUE(progress.Done());
            EXPECT_TRUE(ListNames(fs / "listed").empty());
            EXPECT_EQ("kept", ReadFile(fs / "report.txt"));
            const std::vector<ShredCaveat>& caveats = run.Results()[0].caveats;
            EXPECT_NE(caveats.end(), std::find(caveats.begin(), caveats.end(),
                                               ShredCaveat{ShredCaveatKind::NamesKept, ""}));
        }
    }
    if (!unmountable.empty()) {
        GTEST_SKIP() << "this machine could not mount: " << unmountable;
    }
}

namespace {

// Watches the file system's used space while the passes run.
class SpaceWatch : public ShredProgress
{
public:
    explicit SpaceWatch(const std::string& path) : m_path(path) { m_base = m_peak = Used(); }
    bool OnListed(std::uint64_t) override { return true; }
    bool OnEntry(const std::string&, std::uint64_t) override { return true; }
    bool OnWritten(std::uint64_t) override
    {
        m_peak = std::max(m_peak, Used());
        return true;
    }
    std::uint64_t Growth() const { return m_peak - m_base; }

private:
    std::uint64_t Used() const
    {
        struct statvfs st;
        ::statvfs(m_path.c_str(), &st);
        return (st.f_blocks - st.f_bfree) * st.f_frsize;
    }
    std::string m_path;
    std::uint64_t m_base;
    std::uint64_t m_peak;
};

} // namespace

TEST(Device, ASparseFileLongerThanTheFreeSpaceCostsOnlyItsData)
{
    TempDir dir;
    Mounted fs({"ext4", Driver::Kernel, "mkfs.ext4 -q -F", 64}, dir);
    VORN_MOUNT_OR_SKIP(fs);
    const std::string marker = Marker();
    std::string data;
    while (data.size() < 1024 * 1024) {
        data += marker + " ";
    }
    {
        // 2 GiB long, 1 MiB of data in the middle, like a disk image.
        const int fd = ::open((fs / "disk.img").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(static_cast<ssize_t>(data.size()),
                  ::pwrite(fd, data.data(), data.size(), 1024LL * 1024 * 1024));
        ASSERT_EQ(0, ::ftruncate(fd, 2048LL * 1024 * 1024 + 100));
        ::close(fd);
    }
    ::sync();
    SpaceWatch watch(fs / "");
    ShredRun run(false, &watch);
    ASSERT_TRUE(run.List(fs / "disk.img"));
    ASSERT_TRUE(run.Execute());
    EXPECT_TRUE(run.Results()[0].Complete()) << Describe(run.Results()[0]);
    EXPECT_FALSE(Exists(fs / "disk.img"));
    EXPECT_LE(watch.Growth(), 64u * 1024) << "the passes allocated the holes";

    ASSERT_TRUE(fs.Unmount());
    EXPECT_EQ(0u, Occurrences(fs.Image(), marker));
}

TEST(Device, AReflinkedCopyIsReportedAndKeepsItsContent)
{
    TempDir dir;
    Mounted fs({"xfs", Driver::Kernel, "mkfs.xfs -q -f -m reflink=1", 320}, dir);
    VORN_MOUNT_OR_SKIP(fs);
    const std::string content(200000, 'r');
    WriteFile(fs / "original", content);
    ::sync();
    ASSERT_TRUE(
        Shell("cp --reflink=always " + Quoted(fs / "original") + " " + Quoted(fs / "copy")));

    const ShredResult result = ShredPath(W(fs / "original"), false);
    EXPECT_TRUE(result.Complete()) << Describe(result);
    const std::vector<ShredCaveat> caveats = ContentCaveats(result);
    ASSERT_EQ(1u, caveats.size());
    EXPECT_EQ(ShredCaveatKind::SharedData, caveats[0].kind);
    EXPECT_FALSE(Exists(fs / "original"));
    EXPECT_EQ(content, ReadFile(fs / "copy"));
}

namespace {

// Mounts made by hand for one test, unmounted in reverse order on every way out.
class ExtraMounts
{
public:
    ~ExtraMounts()
    {
        for (auto point = m_points.rbegin(); point != m_points.rend(); ++point) {
            Shell("umount " + Quoted(*point)) || Shell("umount -l " + Quoted(*point));
        }
    }
    bool Mount(const std::string& arguments, const std::string& point)
    {
        if (!Shell("mount " + arguments + " " + Quoted(point))) {
            return false;
        }
        m_points.push_back(point);
        return true;
    }

private:
    std::vector<std::string> m_points;
};

// Does what another program might to the file being overwritten, once, at
// the run's first report of written bytes.
class AtFirstWrite : public ShredProgress
{
public:
    explicit AtFirstWrite(std::function<void()> act) : m_act(std::move(act)) {}
    bool OnListed(std::uint64_t) override { return true; }
    bool OnEntry(const std::string&, std::uint64_t) override { return true; }
    bool OnWritten(std::uint64_t) override
    {
        if (m_act) {
            std::exchange(m_act, nullptr)();
        }
        return true;
    }

private:
    std::function<void()> m_act;
};

} // namespace

TEST(Device, OtherFileSystemsBelowAListedFolderAreLeftAlone)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting needs root; run the suite as root (as CI does)";
    }
    TempDir dir;
    const std::string top = dir / "top";
    for (const std::string& folder : {top, top + "/memory", top + "/bound", dir / "outside"}) {
        MakeDir(folder);
    }
    WriteFile(dir / "outside/kept", "outside");
    WriteFile(top + "/plain", "plain");
    ExtraMounts mounts;
    ASSERT_TRUE(mounts.Mount("-t tmpfs -o size=1m tmpfs", top + "/memory"));
    ASSERT_TRUE(mounts.Mount("--bind " + Quoted(dir / "outside"), top + "/bound"));
    WriteFile(top + "/memory/kept", "in memory");

    const ShredResult result = ShredPath(W(top), false);
    EXPECT_EQ(1u, result.shredded);
    ASSERT_EQ(2u, result.failures.size()) << Describe(result);
    for (const ShredFailure& failure : result.failures) {
        EXPECT_EQ(ShredError::MountPoint, failure.kind);
    }
    EXPECT_FALSE(Exists(top + "/plain"));
    EXPECT_EQ("outside", ReadFile(dir / "outside/kept"));
    EXPECT_EQ("in memory", ReadFile(top + "/memory/kept"));
}

TEST(Device, AFileOfAnOverlaysLowerLayerIsReported)
{
    TempDir dir;
    Mounted lower({"ext4", Driver::Kernel, "mkfs.ext4 -q -F", 32}, dir);
    VORN_MOUNT_OR_SKIP(lower);
    const std::string marker = Marker();
    WriteFile(lower / "lower.txt", marker);
    ExtraMounts mounts;
    MakeDir(dir / "upper");
    MakeDir(dir / "merged");
    ASSERT_TRUE(mounts.Mount("-t tmpfs -o size=8m tmpfs", dir / "upper"));
    MakeDir(dir / "upper/data");
    MakeDir(dir / "upper/work");
    ASSERT_TRUE(mounts.Mount("-t overlay overlay -o lowerdir=" + lower / "" + ",upperdir=" +
                                 dir / "upper/data" + ",workdir=" + dir / "upper/work",
                             dir / "merged"));
    WriteFile(dir / "merged/upper.txt", "only in the upper layer");

    struct Case
    {
        const char* name;
        bool lowerLayer;
    };
    for (const Case c : {Case{"lower.txt", true}, Case{"upper.txt", false}}) {
        SCOPED_TRACE(c.name);
        const ShredResult result = ShredPath(W(dir / ("merged/" + std::string(c.name))), false);
        EXPECT_TRUE(result.Complete()) << Describe(result);
        EXPECT_FALSE(Exists(dir / ("merged/" + std::string(c.name))));
        ASSERT_EQ(c.lowerLayer ? 1u : 0u, result.caveats.size());
        if (c.lowerLayer) {
            EXPECT_EQ(ShredCaveatKind::LowerLayer, result.caveats[0].kind);
        }
    }
    EXPECT_EQ(marker, ReadFile(lower / "lower.txt")) << "the lower layer is never written";
}

TEST(Device, AFileThatCannotKeepThePromiseIsNotASuccess)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting an image needs root; run the suite as root (as CI does)";
    }
    const std::string marker = Marker();
    // Truncated by another program during its passes; saved over by one on
    // FUSE storage, where each file is flushed alone. (Not fusefat: its own
    // rename over an open file cross-links the two files' clusters.)
    struct Case
    {
        FileSystem fs;
        bool saveOver; // else truncate
        ShredError kind;
    };
    for (const Case& c :
         {Case{{"ext4", Driver::Kernel, "mkfs.ext4 -q -F", 64}, false, ShredError::Changed},
          Case{{"NTFS (ntfs-3g)", Driver::Ntfs, "mkfs.ntfs -q -F -Q", 64},
               true,
               ShredError::Replaced}}) {
        SCOPED_TRACE(c.fs.name);
        TempDir dir;
        Mounted fs(c.fs, dir);
        VORN_MOUNT_OR_SKIP(fs);
        std::string content;
        while (content.size() < 40u << 20) {
            content += marker + " ";
        }
        const std::string path = fs / "big.iso";
        WriteFile(path, content);
        ::sync();
        AtFirstWrite meddler([&] {
            if (c.saveOver) {
                WriteFile(fs / "report.new", "the new report");
                ::rename((fs / "report.new").c_str(), path.c_str());
            } else {
                ::truncate(path.c_str(), 0);
            }
        });
        // Held open for writing, as by the program at work: no lease can be
        // had, and this thread's truncation cannot wait for one to go.
        const int holder = ::open(path.c_str(), O_WRONLY);
        ShredRun run(false, &meddler);
        ASSERT_TRUE(run.List(path));
        run.Execute();
        ::close(holder);
        const ShredResult& result = run.Results()[0];
        ASSERT_EQ(1u, result.failures.size()) << Describe(result);
        EXPECT_EQ(c.kind, result.failures[0].kind);
        EXPECT_TRUE(Exists(path));
        if (c.saveOver) {
            EXPECT_EQ("the new report", ReadFile(path));
        }
    }
    // Sparse on ntfs-3g, which cannot tell its holes: filling them would
    // not fit, so nothing is written.
    {
        TempDir dir;
        Mounted fs({"NTFS (ntfs-3g)", Driver::Ntfs, "mkfs.ntfs -q -F -Q", 64}, dir);
        VORN_MOUNT_OR_SKIP(fs);
        const int fd = ::open((fs / "disk.img").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(static_cast<ssize_t>(marker.size()),
                  ::pwrite(fd, marker.data(), marker.size(), 1 << 20));
        ASSERT_EQ(0, ::ftruncate(fd, 512LL << 20));
        ::close(fd);
        ::sync();
        struct statvfs before, after;
        ASSERT_EQ(0, ::statvfs((fs / "").c_str(), &before));
        const ShredResult result = ShredPath(W(fs / "disk.img"), false);
        ASSERT_EQ(1u, result.failures.size()) << Describe(result);
        EXPECT_EQ(ShredError::NoRoomForHoles, result.failures[0].kind);
        EXPECT_EQ(512u, result.failures[0].detail) << "MiB to fill";
        ASSERT_EQ(0, ::statvfs((fs / "").c_str(), &after));
        EXPECT_EQ(before.f_bfree, after.f_bfree);
        EXPECT_EQ(marker, ReadFile(fs / "disk.img").substr(1 << 20, marker.size()));
    }
}

namespace {

// Content in which every 512-byte piece is unlike any other and unlike
// anything else on a device: pseudo-random, from `seed`.
std::string Unrepeated(std::uint32_t seed, size_t size)
{
    std::string data(size, '\0');
    std::uint64_t v = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (size_t i = 0; i < size; i += 8) {
        v ^= v << 13;
        v ^= v >> 7;
        v ^= v << 17;
        for (size_t b = 0; b < 8 && i + b < size; ++b) {
            data[i + b] = static_cast<char>(v >> (8 * b));
        }
    }
    return data;
}

// How many of the whole 512-byte pieces of `content` lie anywhere on the
// image, at the sector boundaries every file system here keeps data on.
size_t PiecesOnImage(const std::string& image, const std::string& content)
{
    constexpr size_t kPiece = 512;
    std::set<std::string> pieces;
    for (size_t at = 0; at + kPiece <= content.size(); at += kPiece) {
        pieces.insert(content.substr(at, kPiece));
    }
    std::set<std::string> found;
    for (size_t at = 0; at + kPiece <= image.size(); at += kPiece) {
        const std::string piece = image.substr(at, kPiece);
        if (pieces.count(piece) != 0) {
            found.insert(piece);
        }
    }
    return found.size();
}

// Saves `content` as an editor does: a new file, flushed, renamed over the old.
void SaveAsEditorsDo(const std::string& path, const std::string& content)
{
    WriteFile(path + ".tmp", content);
    const int fd = ::open((path + ".tmp").c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    ::rename((path + ".tmp").c_str(), path.c_str());
}

std::uint64_t FreeBlocks(const std::string& path)
{
    struct statvfs st;
    return ::statvfs(path.c_str(), &st) == 0 ? st.f_bfree * st.f_frsize : 0;
}

} // namespace

TEST(Device, ClearingFreeSpaceLeavesNoEarlierVersionAndChangesNoFile)
{
    struct Case
    {
        FileSystem fs;
        bool anonymous; // its fill files have no name
        // Free blocks kept for the file system's own trees, out of reach:
        // the wipe must say so, and old pieces may stay there.
        bool heldBack;
    };
    const Case cases[] = {
        {{"ext4", Driver::Kernel, "mkfs.ext4 -q -F", 32}, true, false},
        {{"xfs", Driver::Kernel, "mkfs.xfs -q -f", 320}, true, true},
        {{"FAT32 (fusefat)", Driver::FuseFat, "mkfs.vfat -F 32", 64}, false, false},
        {{"exFAT (exfat-fuse)", Driver::ExFat, "mkfs.exfat", 64}, false, false},
        {{"NTFS (ntfs-3g)", Driver::Ntfs, "mkfs.ntfs -q -F -Q", 64}, false, false},
    };
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting an image needs root; run the suite as root (as CI does)";
    }
    const std::string versions[] = {Unrepeated(1, 200000), Unrepeated(2, 210000),
                                    Unrepeated(3, 190000)};
    const std::string kept = Unrepeated(4, 300000);
    const std::string unmountable = OnEachFileSystem(cases, [&](const Case& c, Mounted& fs) {
        MakeDir(fs / "docs");
        WriteFile(fs / "docs/kept.bin", kept);
        WriteFile(fs / "notes.txt", "notes");
        // Small files, removed: NTFS keeps their content in their freed records.
        const std::string small = Marker() + "-SMALL";
        for (int i = 0; i < 100; ++i) {
            WriteFile(fs / ("docs/note" + std::to_string(i)), small + std::string(200, 'n'));
        }
        ::sync();
        for (int i = 0; i < 100; ++i) {
            std::remove((fs / ("docs/note" + std::to_string(i))).c_str());
        }
        WriteFile(fs / "docs/report.docx", versions[0]);
        SaveAsEditorsDo(fs / "docs/report.docx", versions[1]);
        SaveAsEditorsDo(fs / "docs/report.docx", versions[2]);
        ASSERT_TRUE(fs.Remount());
        ASSERT_TRUE(ShredPath(W(fs / "docs/report.docx"), false).Complete());
        ASSERT_TRUE(fs.Unmount());
        {
            const std::string image = ReadFile(fs.Image());
            EXPECT_GT(PiecesOnImage(image, versions[0]) + PiecesOnImage(image, versions[1]), 0u)
                << "the earlier versions should still lie in the free space here";
            EXPECT_GT(Occurrences(fs.Image(), small), 0u) << "the small files too";
        }
        ASSERT_TRUE(fs.Remount());
        const std::uint64_t freeBefore = FreeBlocks(fs / "");

        TempDir records;
        const FreeSpaceDrive drive = FreeSpaceWipe::Examine(fs / "docs");
        ASSERT_EQ(0, drive.err);
        ASSERT_EQ(FreeSpaceLimit::None, drive.limit) << drive.fileSystem;
        const FreeSpaceOutcome outcome = FreeSpaceWipe(records.Path()).Run(drive, nullptr);
        EXPECT_EQ(0, outcome.err) << std::strerror(outcome.err);
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_EQ(c.anonymous, outcome.anonymous);
        EXPECT_EQ(c.heldBack, drive.heldBack);
        EXPECT_GT(outcome.cleared, 0u);
        EXPECT_TRUE(outcome.leftovers.empty());
        std::uint64_t freeAfter = 0;
        for (int i = 0; i < 20 && (freeAfter = FreeBlocks(fs / "")) + 64 * 1024 < freeBefore; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // NTFS's file-record table grows by one step of 16 records at most.
        EXPECT_GE(freeAfter + 64 * 1024, freeBefore) << "the fill was not released within a second";
        EXPECT_LE(outcome.notReached, 64u * 1024) << "root reaches every free block";
        EXPECT_TRUE(ListNames(records.Path()).empty());
        std::vector<std::string> top = ListNames(fs / "");
        top.erase(std::remove(top.begin(), top.end(), "lost+found"), top.end());
        EXPECT_EQ((std::vector<std::string>{"docs", "notes.txt"}), top);
        EXPECT_EQ(std::vector<std::string>{"kept.bin"}, ListNames(fs / "docs"));
        EXPECT_EQ(kept, ReadFile(fs / "docs/kept.bin"));
        EXPECT_EQ("notes", ReadFile(fs / "notes.txt"));

        ASSERT_TRUE(fs.Unmount());
        if (c.heldBack) {
            return;
        }
        const std::string image = ReadFile(fs.Image());
        EXPECT_EQ(0u, PiecesOnImage(image, versions[0])) << "first version";
        EXPECT_EQ(0u, PiecesOnImage(image, versions[1])) << "second version";
        EXPECT_EQ(0u, PiecesOnImage(image, versions[2])) << "the shredded version";
        EXPECT_EQ(0u, Occurrences(fs.Image(), small)) << "the removed small files";
    });
    if (!unmountable.empty()) {
        GTEST_SKIP() << "this machine could not mount: " << unmountable;
    }
}

namespace {

// Tells the parent through `pipe` once the wipe has written `bytes`, then
// waits there to be killed.
class StopMidWipe : public ShredProgress
{
public:
    StopMidWipe(int pipe, std::uint64_t bytes) : m_pipe(pipe), m_bytes(bytes) {}
    bool OnListed(std::uint64_t) override { return true; }
    bool OnEntry(const std::string&, std::uint64_t) override { return true; }
    bool OnWritten(std::uint64_t bytes) override
    {
        if (bytes >= m_bytes) {
            (void)!::write(m_pipe, "x", 1);
            for (;;) {
                ::pause();
            }
        }
        return true;
    }

private:
    int m_pipe;
    std::uint64_t m_bytes;
};

// Cancels the run once it has written `bytes`.
class CancelAt : public ShredProgress
{
public:
    explicit CancelAt(std::uint64_t bytes) : m_bytes(bytes) {}
    bool OnListed(std::uint64_t) override { return true; }
    bool OnEntry(const std::string&, std::uint64_t) override { return true; }
    bool OnWritten(std::uint64_t bytes) override { return bytes < m_bytes; }

private:
    std::uint64_t m_bytes;
};

} // namespace

TEST(Device, AWipeKilledMidwayLeavesNoSpaceUsedAfterTheNextStart)
{
    struct Case
    {
        FileSystem fs;
        bool atOnce; // freed by the kernel when the process ends, without a start
    };
    const Case cases[] = {
        {{"ext4", Driver::Kernel, "mkfs.ext4 -q -F", 64}, true},
        {{"NTFS (ntfs-3g)", Driver::Ntfs, "mkfs.ntfs -q -F -Q", 64}, false},
    };
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting an image needs root; run the suite as root (as CI does)";
    }
    const std::string unmountable = OnEachFileSystem(cases, [&](const Case& c, Mounted& fs) {
        WriteFile(fs / "kept.txt", "kept");
        ::sync();
        TempDir records;
        const std::uint64_t freeBefore = FreeBlocks(fs / "");
        const FreeSpaceDrive drive = FreeSpaceWipe::Examine(fs / "");
        ASSERT_EQ(FreeSpaceLimit::None, drive.limit) << drive.fileSystem;
        int pipe[2];
        ASSERT_EQ(0, ::pipe(pipe));
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            StopMidWipe stop(pipe[1], 16u << 20);
            FreeSpaceWipe(records.Path()).Run(drive, &stop);
            ::_exit(0);
        }
        ::close(pipe[1]);
        char got = 0;
        const bool stopped = ::read(pipe[0], &got, 1) == 1;
        ::close(pipe[0]);
        const std::uint64_t freeMidway = FreeBlocks(fs / "");
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(stopped) << "the wipe ended before it had written 16 MiB";
        EXPECT_LE(freeMidway + (16u << 20), freeBefore) << "nothing was filled";
        if (c.atOnce) {
            EXPECT_TRUE(ListNames(records.Path()).empty()) << "nothing to record";
        } else {
            EXPECT_LT(FreeBlocks(fs / ""), freeBefore - (8u << 20)) << "a killed fill stays";
            EXPECT_EQ(1u, ListNames(records.Path()).size());
            EXPECT_EQ(1, FreeSpaceWipe::RemoveRecorded(records.Path()));
            EXPECT_TRUE(ListNames(records.Path()).empty());
        }
        std::uint64_t freeAfter = 0;
        for (int i = 0; i < 20 && (freeAfter = FreeBlocks(fs / "")) + (1u << 20) < freeBefore;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_GE(freeAfter + (1u << 20), freeBefore) << "the fill still takes space";
        std::vector<std::string> top = ListNames(fs / "");
        top.erase(std::remove(top.begin(), top.end(), "lost+found"), top.end());
        EXPECT_EQ(std::vector<std::string>{"kept.txt"}, top);
        EXPECT_EQ("kept", ReadFile(fs / "kept.txt"));

        // Cancelled: the space is back as the run returns.
        CancelAt cancel(16u << 20);
        const FreeSpaceOutcome outcome = FreeSpaceWipe(records.Path()).Run(drive, &cancel);
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_GE(outcome.cleared, 16u << 20);
        EXPECT_GE(FreeBlocks(fs / "") + (1u << 20), freeBefore) << "a cancelled fill stays";
        EXPECT_TRUE(ListNames(records.Path()).empty());
    });
    if (!unmountable.empty()) {
        GTEST_SKIP() << "this machine could not mount: " << unmountable;
    }
}

TEST(Device, OnAnSsdTheWipeSaysSoAndDiscardsTheFreeBlocksWhenAsked)
{
    TempDir dir;
    Mounted fs({"ext4", Driver::Kernel, "mkfs.ext4 -q -F", 64}, dir);
    VORN_MOUNT_OR_SKIP(fs);
    // The loop device as a solid-state disk; it discards by punching holes
    // in its image.
    std::string loop = Output("findmnt -n -o SOURCE " + Quoted(fs / ""));
    while (!loop.empty() && loop.back() == '\n') {
        loop.pop_back();
    }
    ASSERT_EQ(0u, loop.rfind("/dev/loop", 0)) << loop;
    const std::string rotational = "/sys/block/" + loop.substr(5) + "/queue/rotational";
    {
        std::ofstream out(rotational);
        ASSERT_TRUE(out << "0" << std::flush) << rotational;
    }
    struct Case
    {
        bool discard;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.discard ? "discard" : "no discard");
        const FreeSpaceDrive drive = FreeSpaceWipe::Examine(fs / "");
        EXPECT_TRUE(drive.solidState);
        EXPECT_TRUE(drive.mayDiscard) << "root may";
        const FreeSpaceOutcome outcome = FreeSpaceWipe("").Run(drive, nullptr, c.discard);
        EXPECT_EQ(0, outcome.err) << std::strerror(outcome.err);
        EXPECT_EQ(c.discard, outcome.discarded) << std::strerror(outcome.discardErr);
        ::sync();
        struct stat image;
        ASSERT_EQ(0, ::stat(fs.Image().c_str(), &image));
        const std::uint64_t allocated = static_cast<std::uint64_t>(image.st_blocks) * 512;
        if (c.discard) {
            EXPECT_LT(allocated, 32u << 20) << "the free blocks were not discarded";
        } else {
            EXPECT_GT(allocated, 56u << 20) << "the fill did not reach the image";
        }
    }
}

TEST(Device, AFolderReplacedAfterThePlanIsNotFilled)
{
    TempDir dir;
    Mounted fs({"ext4", Driver::Kernel, "mkfs.ext4 -q -F", 32}, dir);
    VORN_MOUNT_OR_SKIP(fs);
    MakeDir(fs / "chosen");
    const FreeSpaceDrive drive = FreeSpaceWipe::Examine(fs / "chosen");
    ASSERT_EQ(FreeSpaceLimit::None, drive.limit);
    // Another folder at its path by the time the user says start.
    ASSERT_EQ(0, ::rename((fs / "chosen").c_str(), (fs / "examined").c_str()));
    MakeDir(fs / "chosen");
    const FreeSpaceOutcome outcome = FreeSpaceWipe("").Run(drive, nullptr);
    EXPECT_TRUE(outcome.replaced);
    EXPECT_EQ(0u, outcome.cleared);
    EXPECT_EQ(std::vector<std::string>{}, ListNames(fs / "chosen"));
}

namespace {

// As the unprivileged user: clears the free space of the folder `data`
// names; 0 when the wipe stopped at the 8 MiB quota and said how much of
// the drive it could not reach.
int WipeUnderQuota(void* data)
{
    const std::string& folder = *static_cast<const std::string*>(data);
    const FreeSpaceDrive drive = FreeSpaceWipe::Examine(folder);
    if (drive.limit != FreeSpaceLimit::None || drive.reservedBytes == 0) {
        return 1; // a user is told of root's reserve before the start
    }
    const FreeSpaceOutcome outcome = FreeSpaceWipe("").Run(drive, nullptr);
    if (outcome.err != 0 || !outcome.quota) {
        return 2;
    }
    if (outcome.cleared < (7u << 20) || outcome.cleared > (8u << 20)) {
        return 3;
    }
    return outcome.notReached >= (32u << 20) ? 0 : 4;
}

} // namespace

TEST(Device, AUsersQuotaStopsTheWipeAndItSaysHowMuchWasNotReached)
{
    TempDir dir;
    Mounted fs({"ext4 with quotas", Driver::Kernel, "mkfs.ext4 -q -F -O quota", 64, "usrquota"},
               dir);
    if (::geteuid() == 0 && !fs.Ok()) {
        GTEST_SKIP() << "ext4 with quotas does not mount: a kernel without CONFIG_QUOTA?";
    }
    VORN_MOUNT_OR_SKIP(fs);
    std::string device = Output("findmnt -n -o SOURCE " + Quoted(fs / ""));
    while (!device.empty() && device.back() == '\n') {
        device.pop_back();
    }
    if_dqblk limits{};
    limits.dqb_bhardlimit = limits.dqb_bsoftlimit = 8 * 1024; // 1 KiB quota blocks
    limits.dqb_valid = QIF_BLIMITS;
    ASSERT_EQ(0, ::quotactl(QCMD(Q_SETQUOTA, USRQUOTA), device.c_str(), 65534,
                            reinterpret_cast<caddr_t>(&limits)))
        << std::strerror(errno);
    const std::string folder = fs / "home";
    MakeDir(folder);
    GiveToUnprivileged(folder);
    const std::uint64_t before = FreeBlocks(folder);
    std::string data = folder;
    EXPECT_EQ(0, RunUnprivileged(WipeUnderQuota, &data));
    EXPECT_GE(FreeBlocks(folder) + (1u << 20), before) << "the fill was not released";
    EXPECT_TRUE(ListNames(folder).empty());
}

namespace {

// A stick's top folder shredded by its unprivileged owner; the outcome
// goes back through the exit status: 0 as expected, 1 not.
int ShredStickAsChild(void* data)
{
    const std::string& top = *static_cast<const std::string*>(data);
    ShredRun run(true);
    if (!run.List(top) || !run.Execute()) {
        return 1;
    }
    const ShredResult& result = run.Results()[0];
    std::map<std::string, std::uint64_t> refused;
    for (const ShredFailure& failure : result.failures) {
        if (failure.kind != ShredError::Open || failure.err != EPERM) {
            return 1;
        }
        refused[failure.path] = failure.detail & 0xFFFFFFFF;
    }
    const std::map<std::string, std::uint64_t> expected = {
        {top + "/immutable", kImmutableAttribute}, {top + "/append-only", kAppendOnlyAttribute}};
    const ShredCaveat lostFound{ShredCaveatKind::LostFoundKept, ""};
    return refused == expected && result.shredded == 1 && result.caveats.size() == 1 &&
                   result.caveats[0] == lostFound
               ? 0
               : 1;
}

} // namespace

TEST(Device, AStickNamesTheAttributesThatHoldFilesAndLeavesLostFoundAlone)
{
    TempDir dir;
    Mounted fs({"ext4", Driver::Kernel, "mkfs.ext4 -q -F", 32}, dir);
    VORN_MOUNT_OR_SKIP(fs);
    std::string top = fs / "";
    top.pop_back();
    ASSERT_TRUE(Exists(fs / "lost+found"));
    for (const char* name : {"immutable", "append-only", "plain"}) {
        WriteFile(fs / name, name);
        GiveToUnprivileged(fs / name);
    }
    GiveToUnprivileged(top);
    ASSERT_TRUE(Shell("chattr +i " + Quoted(fs / "immutable")));
    ASSERT_TRUE(Shell("chattr +a " + Quoted(fs / "append-only")));

    EXPECT_EQ(0, RunUnprivileged(ShredStickAsChild, &top));
    Shell("chattr -i " + Quoted(fs / "immutable"));
    Shell("chattr -a " + Quoted(fs / "append-only"));
    EXPECT_EQ("immutable", ReadFile(fs / "immutable"));
    EXPECT_EQ("append-only", ReadFile(fs / "append-only"));
    EXPECT_FALSE(Exists(fs / "plain"));
}
