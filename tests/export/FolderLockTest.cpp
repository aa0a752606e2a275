// One writer at a time per folder: a second one waits for the first to let go, and taking the
// folder sweeps what killed writers left.
#include "FolderLock.h"

#include "Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace vardolin;
namespace fs = std::filesystem;

namespace {

TEST(FolderLock, AFolderThatIsNotThereIsNoError)
{
    const testkit::TTempFolder dir("vardolin-lock");
    EXPECT_NO_THROW(TFolderLock(dir / "missing"));
}

// Two writers of one process, each on a thread of its own, take turns as two processes do.
TEST(FolderLock, ASecondThreadWaitsUntilTheFirstLetsGo)
{
    const testkit::TTempFolder dir("vardolin-lock");
    auto lock = std::make_unique<TFolderLock>(dir.Path());
    std::mutex mutex;
    std::condition_variable changed;
    bool got = false;
    std::thread second([&] {
        const TFolderLock again(dir.Path());
        std::lock_guard<std::mutex> hold(mutex);
        got = true;
        changed.notify_all();
    });
    {
        std::lock_guard<std::mutex> hold(mutex);
        EXPECT_FALSE(got) << "the second writer went ahead";
    }
    lock.reset();
    {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [&] { return got; });
    }
    second.join();
}

#ifndef _WIN32

// A second process's lock of the same folder is given only when the first has let go.
TEST(FolderLock, ASecondWriterWaitsUntilTheFirstLetsGo)
{
    const testkit::TTempFolder dir("vardolin-lock");
    // the child comes first: one forked after the lock would hold the lock's descriptor too
    int go[2], got[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(got), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(go[1]);
        close(got[0]);
        char byte;
        if (read(go[0], &byte, 1) != 1)
            _exit(1);
        const TFolderLock second(dir.Path());
        (void)!write(got[1], "g", 1);
        _exit(0);
    }
    close(go[0]);
    close(got[1]);
    auto lock = std::make_unique<TFolderLock>(dir.Path());
    ASSERT_EQ(write(go[1], "s", 1), 1);
    close(go[1]);
    // the folder is locked for anyone who asks without waiting
    const int probe = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    pollfd early{got[0], POLLIN, 0};
    EXPECT_EQ(poll(&early, 1, 0), 0) << "the second writer went ahead";
    lock.reset();
    char byte = 0;
    EXPECT_EQ(read(got[0], &byte, 1), 1);
    close(got[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
    close(probe);
}

TEST(FolderLock, TakingTheFolderSweepsWhatAKilledWriterLeft)
{
    const testkit::TTempFolder dir("vardolin-lock");
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    const std::string stale = dir / (".top.bmp." + std::to_string(ended) + "-0.tmp");
    std::ofstream(stale) << "half of a piece";
    const TFolderLock lock(dir.Path());
    EXPECT_FALSE(fs::exists(stale));
}

#endif

}  // namespace
