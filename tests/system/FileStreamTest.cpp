// TFileStream: the messages of every way a file can fail to open, be created, be read or written.
#include "system/Errors.h"
#include "SystemText.h"
#include "system/FileStream.h"
#include "TestBitmaps.h"

#include "Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <csignal>
#ifndef _WIN32
#include <poll.h>
#include <sys/wait.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

using namespace vardolin;
namespace fs = std::filesystem;

namespace {

// Gives each test a new folder holding five.bin, five bytes long, and removes it afterwards, also
// when an assertion has failed. Tests may therefore overwrite the file or add others without
// affecting one another.
class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = testkit::MakeTempDir("vardolin-stream");
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before a test opens it.
        std::ofstream(dir_ / "five.bin") << "12345";
    }
    void TearDown() override { testkit::RemoveTree(dir_.string()); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// One way to fail and the message it must give. Both functions take the folder, whose path is
// known only once the test runs.
struct TFailure {
    const char* name;
    std::function<void(const std::string& dir)> action;
    // A plain function pointer: the lambdas given here can capture nothing and must return exactly
    // std::string, which is why the fixed messages are wrapped in one.
    std::string (*expected)(const std::string& dir);
};

// Gives "(no error)" when the action succeeds, so an expected failure that does not come shows up
// as a wrong message. An exception of another kind passes through and fails the test.
std::string StreamMessage(const std::function<void(const std::string&)>& action, const std::string& dir)
{
    return test::MessageOf<EStreamError>([&] { action(dir); });
}

TEST_F(FileStreamTest, FailuresCarryTheirMessages)
{
    const TFailure cases[] = {
        {"OpenMissingFile", [](const std::string& d) { TFileStream s(d + "/missing.bmp", TFileStream::fmOpenRead); },
         [](const std::string& d) { return "Cannot open file \"" + d + "/missing.bmp\". No such file or directory"; }},
        {"OpenDirectory", [](const std::string& d) { TFileStream s(d, TFileStream::fmOpenRead); },
         [](const std::string& d) { return "Cannot open file \"" + d + "\". Is a directory"; }},
        {"CreateOverDirectory", [](const std::string& d) { TFileStream s(d, TFileStream::fmCreate); },
         [](const std::string& d) { return "Cannot create file \"" + d + "\". Is a directory"; }},
        {"CreateInMissingDirectory",
         [](const std::string& d) { TFileStream s(d + "/no/top.bmp", TFileStream::fmCreate); },
         [](const std::string& d) { return "Cannot create file \"" + d + "/no/top.bmp\". No such file or directory"; }},
        {"CreateBelowAFile", [](const std::string& d) { TFileStream s(d + "/five.bin/x", TFileStream::fmCreate); },
         [](const std::string& d) { return "Cannot create file \"" + d + "/five.bin/x\". Not a directory"; }},
        {"WriteToFullDevice",
         [](const std::string&) {
             // On Linux this device can be opened for writing but refuses the bytes as a full disk
             // would, so the error comes from the write and not from the opening.
             TFileStream s("/dev/full", TFileStream::fmCreate);
             const char bytes[54] = {};
             s.WriteBuffer(bytes, sizeof bytes);
         },
         [](const std::string&) { return std::string("Stream write error"); }},
        {"ShortRead",
         [](const std::string& d) {
             TFileStream s(d + "/five.bin", TFileStream::fmOpenRead);
             // One byte more than the file holds: ReadBuffer must deliver the full count or raise,
             // where Read would return 5.
             char bytes[6];
             s.ReadBuffer(bytes, sizeof bytes);
         },
         [](const std::string&) { return std::string("Stream read error"); }},
        {"ReadPastTheEnd",
         [](const std::string& d) {
             TFileStream s(d + "/five.bin", TFileStream::fmOpenRead);
             char bytes[5];
             // Takes exactly the five bytes there are and must not raise; only the next read, with
             // nothing left, does.
             s.ReadBuffer(bytes, 5);
             s.ReadBuffer(bytes, 1);  // at the end
         },
         [](const std::string&) { return std::string("Stream read error"); }},
    };
    for (const TFailure& c : cases) {
        // Names the row in a failure's output, as all rows share the one EXPECT below, which lets
        // the loop go on after a mismatch.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StreamMessage(c.action, dir_.string()), testkit::Sys(c.expected(dir_.string())));
    }
}

TEST_F(FileStreamTest, RelativeNamesAreReportedWithTheirFullPath)
{
    // The current folder belongs to the whole process, so it is put back for the tests that follow
    // in the same run.
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    // The action uses the bare name and ignores the folder passed to it, hence the empty string.
    EXPECT_EQ(StreamMessage([](const std::string&) { TFileStream s("missing.bmp", TFileStream::fmOpenRead); }, ""),
              testkit::Sys("Cannot open file \"" + dir_.string() + "/missing.bmp\". No such file or directory"));
    fs::current_path(before);
}

TEST_F(FileStreamTest, ReadOnlyTargetIsRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "Unix permissions: mode 0444 is not a Windows read-only file under Wine";
#endif
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write a file of mode 0444";
    std::ofstream(dir_ / "ro.bmp") << "x";
    // Replaces the mode with 0444, taking away the owner's write permission too. It has to follow
    // the writing of the file, which needs that permission.
    fs::permissions(dir_ / "ro.bmp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(StreamMessage([this](const std::string&) { TFileStream s(Path("ro.bmp"), TFileStream::fmCreate); }, ""),
              testkit::Sys("Cannot create file \"" + Path("ro.bmp") + "\". Permission denied"));
}

#ifndef _WIN32
// named pipes in the file system and fork(): POSIX only (Windows' pipes have names of their own)

// Runs `action` in a child process and returns the stream error's message (empty when there was
// none). Should the action block, the child is ended after five seconds and the result says so,
// so that the test fails instead of hanging.
std::string MessageInChild(const std::function<void()>& action)
{
    // The child sends its message through this pipe, as the memory it writes to after fork() is
    // its own copy.
    int fds[2];
    if (pipe(fds) != 0)
        return "(no pipe)";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string message;
        try {
            action();
        } catch (const EStreamError& e) {
            message = e.Message();
        }
        // With no error this writes nothing, and the parent sees only the pipe closing.
        const ssize_t written = write(fds[1], message.data(), message.size());
        // _exit runs no destructors or exit handlers, so the child neither goes on with the test
        // run nor removes the folder that the parent still uses.
        _exit(written == ssize_t(message.size()) ? 0 : 1);
    }
    // The parent's copy of the writing end must go first: while it is open, the read loop below
    // would never reach the end of the pipe.
    close(fds[1]);
    std::string message;
    pollfd ready = {fds[0], POLLIN, 0};
    // Also returns above 0 when the child closes its end without writing, so a quiet success goes
    // to the reading branch and gives an empty message. 0 means that the time ran out.
    if (poll(&ready, 1, 5000) <= 0) {
        kill(child, SIGKILL);
        message = "(still blocked after 5 s)";
    } else {
        char buffer[256];
        // Collects the message in pieces of up to 256 bytes until read gives 0, once the child has
        // ended.
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            message.append(buffer, size_t(n));
    }
    close(fds[0]);
    // Reaps the child on both paths, killed or ended by itself, so that no zombie is left.
    waitpid(child, nullptr, 0);
    return message;
}

