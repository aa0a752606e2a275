// Files replaced whole or not at all: a failing writer, a full disk, a file-size limit and signals
// in the middle of a write leave the old file byte for byte and no temporary file behind.
#include "BmpWriter.h"
#include "system/Errors.h"
#include "SavePieces.h"
#include "TestBitmaps.h"
#include "WholeFile.h"

#include "Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>
#include <sys/stat.h>

#ifndef _WIN32
#include <sched.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace vardolin;
using namespace vardolin::test;
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

#ifndef _WIN32
// What a child process reported through a pipe, and how it ended.
struct TChild {
    std::string report;
    int signal = 0;  // the signal that ended it, 0 when it exited
    int status = -1;
};

// Runs `body` in a child process; its result is the report. The child never returns into the
// test framework: it ends with _exit, or by a signal.
TChild RunInChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {"pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string report;
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("threw: ") + e.what();
        }
        (void)!write(fds[1], report.data(), report.size());
        _exit(0);
    }
    close(fds[1]);
    TChild child;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        child.report.append(buffer, size_t(n));
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    child.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    child.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return child;
}

// A signal disposition of the caller's own stays its own: its handler runs, an ignored signal
// stays ignored. (Defined first: the first write of the process is the one that installs the
// handler, and a child inherits what the earlier tests' writes installed.)
TEST(CallerSignals, ADispositionOfTheCallersOwnIsKept)
{
    struct TRow {
        const char* name;
        void (*handler)(int);
        void (*informed)(int, siginfo_t*, void*);
        const char* report;  // what the child reports; "" when its handler ends it
        int status;
    };
    const TRow rows[] = {
        {"a handler", [](int) { _exit(7); }, nullptr, "", 7},
        {"a handler that takes the signal's information", nullptr, [](int, siginfo_t*, void*) { _exit(8); }, "", 8},
        {"ignored, as in a background job", SIG_IGN, nullptr, "written", 0},
    };
    const testkit::TTempFolder dir("vardolin-signals");
    for (const TRow& row : rows) {
        const std::string target = dir / "piece.bmp";
        const TChild child = RunInChild([&] {
            struct sigaction own {};
            sigemptyset(&own.sa_mask);
            if (row.informed) {
                own.sa_sigaction = row.informed;
                own.sa_flags = SA_SIGINFO;
            } else {
                own.sa_handler = row.handler;
            }
            sigaction(SIGTERM, &own, nullptr);
            WriteWholeFile(target, [](TFileStream& s) {
                s.WriteBuffer("new", 3);
                ::raise(SIGTERM);
            });
            return std::string("written");
        });
        EXPECT_EQ(child.report, row.report) << row.name;
        EXPECT_EQ(child.signal, 0) << row.name;
        EXPECT_EQ(child.status, row.status) << row.name;
    }
}
#endif

class WholeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = testkit::MakeTempDir("vardolin-whole");
    }
    void TearDown() override { testkit::RemoveTree(dir_.string()); }
    fs::path dir_;
};

TEST_F(WholeFile, ReplacesTheContentAndKeepsThePermissionBits)
{
    WriteText(dir_ / "piece.bmp", "the old piece, longer than the new one");
    fs::permissions(dir_ / "piece.bmp", fs::perms(0604));
    const std::string fresh = "new";
    WriteWholeFile((dir_ / "piece.bmp").string(),
                   std::span(reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size()));
    EXPECT_EQ(ReadText(dir_ / "piece.bmp"), "new");
#ifndef _WIN32
    EXPECT_EQ(unsigned(fs::status(dir_ / "piece.bmp").permissions()), 0604u);
#endif
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"piece.bmp"});
}

TEST_F(WholeFile, AFailingWriterLeavesTheOldFileAndNoTemporary)
{
    WriteText(dir_ / "piece.bmp", "old bytes");
    const std::string message = MessageOf([&] {
        WriteWholeFile((dir_ / "piece.bmp").string(), [](TFileStream& s) {
            s.WriteBuffer("half of a new", 13);
            throw EOutOfResources("Cannot allocate memory");
        });
    });
    EXPECT_EQ(message, "Cannot allocate memory");
    EXPECT_EQ(ReadText(dir_ / "piece.bmp"), "old bytes");
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"piece.bmp"});
}

