#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/tests/TurkishLocale.hpp"
#include "Platform/Workspace/DesktopEntry.hpp"
#include "Platform/Workspace/RunningApplications.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using workspace::DesktopEntry;

extern char** environ;

TEST(DesktopEntry, ReadsTheMainGroupWithLocalisedNames) {
    const auto entry = DesktopEntry::parse(
        "# comment\n[Desktop Entry]\nType=Application\nName=Zoom Workplace\nName[de]=Zoom Arbeitsplatz\n"
        "Name[pt_BR]=Zoom Local\nExec=env BAMF=1 LANG=C \"/opt/zoom app/ZoomLauncher\" %U\nTryExec=zoom\n"
        "StartupWMClass=zoom\n[Desktop Action new]\nName=New\nExec=other\n");
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->isListedApplication());
    EXPECT_EQ(entry->localizedValue("Name", "de_DE.UTF-8"), "Zoom Arbeitsplatz");
    EXPECT_EQ(entry->localizedValue("Name", "pt_BR.UTF-8@euro"), "Zoom Local");
    EXPECT_EQ(entry->localizedValue("Name", "fr_FR"), "Zoom Workplace");
    EXPECT_EQ(entry->localizedValue("Name", ""), "Zoom Workplace");
    EXPECT_EQ(entry->programNames(), (std::vector<std::string>{"ZoomLauncher", "zoom", "zoom"}));

    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nType=Application\nNoDisplay=true\n")->isListedApplication());
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nType=Link\n")->isListedApplication());
    EXPECT_FALSE(DesktopEntry::parse("Name=No group\n").has_value());
}

namespace {

// A running process named `name` (a copy of sleep) and desktop entries in a private data folder.
class RunningProcessFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-apps-XXXXXX";
        folder_ = mkdtemp(pattern);
        fs::create_directories(folder_ / "applications" / "vendor");
        setenv("XDG_DATA_HOME", folder_.c_str(), 1);
        setenv("XDG_DATA_DIRS", (folder_ / "none").c_str(), 1);
        setenv("LC_ALL", "de_DE.UTF-8", 1);
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(folder_);
    }

    void startProcess(const std::string& name) {
        const fs::path program = folder_ / name;
        fs::copy_file("/bin/sleep", program);
        std::string path = program.string(), seconds = "30";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        ASSERT_EQ(posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ), 0);
        // Wait until the child runs the copied program.
        for (int i = 0; i < 500 && fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe").filename() != name; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void writeEntry(const std::string& file, const std::string& body) {
        std::ofstream(folder_ / "applications" / file) << "[Desktop Entry]\nType=Application\n" << body;
    }

    fs::path folder_;
    pid_t pid_ = 0;
};

} // namespace

TEST_F(RunningProcessFixture, NamesAProcessByItsListedDesktopEntry) {
    startProcess("glimsora-call");
    writeEntry("vendor/call.desktop", "Name=Call App\nName[de]=Anruf\nExec=/opt/call/glimsora-call --x %U\n");
    EXPECT_EQ(workspace::runningApplicationName(pid_), "Anruf");
    const auto application = workspace::runningApplication(pid_);
    ASSERT_TRUE(application);
    EXPECT_EQ(application->bundleIdentifier, "vendor-call");
    EXPECT_EQ(application->localizedName, "Anruf");
}

TEST_F(RunningProcessFixture, GivesNothingForUnlistedProcesses) {
    startProcess("glimsora-agent");
    writeEntry("agent.desktop", "Name=Agent\nExec=glimsora-agent\nNoDisplay=true\n");
    writeEntry("other.desktop", "Name=Other\nExec=other-program\n");
    EXPECT_EQ(workspace::runningApplicationName(pid_), std::nullopt);
    EXPECT_EQ(workspace::runningApplicationName(0), std::nullopt);
    EXPECT_EQ(workspace::runningApplicationName(2147483647), std::nullopt);
}

TEST_F(RunningProcessFixture, NamesMatchWhateverTheUsersLocale) {
    ScopedTurkishLocale turkish;
    if (!turkish.active()) {
        GTEST_SKIP() << "localedef could not make the Turkish locale";
    }
    startProcess("GLIMSORA-CALL");
    writeEntry("call.desktop", "Name=Call App\nExec=glimsora-call\n");
    EXPECT_EQ(workspace::runningApplicationName(pid_), "Call App");
}

TEST_F(RunningProcessFixture, EntriesThatAreNoRegularFilesAreSkippedWithoutWaiting) {
    startProcess("glimsora-call");
    // The user's own folder is searched first; its odd entries must not stop the search.
    ASSERT_EQ(mkfifo((folder_ / "applications" / "stuck.desktop").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder_ / "applications" / "endless.desktop");
    const fs::path system = folder_ / "none" / "applications";
    fs::create_directories(system);
    std::ofstream(system / "call.desktop") << "[Desktop Entry]\nType=Application\nName=Call App\nExec=glimsora-call\n";
    EXPECT_EQ(workspace::runningApplicationName(pid_), "Call App");
}

namespace {

class RunningApplicationPeerFault : public RunningProcessFixture {};

TEST_F(RunningApplicationPeerFault, EachProcessIsLookedUpOnceWhileItRuns) {
    startProcess("glimsora-call");
    writeEntry("call.desktop", "Name=Call App\nExec=glimsora-call\n");
    EXPECT_EQ(workspace::runningApplicationName(pid_), "Call App");

    // The entries are not read again for the same process: not even their removal shows.
    fs::remove(folder_ / "applications" / "call.desktop");
    EXPECT_EQ(workspace::runningApplicationName(pid_), "Call App");

    // Another process of the same program is looked up afresh.
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    fs::remove(folder_ / "glimsora-call");
    startProcess("glimsora-call");
    EXPECT_EQ(workspace::runningApplicationName(pid_), std::nullopt);
}

} // namespace
