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
#include <sys/stat.h>

#ifndef _WIN32
#include <sched.h>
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

// ---- what only POSIX has: its messages, permission bits, links, signals, mounts, limits -----------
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
