/*
 * Tests the CallTestApp helpers: parsing raw values, the order of the cases, and isInstalled,
 * isRunning and launch run against a throwaway tree of desktop-entry folders and a fake process
 * root. The fixture builds that tree in a fresh temporary folder for each test. install writes a
 * desktop entry whose Exec line runs a shell script, and that script records its arguments in a
 * marker file. run fakes a process with a comm file and an exe link. The table test tears the tree
 * down and builds it again before each case, so every case starts empty.
 */
#include "Glimsora/CallTest/CallTestApp.hpp"
#include "Platform/Workspace/tests/DesktopToolStandIns.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using glimsora::CallTestApp;

TEST(CallTestApp, RawValuesAreExactAndInCardOrder) {
    using glimsora::fromRawValue;
    EXPECT_EQ(fromRawValue<CallTestApp>("teams"), CallTestApp::teams);
    // Matching is exact in both case and whitespace: "Zoom" and "meet " both give no value.
    EXPECT_EQ(fromRawValue<CallTestApp>("Zoom"), std::nullopt);
    EXPECT_EQ(fromRawValue<CallTestApp>("meet "), std::nullopt);
    EXPECT_EQ(glimsora::allCases<CallTestApp>(), (std::array{CallTestApp::zoom, CallTestApp::teams, CallTestApp::meet}));
    // Index 2 is the third step of the Meet card, and it must match character for character,
    // escaped punctuation included.
    EXPECT_EQ(glimsora::steps(CallTestApp::meet)[2], "Set Camera to \u201CGlimsora\u201D \u2014 you\u2019ll see yourself");
}

