#include "Platform/Foundation/Process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::filesystem::path makeTemporaryFolder() {
    char pattern[] = "/tmp/glimsora-process-XXXXXX";
    return mkdtemp(pattern);
}

// Waits up to a minute, time enough on a loaded machine, for a file that a child writes.
bool waitForFile(const std::filesystem::path& path) {
    for (int i = 0; i < 6000; ++i) {
        if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

TEST(Process, RunsProgramsWithoutAShell) {
    EXPECT_EQ(foundation::runProcess("true", {})->exitStatus, 0);
    EXPECT_EQ(foundation::runProcess("sh", {"-c", "exit 3"})->exitStatus, 3);
    EXPECT_EQ(foundation::runProcess("sh", {"-c", "kill -TERM $$"})->signal, SIGTERM);
    EXPECT_FALSE(foundation::runProcess("glimsora-no-such-program", {}).has_value());

    // An argument full of shell syntax reaches the program as one plain argument.
    const auto folder = makeTemporaryFolder();
    const auto output = folder / "argument";
    const std::string tricky = "a b; touch " + (folder / "pwned").string() + " $(id) \"q\"";
    ASSERT_TRUE(foundation::runProcess("sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", tricky, output.string()})
                    ->succeeded());
    EXPECT_EQ(contents(output), tricky);
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
    std::filesystem::remove_all(folder);
}

TEST(Process, LaunchesDetachedPrograms) {
    const auto folder = makeTemporaryFolder();
    ASSERT_TRUE(foundation::launchDetached("sh", {"-c", "echo now > \"$0\"", (folder / "now").string()}));
    EXPECT_TRUE(waitForFile(folder / "now"));
    EXPECT_FALSE(foundation::launchDetached("glimsora-no-such-program", {}));
    std::filesystem::remove_all(folder);
}

TEST(Process, LaunchesAProgramOnceTheLauncherHasEnded) {
    const auto folder = makeTemporaryFolder();
    const auto record = folder / "record";
    // The launcher, a child of this test, stays until told to end through a pipe.
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        ::close(release[1]);
        // The program notes how the launcher was when it started: gone, or a zombie not yet reaped.
        const std::string script = "sed -n 's/^[0-9]* ([^)]*) \\(.\\).*/\\1/p' /proc/$0/stat > \"$1\"; "
                                   "[ -s \"$1\" ] || echo gone > \"$1\"";
        const bool launched = foundation::launchAfterExit(
            "/bin/sh", {"-c", script, std::to_string(::getpid()), record.string()}, std::chrono::minutes(1));
        char byte;
        while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(launched ? 0 : 1);
    }
    ::close(release[0]);
    EXPECT_FALSE(std::filesystem::exists(record)) << "nothing starts while the launcher runs";
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(waitForFile(record));
    const std::string launcherState = contents(record);
    EXPECT_TRUE(launcherState == "gone\n" || launcherState == "Z\n") << launcherState;
    std::filesystem::remove_all(folder);
}

// A program that cannot run is refused at once: started after this process has ended, its failure
// would reach no one.
TEST(LaunchAfterExit, RefusesAProgramThatCannotRun) {
    const auto folder = makeTemporaryFolder();
    std::ofstream(folder / "not-executable") << "#!/bin/sh\n";
    std::filesystem::permissions(folder / "not-executable", std::filesystem::perms::owner_read);
    std::filesystem::create_directory(folder / "a-folder");
    for (const char* name : {"missing", "not-executable", "a-folder"}) {
        EXPECT_FALSE(foundation::launchAfterExit(folder / name, {}, std::chrono::seconds(1))) << name;
    }
    std::filesystem::remove_all(folder);
}

// A file system mounted noexec (a hardened home) runs no program, however its mode reads.
TEST(LaunchAfterExit, RefusesAProgramOnANoexecFileSystem) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    const auto folder = makeTemporaryFolder();
    // The mount lives in a mount namespace of the child's own, and ends with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOEXEC, "size=1m") != 0) {
            ::_exit(2);
        }
        std::ofstream(folder / "program") << "#!/bin/sh\n";
        std::filesystem::permissions(folder / "program", std::filesystem::perms::owner_all);
        ::_exit(foundation::launchAfterExit(folder / "program", {}, std::chrono::seconds(1)) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << WEXITSTATUS(status);
    std::filesystem::remove_all(folder);
}