std::string Writes(const fs::path& name, const std::string& text)
{
    const std::string message = MessageOf([&] {
        WriteWholeFile(name.string(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    });
    return message.empty() ? "written" : message;
}

#ifndef _WIN32
ino_t Inode(const fs::path& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
}
#endif

TEST_F(WholeFile, AHardLinkedPieceIsRewrittenSoThatEveryNameHasIt)
{
    WriteText(dir_ / "top.bmp", "the old piece, longer than the new one");
    fs::create_directories(dir_ / "elsewhere");
    fs::create_hard_link(dir_ / "top.bmp", dir_ / "elsewhere/top-copy.bmp");
#ifndef _WIN32
    const ino_t inode = Inode(dir_ / "top.bmp");
#endif
    EXPECT_EQ(Writes(dir_ / "top.bmp", "new bytes"), "written");
    EXPECT_EQ(ReadText(dir_ / "top.bmp"), "new bytes");
    EXPECT_EQ(ReadText(dir_ / "elsewhere/top-copy.bmp"), "new bytes");
#ifndef _WIN32
    // (MinGW's std::filesystem counts one link on Windows, from its C runtime's stat)
    EXPECT_EQ(Inode(dir_ / "top.bmp"), inode);
    EXPECT_EQ(fs::hard_link_count(dir_ / "top.bmp"), 2u);
#endif
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"elsewhere", "top.bmp"}));
}

// the temporary file's name of a write now, as its writer sees it in its directory
std::string TemporaryOfAWrite(const fs::path& dir, const std::string& name)
{
    std::string seen;
    WriteWholeFile((dir / name).string(), [&](TFileStream& s) {
        s.WriteBuffer("x", 1);
        for (const std::string& entry : Entries(dir))
            if (entry[0] == '.')
                seen = entry;
    });
    return seen;
}

// ".NAME.PID-SERIAL.tmp": the same name with another serial
std::string WithSerial(const std::string& temporary, unsigned serial)
{
    const size_t dash = temporary.rfind('-');
    return temporary.substr(0, dash + 1) + std::to_string(serial) + ".tmp";
}

// A name taken already (by an earlier process of the same number) is passed over, never opened.
TEST_F(WholeFile, ATemporaryNameThatExistsIsPassedOver)
{
    const std::string first = TemporaryOfAWrite(dir_, "piece.bmp");
    ASSERT_FALSE(first.empty());
    const unsigned serial = unsigned(std::stoul(first.substr(first.rfind('-') + 1)));
    for (unsigned next = serial + 1; next <= serial + 3; ++next)
        WriteText(dir_ / WithSerial(first, next), "someone else's");
    const std::string fresh = "fresh";
    WriteWholeFile((dir_ / "piece.bmp").string(), std::span(reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size()));
    EXPECT_EQ(ReadText(dir_ / "piece.bmp"), "fresh");
    for (unsigned next = serial + 1; next <= serial + 3; ++next)
        EXPECT_EQ(ReadText(dir_ / WithSerial(first, next)), "someone else's");
}

// the rewrite's temporary file, in the system's temporary directory, is removed after a failure
TEST_F(WholeFile, AFailingRewriteKeepsTheOldContent)
{
    WriteText(dir_ / "top.bmp", "old bytes");
    fs::create_hard_link(dir_ / "top.bmp", dir_ / "other.bmp");
    const std::string message = MessageOf([&] {
        WriteWholeFile((dir_ / "top.bmp").string(), [](TFileStream& s) {
            s.WriteBuffer("half of a new", 13);
            throw EOutOfResources("Cannot allocate memory");
        });
    });
    EXPECT_EQ(message, "Cannot allocate memory");
    EXPECT_EQ(ReadText(dir_ / "other.bmp"), "old bytes");
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"other.bmp", "top.bmp"}));
}

// ---- what only POSIX has: its messages, permission bits, links, signals, mounts, limits -----------
#ifndef _WIN32

