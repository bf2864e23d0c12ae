#include "Platform/Foundation/Process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

std::filesystem::path makeTemporaryFolder() {
    char pattern[] = "/tmp/glimsora-process-XXXXXX";
    return mkdtemp(pattern);
}

// Waits up to five seconds for a file that a child writes.
bool waitForFile(const std::filesystem::path& path) {
    for (int i = 0; i < 500; ++i) {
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

TEST(Process, LaunchesDetachedAndDelayedPrograms) {
    const auto folder = makeTemporaryFolder();
    ASSERT_TRUE(foundation::launchDetached("sh", {"-c", "echo now > \"$0\"", (folder / "now").string()}));
    EXPECT_TRUE(waitForFile(folder / "now"));

    ASSERT_TRUE(foundation::launchAfterDelay("/bin/sh", {"-c", "echo later > \"$0\"", (folder / "later").string()},
                                             std::chrono::milliseconds(50)));
    EXPECT_TRUE(waitForFile(folder / "later"));
    EXPECT_FALSE(foundation::launchDetached("glimsora-no-such-program", {}));
    std::filesystem::remove_all(folder);
}