namespace {

// Fake application folders (the user's and the system's) and a fake /proc. Each installed
// application's Exec line runs a script that leaves "<desktop id>.launched" with its arguments.
class CallTestAppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern has to be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/glimsora-calltest-XXXXXX";
        folder_ = mkdtemp(pattern);
        // Index 0 is the user's folder and index 1 the system's; install defaults to 1, and the
        // hiding test relies on this order.
        lookup_.applicationFolders = {folder_ / "home/applications", folder_ / "system/applications"};
        lookup_.processRoot = folder_ / "proc";
        for (const auto& applications : lookup_.applicationFolders) fs::create_directories(applications);
        fs::create_directories(lookup_.processRoot);
    }
    void TearDown() override { fs::remove_all(folder_); }

    void install(const std::string& desktopID, std::size_t folderIndex = 1, const std::string& extra = "") {
        const fs::path script = folder_ / (desktopID + ".sh");
        // The script writes to a .partial file and then renames it, so awaitLaunch, which polls
        // only for the final name, never reads a file that is half written.
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" > \"" << launchMarker(desktopID).string() << ".partial\"\nmv \""
                              << launchMarker(desktopID).string() << ".partial\" \"" << launchMarker(desktopID).string()
                              << "\"\n";
        // owner_all gives the owner read, write and execute, so the Exec line can run the script
        // directly.
        fs::permissions(script, fs::perms::owner_all);
        // The Exec line quotes the script path and adds --from-glimsora %U; extra is appended
        // after it, e.g. "Hidden=true\n".
        std::ofstream(lookup_.applicationFolders.at(folderIndex) / (desktopID + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << desktopID << "\nExec=\"" << script.string()
            << "\" --from-glimsora %U\n" << extra;
    }

    // A process as /proc shows it: the command name and the executable's link.
    void run(int pid, const std::string& command, const std::string& executable) {
        const fs::path process = lookup_.processRoot / std::to_string(pid);
        fs::create_directories(process);
        std::ofstream(process / "comm") << command << "\n";
        // The exe link's target need not exist; only the link text is read, as the " (deleted)"
        // test shows.
        fs::create_symlink(executable, process / "exe");
    }

    fs::path launchMarker(const std::string& desktopID) const { return folder_ / (desktopID + ".launched"); }

    // The launched program's arguments, once it has written them (waiting up to ten seconds).
    std::optional<std::string> awaitLaunch(const std::string& desktopID) const {
        // 1000 polls of 10 ms make up the ten-second limit.
        for (int i = 0; i < 1000; ++i) {
            if (fs::exists(launchMarker(desktopID))) {
                std::ifstream stream(launchMarker(desktopID));
                // Reads the whole file; echo ends it with a newline, so a launch with only
                // --from-glimsora reads back "--from-glimsora\n".
                return std::string(std::istreambuf_iterator<char>(stream), {});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    fs::path folder_;
    workspace::ApplicationLookup lookup_;
};

} // namespace

TEST_F(CallTestAppFixture, FindsLaunchesAndFollowsTheInstalledApplications) {
    struct Case {
        const char* name;
        CallTestApp app;
        std::vector<std::string> installed;
        // Command name and executable of one running process, when one runs.
        std::optional<std::pair<std::string, std::string>> process;
        bool running;
        // The desktop ID whose program the launch starts; none when nothing can start.
        std::optional<std::string> launched;
    };
    // The Teams-for-Linux command name is cut to 15 characters, as Linux truncates comm in /proc.
    // The last case shows that a running zoom process does not count as Teams running.
    const std::vector<Case> cases{
        {"zoom from its package, running", CallTestApp::zoom, {"Zoom"}, std::pair{"zoom", "/opt/zoom/zoom"}, true, "Zoom"},
        {"zoom as a Flatpak, not running", CallTestApp::zoom, {"us.zoom.Zoom"}, std::nullopt, false, "us.zoom.Zoom"},
        {"zoom not installed", CallTestApp::zoom, {}, std::nullopt, false, std::nullopt},
        {"both Teams clients prefer the maintained one", CallTestApp::teams, {"teams", "teams-for-linux"},
         std::pair{"teams-for-linu", "/opt/teams-for-linux/teams-for-linux"}, true, "teams-for-linux"},
        {"only the classic Teams", CallTestApp::teams, {"teams"}, std::pair{"teams", "/usr/share/teams/teams"}, true, "teams"},
        {"another program runs", CallTestApp::teams, {"teams"}, std::pair{"zoom", "/opt/zoom/zoom"}, false, "teams"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the temporary tree so each case starts from nothing; gtest's own SetUp and
        // TearDown still wrap the whole test, so the last case's folder is removed at the end.
        TearDown();
        SetUp();
        for (const auto& id : c.installed) install(id);
        // One pid is enough, since each case has at most one process.
        if (c.process) run(4242, c.process->first, c.process->second);

        // Installed and a successful launch both hold exactly when a launch target is expected.
        EXPECT_EQ(glimsora::isInstalled(c.app, lookup_), c.launched.has_value());
        EXPECT_EQ(glimsora::isRunning(c.app, lookup_), c.running);
        EXPECT_EQ(glimsora::launch(c.app, lookup_), c.launched.has_value());
        if (c.launched) {
            // Field codes stand for nothing when no file is given.
            EXPECT_EQ(awaitLaunch(*c.launched), "--from-glimsora\n");
        }
        // Only the expected entry's program may have started; e.g. with both Teams clients
        // installed, no teams.launched marker may exist.
        for (const auto& id : c.installed) {
            if (id != c.launched) {
                EXPECT_FALSE(fs::exists(launchMarker(id))) << id;
            }
        }
    }
}

TEST_F(CallTestAppFixture, TheUsersEntryHidesTheSystemsAndHiddenEntriesCountAsRemoved) {
    install("Zoom", 1);
    // The user's folder (index 0) has an entry of the same ID with Hidden=true, and it shadows the
    // system's Zoom entry.
    install("Zoom", 0, "Hidden=true\n");
    EXPECT_FALSE(glimsora::isInstalled(CallTestApp::zoom, lookup_));
    EXPECT_FALSE(glimsora::launch(CallTestApp::zoom, lookup_));
}

TEST_F(CallTestAppFixture, RunningIsAskedAnewAtEveryRead) {
    install("Zoom");
    EXPECT_FALSE(glimsora::isRunning(CallTestApp::zoom, lookup_));
    // A command name in capitals and an exe link ending in " (deleted)" still count as Zoom, and
    // the change is seen on the very next call.
    run(77, "ZOOM", "/opt/zoom/zoom (deleted)");
    EXPECT_TRUE(glimsora::isRunning(CallTestApp::zoom, lookup_));
}

TEST_F(CallTestAppFixture, MeetIsAlwaysThereAndOpensANewMeetingInTheBrowser) {
    DesktopToolStandIns tools;
    tools.install("xdg-open", 0);
    EXPECT_TRUE(glimsora::isInstalled(CallTestApp::meet, lookup_));
    EXPECT_TRUE(glimsora::isRunning(CallTestApp::meet, lookup_));
    EXPECT_TRUE(glimsora::launch(CallTestApp::meet, lookup_));
    EXPECT_EQ(tools.awaitArguments("xdg-open"), "https://meet.google.com/new\n");
}