TEST_F(WholeFile, ANameThatCannotBeWrittenFailsAsCreatingItWould)
{
    struct TRow {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        const char* reason;
    };
    const TRow rows[] = {
        {"a directory in the way", [](const fs::path& p) { fs::create_directories(p); }, "Is a directory"},
        {"a missing directory", [](const fs::path&) {}, "No such file or directory"},
        {"a file as the directory", [](const fs::path& p) { WriteText(p.parent_path(), "file"); }, "Not a directory"},
    };
    for (const TRow& row : rows) {
        const fs::path where = dir_ / row.name;
        fs::create_directories(where);
        const fs::path target = std::string(row.name) == "a directory in the way" ? where / "piece.bmp"
                                                                                    : where / "sub/piece.bmp";
        row.arrange(target);
        std::string message;
        try {
            WriteWholeFile(target.string(), [](TFileStream& s) { s.WriteBuffer("x", 1); });
        } catch (const EFCreateError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "Cannot create file \"" + target.string() + "\". " + row.reason) << row.name;
    }
}

TEST_F(WholeFile, ANewFileGetsWhatTheUmaskGives)
{
    const mode_t previous = umask(027);
    WriteWholeFile((dir_ / "new.bmp").string(), [](TFileStream& s) { s.WriteBuffer("x", 1); });
    umask(previous);
    EXPECT_EQ(unsigned(fs::status(dir_ / "new.bmp").permissions()), 0640u);
}

TEST_F(WholeFile, ALinkStaysALinkToTheReplacedFile)
{
    fs::create_directories(dir_ / "elsewhere");
    WriteText(dir_ / "elsewhere/real.bmp", "old");
    fs::create_symlink("elsewhere/real.bmp", dir_ / "link.bmp");
    WriteWholeFile((dir_ / "link.bmp").string(), [](TFileStream& s) { s.WriteBuffer("fresh", 5); });
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.bmp"));
    EXPECT_EQ(ReadText(dir_ / "elsewhere/real.bmp"), "fresh");
    EXPECT_EQ(Entries(dir_ / "elsewhere"), std::vector<std::string>{"real.bmp"});
}

TEST_F(WholeFile, AReadOnlyOldFileIsRefusedAndKept)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write a read-only file; the directory-in-the-way row covers the refusal";
    WriteText(dir_ / "left.bmp", "kept");
    fs::permissions(dir_ / "left.bmp", fs::perms(0444));
    EXPECT_EQ(MessageOf([&] { WriteWholeFile((dir_ / "left.bmp").string(), std::span<const uint8_t>()); }),
              "Cannot create file \"" + (dir_ / "left.bmp").string() + "\". Permission denied");
    EXPECT_EQ(ReadText(dir_ / "left.bmp"), "kept");
}

// ---- interruptions ------------------------------------------------------------------------------

struct TSignalCase {
    const char* name;
    int signal;
    bool temporaryRemoved;  // SIGKILL gives the process no chance to remove it
};

class Interrupted : public WholeFile, public ::testing::WithParamInterface<TSignalCase> {};