TEST_F(FileStreamTest, NamedPipesNeverBlock)
{
    // a named pipe typed into the open dialog, or standing under a piece's name in the target
    // directory, must not hold the window: read, it is empty; written past its buffer, it fails
    ASSERT_EQ(mkfifo(Path("pipe.bmp").c_str(), 0600), 0);
    EXPECT_EQ(MessageInChild([this] {
                  TFileStream s(Path("pipe.bmp"), TFileStream::fmOpenRead);
                  char byte;
                  // Nobody has the pipe open for writing, so a read finds its end at once. The
                  // ReadBuffer after it turns the same 0 bytes into the error expected below.
                  EXPECT_EQ(s.Read(&byte, 1), 0u);
                  s.ReadBuffer(&byte, 1);
              }),
              "Stream read error");
    EXPECT_EQ(MessageInChild([this] {
                  // Opening must succeed although nobody reads the pipe: the message expected is
                  // the write's, not "Cannot create file".
                  TFileStream s(Path("pipe.bmp"), TFileStream::fmCreate);
                  const std::string piece(1 << 20, '\0');  // more than any pipe buffer
                  s.WriteBuffer(piece.data(), piece.size());
              }),
              "Stream write error");
}
#endif

TEST_F(FileStreamTest, CreateTruncatesAndReplaces)
{
    {
        TFileStream s(Path("five.bin"), TFileStream::fmCreate);
        // The five bytes from SetUp are gone as soon as the stream is open, before anything is
        // written.
        EXPECT_EQ(s.Size(), 0);
        s.WriteBuffer("ab", 2);
        EXPECT_EQ(s.Position(), 2);
    }
    // The inner block has closed the writing stream by now, so the size on disk is final: the 2
    // new bytes, with none of "12345" left behind them.
    EXPECT_EQ(fs::file_size(dir_ / "five.bin"), 2u);
    TFileStream r(Path("five.bin"), TFileStream::fmOpenRead);
    // Zeroed, so that the two bytes read are followed by a terminator and can be compared as a C
    // string.
    char bytes[4] = {};
    // Read returns what there is, 2 of the 4 bytes asked for, and then 0 at the end, without
    // raising.
    EXPECT_EQ(r.Read(bytes, 4), 2u);
    EXPECT_STREQ(bytes, "ab");
    EXPECT_EQ(r.Read(bytes, 4), 0u);
}

}  // namespace
