#include "system/SharedReservations.h"

#include "Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vardolin {
namespace {

namespace fs = std::filesystem;

#ifdef __linux__

// What the system tells of a process: its start, which a reused pid changes, and its resident
// bytes; a process that has ended is none, even while it is a zombie not yet waited for.
TEST(ProcessProbe, TellsALiveProcessAndNoneOfAnEndedOne)
{
    const std::optional<TProcessNow> self = TSharedReservations::SystemProbe(long(getpid()));
    ASSERT_TRUE(self);
    EXPECT_GT(self->start, 0u);
    EXPECT_GT(self->resident, 0u);
    EXPECT_EQ(TSharedReservations::SystemProbe(long(getpid()))->start, self->start);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    // until the child has ended, without waiting for it: it stays a zombie
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(TSharedReservations::SystemProbe(long(child))) << "a zombie";
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(TSharedReservations::SystemProbe(long(child))) << "gone";
}

// The record's folder is used only where it is the user's own and nobody else may enter it:
// made 0700 where missing; refused when it is a link, open to others, or another user's.
TEST(SharedReservationsFolder, OnlyAFolderOfTheUsersOwn)
{
    testkit::TTempFolder dir("vardolin-record");
    const auto open = [](const std::string& folder) {
        return TSharedReservations::Open(folder, long(getpid()), TSharedReservations::SystemProbe) != nullptr;
    };

    const std::string made = dir / "made";
    EXPECT_TRUE(open(made));
    struct stat st {};
    ASSERT_EQ(lstat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string link = dir / "link";
    fs::create_directory_symlink(made, link);
    EXPECT_FALSE(open(link)) << "a link is not followed";

    const std::string shared = dir / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0755), 0);
    EXPECT_FALSE(open(shared)) << "others may enter it";

    EXPECT_FALSE(open(dir / "missing/deeper")) << "no folder above it is made";
    const std::string file = dir / "file";
    testkit::WriteFileAt(file, {1});
    EXPECT_FALSE(open(file));

    const std::string foreign = dir / "foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    if (chown(foreign.c_str(), 65534, 65534) == 0)
        EXPECT_FALSE(open(foreign)) << "another user's";
}

TEST(SharedReservationsFolder, TheRuntimeFolderWhereTheSessionHasOne)
{
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before ? before : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(TSharedReservations::DefaultFolder(), "/run/user/1234/vardolin-memory");
    setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(TSharedReservations::DefaultFolder(), "/tmp/vardolin-memory-" + std::to_string(geteuid()));
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(TSharedReservations::DefaultFolder(), "/tmp/vardolin-memory-" + std::to_string(geteuid()));
    if (before)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

#endif

}  // namespace
}  // namespace vardolin