TEST_P(Interrupted, HalfWayLeavesTheOldFile)
{
    const TSignalCase& c = GetParam();
    WriteText(dir_ / "topright.bmp", "the old piece");
    const std::string target = (dir_ / "topright.bmp").string();
    const TChild child = RunInChild([&] {
        WriteWholeFile(target, [&](TFileStream& s) {
            std::vector<uint8_t> half(1 << 20, 0x55);
            s.WriteBuffer(half.data(), half.size());
            ::raise(c.signal);
            s.WriteBuffer(half.data(), half.size());
        });
        return std::string("not interrupted");
    });
    EXPECT_EQ(child.signal, c.signal) << child.report;
    EXPECT_EQ(ReadText(dir_ / "topright.bmp"), "the old piece");
    const std::vector<std::string> entries = Entries(dir_);
    if (c.temporaryRemoved)
        EXPECT_EQ(entries, std::vector<std::string>{"topright.bmp"});
    else
        EXPECT_EQ(entries.size(), 2u) << "the piece and at most its temporary file";
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(TSignalCase{"Interrupt", SIGINT, true}, TSignalCase{"Terminate", SIGTERM, true},
                                           TSignalCase{"HangUp", SIGHUP, true}, TSignalCase{"Kill", SIGKILL, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Six threads writing pieces without pause, and a storm of signals into them once each has
// written one: however the signals fall, no temporary file stays and no piece is a part of one.
TEST_F(WholeFile, ASignalStormDuringSixWritersLeavesNoTemporary)
{
    struct TStorm {
        const char* name;
        std::vector<int> signals;
    };
    const TStorm storms[] = {
        {"one SIGINT", {SIGINT}},
        {"SIGTERM twice", {SIGTERM, SIGTERM}},
        {"SIGINT, SIGTERM and SIGHUP at once", {SIGINT, SIGTERM, SIGHUP, SIGINT, SIGTERM}},
    };
    constexpr int kWriters = 6, kRuns = 50;
    const std::vector<uint8_t> piece(48 * 1024, 0xA5);
    int left = 0;
    for (int run = 0; run < kRuns; ++run) {
        const TStorm& storm = storms[run % std::size(storms)];
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            std::vector<std::thread> writers;
            for (int w = 0; w < kWriters; ++w)
                writers.emplace_back([&, w] {
                    const std::string name = (dir_ / ("piece" + std::to_string(w) + ".bmp")).string();
                    for (bool first = true;; first = false) {
                        WriteWholeFile(name, piece);
                        if (first)
                            (void)!write(ready[1], "r", 1);
                    }
                });
            for (std::thread& t : writers)
                t.join();
            _exit(0);
        }
        close(ready[1]);
        char byte;
        for (int w = 0; w < kWriters; ++w)
            ASSERT_EQ(read(ready[0], &byte, 1), 1) << storm.name;
        close(ready[0]);
        for (int signal : storm.signals)
            kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << storm.name;
        // pending together, the lowest-numbered comes first
        EXPECT_NE(std::find(storm.signals.begin(), storm.signals.end(), WTERMSIG(status)), storm.signals.end())
            << storm.name << ": ended by signal " << WTERMSIG(status);
        for (const std::string& name : Entries(dir_)) {
            if (name[0] == '.') {
                ++left;
                ADD_FAILURE() << storm.name << ": " << name << " left (run " << run << ")";
                fs::remove(dir_ / name);
            } else {
                EXPECT_EQ(fs::file_size(dir_ / name), piece.size()) << name;
            }
        }
    }
    EXPECT_EQ(left, 0) << "runs: " << kRuns;
}

// A later run sweeps what SIGKILL left, and only that: its own kind of name, of a process that is
// gone, which nobody holds locked.
TEST_F(WholeFile, ASweepRemovesOnlyTheTemporariesOfEndedProcesses)
{
    WriteText(dir_ / "topright.bmp", "the old piece");
    const TChild killed = RunInChild([&] {
        WriteWholeFile((dir_ / "topright.bmp").string(), [](TFileStream& s) {
            s.WriteBuffer("half", 4);
            ::raise(SIGKILL);
        });
        return std::string("not killed");
    });
    ASSERT_EQ(killed.signal, SIGKILL);
    std::string left;
    for (const std::string& name : Entries(dir_))
        if (name[0] == '.')
            left = name;
    ASSERT_FALSE(left.empty()) << "SIGKILL leaves its temporary";

    // a process that has ended, whose number names the other rows' files
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    const std::string gone = std::to_string(ended);
    const std::string mine = std::to_string(getpid());
    const std::vector<std::string> kept = {
        ".top.bmp." + mine + "-1.tmp",          // a living process's
        ".left.bmp." + gone + "-2.tmp",         // locked by a living process (another PID namespace)
        ".right.bmp." + gone + "-x.tmp",        // not our kind of name
        "right.bmp." + gone + "-3.tmp",
        ".right.bmp." + gone + "-3.txt",
    };
    for (const std::string& name : kept)
        WriteText(dir_ / name, "kept");
    WriteText(dir_ / (".bottom.bmp." + gone + "-4.tmp"), "stale");
    const int holder = open((dir_ / kept[1]).c_str(), O_RDWR);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    SweepStaleTemporaries(dir_.string());
    close(holder);
    std::vector<std::string> expected = kept;
    expected.push_back("topright.bmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir_), expected);
    EXPECT_EQ(ReadText(dir_ / "topright.bmp"), "the old piece");
}

// ---- replacing or rewriting ---------------------------------------------------------------------

// Runs `body` as the user nobody (65534) in a child: a test run as root sees what another user's
// run does. Empty without root, where the caller is another user already.
std::optional<TChild> AsAnotherUser(const std::function<std::string()>& body)
{
    if (geteuid() != 0)
        return std::nullopt;
    return RunInChild([&] {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return std::string("skip: cannot become nobody: ") + strerror(errno);
        return body();
    });
}


// root's piece, writable by all, re-cut by another user: root's still, with the new bytes
TEST_F(WholeFile, APieceOfAnotherOwnerKeepsItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another owner needs root to make it; run as root to see it";
    fs::permissions(dir_, fs::perms(0777));
    WriteText(dir_ / "left.bmp", "root's old piece");
    fs::permissions(dir_ / "left.bmp", fs::perms(0666));
    ASSERT_EQ(chown((dir_ / "left.bmp").c_str(), 0, 0), 0);
    const std::optional<TChild> child = AsAnotherUser([&] { return Writes(dir_ / "left.bmp", "nobody's cut"); });
    ASSERT_TRUE(child);
    if (child->report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << child->report;
    EXPECT_EQ(child->report, "written");
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "left.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(ReadText(dir_ / "left.bmp"), "nobody's cut");
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"left.bmp"});
}

// a link to a writable file in a directory that takes no new file: written through the link
TEST_F(WholeFile, ALinkIntoAReadOnlyDirectoryIsWrittenInPlace)
{
    fs::permissions(dir_, fs::perms(0777));
    fs::create_directories(dir_ / "shared");
    WriteText(dir_ / "shared/real.bmp", "the old piece, longer than the new one");
    fs::permissions(dir_ / "shared/real.bmp", fs::perms(0666));
    fs::permissions(dir_ / "shared", fs::perms(0555));
    fs::create_symlink("shared/real.bmp", dir_ / "right.bmp");
    const ino_t inode = Inode(dir_ / "shared/real.bmp");
    const std::function<std::string()> write = [&] { return Writes(dir_ / "right.bmp", "through the link"); };
    const std::optional<TChild> child = AsAnotherUser(write);
    const std::string report = child ? child->report : write();
    fs::permissions(dir_ / "shared", fs::perms(0755));
    if (report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "written");
    EXPECT_TRUE(fs::is_symlink(dir_ / "right.bmp"));
    EXPECT_EQ(ReadText(dir_ / "shared/real.bmp"), "through the link");
    EXPECT_EQ(Inode(dir_ / "shared/real.bmp"), inode);
    EXPECT_EQ(Entries(dir_ / "shared"), std::vector<std::string>{"real.bmp"});
}

// ---- a disk that fills up -----------------------------------------------------------------------

TBitmap Piece(int side, uint32_t colour)
{
    return MakeBitmap(pf32bit, side, side, [colour](int x, int y) { return colour + uint32_t(x * 3 + y); });
}

std::array<const TBitmap*, PieceCount> Pointers(const std::array<TBitmap, PieceCount>& bitmaps)
{
    std::array<const TBitmap*, PieceCount> p{};
    for (size_t k = 0; k < PieceCount; ++k)
        p[k] = &bitmaps[k];
    return p;
}

// "new", "old" or "other" for each piece file, then what else the directory holds
std::string Survey(const fs::path& dir, const std::array<TBitmap, PieceCount>& oldPieces,
                   const std::array<TBitmap, PieceCount>& newPieces)
{
    std::string survey;
    for (TPieceKind kind : AllPieces) {
        const std::string text = ReadText(dir / PieceFileName(kind));
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        survey += bytes == EncodeBmp(newPieces[kind]) ? "new " : bytes == EncodeBmp(oldPieces[kind]) ? "old " : "other ";
    }
    for (const std::string& name : Entries(dir))
        if (name.find(".bmp") != name.size() - 4 || name[0] == '.')
            survey += "| " + name;
    return survey;
}

// Some pieces new, then the failing one and the rest old, and nothing else in the directory.
void ExpectNewThenOld(const std::string& survey, size_t atLeastNew)
{
    const size_t firstOld = survey.find("old");
    ASSERT_NE(firstOld, std::string::npos) << survey;
    EXPECT_GE(firstOld / 4, atLeastNew) << survey;
    EXPECT_EQ(survey.substr(0, firstOld).find_first_not_of("new "), std::string::npos) << survey;
    EXPECT_EQ(survey.substr(firstOld).find_first_not_of("old "), std::string::npos) << survey;
}

class FullDisk : public WholeFile {
protected:
    void SetUp() override
    {
        WholeFile::SetUp();
        for (size_t k = 0; k < PieceCount; ++k) {
            oldPieces_[k] = Piece(20, 0x00102030u * uint32_t(k + 1));
            newPieces_[k] = Piece(60, 0x00302010u * uint32_t(k + 1));
        }
    }
    std::array<TBitmap, PieceCount> oldPieces_, newPieces_;
};

// a small file system of our own: a tmpfs of 64 KiB in a mount namespace of the child's own
TEST_F(FullDisk, NoSpaceLeftKeepsTheOldPiecesByteForByte)
{
    const fs::path disk = dir_ / "disk";
    fs::create_directories(disk);
    const TChild child = RunInChild([&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            return std::string("skip: cannot mount a small tmpfs: ") + strerror(errno);
        SavePieces(disk.string(), Pointers(oldPieces_));
        std::string report;
        try {
            SavePieces(disk.string(), Pointers(newPieces_));
            report = "saved";
        } catch (const EWriteError& e) {
            report = e.Message() + "|" + fs::path(e.FileName()).filename().string() + "|" + SysErrorMessage(e.OSError());
        }
        return report + "\n" + Survey(disk, oldPieces_, newPieces_);
    });
    if (child.report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << child.report;
    const std::string first = child.report.substr(0, child.report.find('\n'));
    const std::string survey = child.report.substr(child.report.find('\n') + 1);
    // 16 pages: the old pieces take 8, each new one 4 while it is written
    EXPECT_EQ(first.substr(0, first.find('|')), "Stream write error");
    EXPECT_EQ(first.substr(first.rfind('|') + 1), "No space left on device");
    ExpectNewThenOld(survey, 1);
    // the failing piece is the first old one
    const size_t failing = survey.find("old") / 4;
    EXPECT_EQ(first.substr(first.find('|') + 1, first.rfind('|') - first.find('|') - 1),
              PieceFileName(TPieceKind(failing)));
}

// a file-size limit (RLIMIT_FSIZE): EFBIG instead of the SIGXFSZ that would end the process
TEST_F(FullDisk, AFileSizeLimitKeepsTheOldPiecesAndEndsNothing)
{
    SavePieces(dir_.string(), Pointers(oldPieces_));
    std::array<TBitmap, PieceCount> mixed = oldPieces_;
    for (size_t k = 0; k < 3; ++k)
        mixed[k] = Piece(19, 0x00405060u);  // under the limit
    for (size_t k = 3; k < PieceCount; ++k)
        mixed[k] = newPieces_[k];  // 14454 bytes each: over it
    const TChild child = RunInChild([&]() -> std::string {
        const rlimit limit{5000, 5000};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            SavePieces(dir_.string(), Pointers(mixed));
        } catch (const EWriteError& e) {
            return e.Message() + "|" + fs::path(e.FileName()).filename().string() + "|" + SysErrorMessage(e.OSError());
        }
        return "saved";
    });
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.report, "Stream write error|left.bmp|File too large");
    EXPECT_EQ(Survey(dir_, oldPieces_, mixed), "new new new old old old old old ");
}

#endif

}  // namespace
