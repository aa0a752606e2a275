// TFileStream: the messages of every way a file can fail to open, be created, be read or written.
#include "Errors.h"
#include "FileStream.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace vardolin;
namespace fs = std::filesystem;

namespace {

// Runs TFileStream against real files and checks either the exact text of the EStreamError or the
// bytes left on disk. Each test gets a fresh temporary directory holding the five-byte five.bin,
// and the directory is deleted afterwards. The failure table pairs an action with a function that
// builds the expected message, because the directory name is known only at run time. StreamMessage
// runs such an action and yields the error's text, so the tests compare plain strings.
class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side out of each other's directory;
        // the removal below clears what an earlier process with the same id may have left.
        dir_ = fs::temp_directory_path() / ("vardolin-stream-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test opens it.
        std::ofstream(dir_ / "five.bin") << "12345";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

struct TFailure {
    const char* name;
    std::function<void(const std::string& dir)> action;
    // A plain function pointer accepts only lambdas without captures, so the directory has to come
    // in as the argument.
    std::string (*expected)(const std::string& dir);
};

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
             // This device can be opened but refuses each write for lack of space, so the error
             // comes from WriteBuffer and not from the constructor.
             TFileStream s("/dev/full", TFileStream::fmCreate);
             const char bytes[54] = {};
             s.WriteBuffer(bytes, sizeof bytes);
         },
         [](const std::string&) { return std::string("Stream write error"); }},
        {"ShortRead",
         [](const std::string& d) {
             TFileStream s(d + "/five.bin", TFileStream::fmOpenRead);
             // One byte more than five.bin holds: ReadBuffer must throw when it gets 5 of 6 bytes,
             // where Read would return the short count.
             char bytes[6];
             s.ReadBuffer(bytes, sizeof bytes);
         },
         [](const std::string&) { return std::string("Stream read error"); }},
        {"ReadPastTheEnd",
         [](const std::string& d) {
             TFileStream s(d + "/five.bin", TFileStream::fmOpenRead);
             char bytes[5];
             s.ReadBuffer(bytes, 5);
             s.ReadBuffer(bytes, 1);  // at the end
         },
         [](const std::string&) { return std::string("Stream read error"); }},
    };
    for (const TFailure& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StreamMessage(c.action, dir_.string()), c.expected(dir_.string()));
    }
}

TEST_F(FileStreamTest, RelativeNamesAreReportedWithTheirFullPath)
{
    // The working directory belongs to the whole process. It is put back at the end because
    // TearDown deletes dir_, and later tests would otherwise run in a directory that no longer
    // exists.
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    EXPECT_EQ(StreamMessage([](const std::string&) { TFileStream s("missing.bmp", TFileStream::fmOpenRead); }, ""),
              "Cannot open file \"" + dir_.string() + "/missing.bmp\". No such file or directory");
    fs::current_path(before);
}

TEST_F(FileStreamTest, ReadOnlyTargetIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write a file of mode 0444";
    std::ofstream(dir_ / "ro.bmp") << "x";
    // The permissions are replaced, not added to, so the owner's write bit goes as well. TearDown
    // can still delete the file, since that needs write access to the directory only.
    fs::permissions(dir_ / "ro.bmp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(StreamMessage([this](const std::string&) { TFileStream s(Path("ro.bmp"), TFileStream::fmCreate); }, ""),
              "Cannot create file \"" + Path("ro.bmp") + "\". Permission denied");
}

TEST_F(FileStreamTest, NamedPipeWithoutWriterReadsAsEmptyAtOnce)
{
    // typed into the open dialog, a named pipe must not hold the window until a writer comes;
    // should the open wait, the alarm interrupts it and the test fails instead of hanging
    ASSERT_EQ(mkfifo(Path("pipe.bmp").c_str(), 0600), 0);
    struct sigaction interrupt = {}, before = {};
    // SIGALRM would end the process by default, so an empty handler takes its place. The flags
    // stay zero, without SA_RESTART, so a blocked open returns with an error instead of being
    // resumed.
    interrupt.sa_handler = [](int) {};
    sigaction(SIGALRM, &interrupt, &before);
    alarm(5);
    std::string message;
    try {
        TFileStream s(Path("pipe.bmp"), TFileStream::fmOpenRead);
        char byte;
        EXPECT_EQ(s.Read(&byte, 1), 0u);
        // Read reports the missing data as a count of 0; ReadBuffer must turn the same condition
        // into an exception.
        s.ReadBuffer(&byte, 1);
    } catch (const EStreamError& e) {
        message = e.Message();
    }
    // The alarm is cancelled before the old handler returns; in the other order a late signal
    // would meet the previous action.
    alarm(0);
    sigaction(SIGALRM, &before, nullptr);
    EXPECT_EQ(message, "Stream read error");
}

TEST_F(FileStreamTest, CreateTruncatesAndReplaces)
{
    {
        TFileStream s(Path("five.bin"), TFileStream::fmCreate);
        EXPECT_EQ(s.Size(), 0);
        s.WriteBuffer("ab", 2);
        EXPECT_EQ(s.Position(), 2);
    }
    // The block above has closed the stream, so the size is final: 2 and not 5 shows that the old
    // contents are gone.
    EXPECT_EQ(fs::file_size(dir_ / "five.bin"), 2u);
    TFileStream r(Path("five.bin"), TFileStream::fmOpenRead);
    // The zeros matter: only two of the four bytes are filled, and bytes[2] then ends the string
    // for the comparison below.
    char bytes[4] = {};
    EXPECT_EQ(r.Read(bytes, 4), 2u);
    EXPECT_STREQ(bytes, "ab");
    EXPECT_EQ(r.Read(bytes, 4), 0u);
}

}  // namespace
