/*
 * Exercises SystemExtensionManager through the ManagerTest fixture, whose fake extension manager
 * keeps each submitted request so that a test can answer it by index as the system would.
 * manager() builds the manager lazily from the current bundle_ and applications_ folders, so a
 * test that changes either one first resets manager_. The tests follow the probe-then-activation
 * flow with its health values, status texts, obstacles and recorded analytics events. They also
 * check moving the bundle into the applications folder: the copy finishes through main-thread
 * events, and it either relaunches the new program and terminates, or reports why it failed and
 * keeps the app running.
 */
#include "Glimsora/AppCore/Devices/tests/ManagerTestFixture.hpp"

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace glimsora;
using namespace glimsora::testing;

// Activation is allowed anywhere below the applications folder, including through "..". It is
// refused for a name that differs only in case, for a hidden ".mount_" folder, and for a sibling
// such as "ApplicationsOld" that merely shares the prefix.
TEST_F(ManagerTest, ActivatesOnlyFromApplicationsFolder) {
    const std::pair<std::string, bool> cases[] = {
        {"home/Applications/Glimsora", true},
        {"home/Applications/Tools/Glimsora", true},
        {"home/Applications/../Applications/Glimsora", true},
        {"home/applications/Glimsora", false},
        {"home/Downloads/Glimsora", false},
        {"home/Applications/.mount_GlimsoXYZ/Glimsora", false},
        {"home/ApplicationsOld/Glimsora", false},
    };
    for (const auto& [place, allowed] : cases) {
        // The manager reads the bundle path when it is built, so each case needs a new one.
        manager_.reset();
        useBundle(root_ / place);
        EXPECT_EQ(manager().installLocationAllowsActivation(), allowed) << place;
    }
    // After the loop, the bundle is still the last case, inside ApplicationsOld, which is why the
    // status names that folder.
    manager().activateIfNeeded();
    EXPECT_EQ(manager().health(), ExtensionHealth::notInApplications);
    EXPECT_EQ(manager().status(), "Glimsora is running from " + (root_ / "home/ApplicationsOld").string() +
                                      " \u2014 Glimsora needs it in ~/Applications before the camera can install.");
    // An explicit install from outside the folder submits nothing either.
    manager().install();
    EXPECT_TRUE(fake_->requests.empty());
}

// systemd cannot run a program from a folder whose name is not UTF-8: the install says so.
class InstallFolderTest : public ManagerTest {};

TEST_F(InstallFolderTest, RefusesAFolderWhoseNameIsNotUTF8) {
    // The bytes 0xFF 0xFE are not valid UTF-8, and the status shows each of them as U+FFFD. The
    // extension has to be written again under the new bundle.
    useBundle(applications_ / "Glimsora \xff\xfe");
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    // Both entry points are checked, each on a freshly built manager, through pointers to member
    // functions.
    for (const auto& operation : {&SystemExtensionManager::activateIfNeeded, &SystemExtensionManager::install}) {
        manager_.reset();
        (manager().*operation)();
        EXPECT_EQ(manager().health(), ExtensionHealth::failed);
        EXPECT_EQ(manager().status(), "Glimsora cannot install the camera from " + applications_.string() +
                                          "/Glimsora \uFFFD\uFFFD: the folder's name is not UTF-8 text. Rename the "
                                          "folder, then reopen Glimsora.");
        EXPECT_EQ(manager().obstacle(), InstallObstacle::folderNameNotUTF8) << "trying again cannot help";
    }
    EXPECT_TRUE(fake_->requests.empty());
}

class RealLocationTest : public ManagerTest {};

// A home or ~/Applications reached through a symbolic link is the folder it leads to: the program
// runs from its real path, and the move into ~/Applications is not offered from there again.
TEST_F(RealLocationTest, ActivatesFromApplicationsReachedThroughALink) {
    fs::create_directories(root_ / "real-home/Applications");
    fs::create_directories(root_ / "disk/Apps");
    fs::create_directories(root_ / "home");
    fs::create_directory_symlink(root_ / "real-home", root_ / "home-link");
    fs::create_directory_symlink(root_ / "disk/Apps", root_ / "home/Applications-link");
    const struct {
        const char* applications;
        const char* bundle;
        bool allowed;
    } cases[] = {
        {"home-link/Applications", "real-home/Applications/Glimsora", true},
        {"real-home/Applications", "home-link/Applications/Glimsora", true},
        {"home/Applications-link", "disk/Apps/Glimsora", true},
        {"home/Applications-link", "home/Downloads/Glimsora", false},
        {"home-link/Applications", "real-home/Downloads/Glimsora", false},
    };
    for (const auto& c : cases) {
        manager_.reset();
        // Each case starts from an empty request list, so every case's probe is request 0.
        fake_->requests.clear();
        applications_ = root_ / c.applications;
        useBundle(root_ / c.bundle);
        writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
        EXPECT_EQ(manager().installLocationAllowsActivation(), c.allowed) << c.applications << " " << c.bundle;
        manager().activateIfNeeded();
        EXPECT_EQ(manager().health() == ExtensionHealth::notInApplications, !c.allowed) << c.bundle;
    }
}

TEST_F(ManagerTest, FailsWithoutAnEmbeddedExtension) {
    // Info.json without an identifier makes all three operations fail before any request is
    // submitted.
    writeExtension("{}");
    for (const auto& operation : {&SystemExtensionManager::activateIfNeeded, &SystemExtensionManager::install,
                                  &SystemExtensionManager::uninstall}) {
        manager_.reset();
        (manager().*operation)();
        EXPECT_EQ(manager().health(), ExtensionHealth::failed);
        EXPECT_EQ(manager().status(), "Could not find the embedded system extension inside the app bundle.");
    }
    EXPECT_TRUE(fake_->requests.empty());
}

TEST_F(ManagerTest, ProbeDecidesBetweenActiveAndAnActivation) {
    struct Case {
        std::vector<ExtensionProperties> installed;
        bool active;
    };
    // Only an enabled installation whose identifier and version match the bundle's "42" counts as
    // active. If it is disabled, missing, or enabled at another version, an activation follows the
    // probe as request 1. One matching entry among several is enough.
    const Case cases[] = {
        {{}, false},
        {{{"co.durnvexel.glimsora.camera", "42", false}}, false},
        {{{"co.durnvexel.glimsora.camera", "43", true}}, false},
        {{{"co.durnvexel.glimsora.camera", "41", true}, {"co.durnvexel.glimsora.camera", "42", true}}, true},
    };
    for (const auto& c : cases) {
        manager_.reset();
        fake_->requests.clear();
        manager().activateIfNeeded();
        EXPECT_EQ(manager().health(), ExtensionHealth::checking);
        EXPECT_EQ(manager().status(), "Checking the Glimsora camera extension\u2026");
        answerProperties(0, c.installed);
        if (c.active) {
            EXPECT_EQ(manager().health(), ExtensionHealth::active);
            EXPECT_EQ(manager().status(), "Glimsora camera extension is active.");
            EXPECT_EQ(fake_->requests.size(), 1u);
        } else {
            EXPECT_EQ(manager().health(), ExtensionHealth::installing);
            EXPECT_EQ(manager().status(), "Requesting activation for co.durnvexel.glimsora.camera\u2026");
            ASSERT_EQ(fake_->requests.size(), 2u);
            EXPECT_EQ(kindOf(1), Request::Kind::activation);
        }
    }
    // Probe outcomes record no analytics events.
    EXPECT_TRUE(events_.empty());

    // Without a version in the bundle any enabled installation counts.
    manager_.reset();
    fake_->requests.clear();
    // With CFBundleVersion absent, an enabled installation at version "1" is accepted.
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera"})");
    manager().activateIfNeeded();
    answerProperties(0, {{"co.durnvexel.glimsora.camera", "1", true}});
    EXPECT_EQ(manager().health(), ExtensionHealth::active);
}

TEST_F(ManagerTest, OnlyTheLatestProbeDecidesAndAFailedProbeInstalls) {
    // The second call replaces the first probe, so the answer to request 0 is ignored and health
    // stays checking.
    manager().activateIfNeeded();
    manager().activateIfNeeded();
    answerProperties(0, {});
    EXPECT_EQ(manager().health(), ExtensionHealth::checking) << "the first probe was replaced";
    EXPECT_EQ(fake_->requests.size(), 2u);

    // A probe that fails is treated like "nothing installed": the activation becomes request 2.
    answer(1, [](auto& d, const Request& r) { d.requestDidFail(r, sysext::RequestError{"Domain", 3, "gone"}); });
    EXPECT_EQ(manager().health(), ExtensionHealth::installing);
    EXPECT_EQ(kindOf(2), Request::Kind::activation);
    EXPECT_TRUE(events_.empty());
}

TEST_F(ManagerTest, FollowsTheAnswersToAnActivation) {
    // Every answer below goes to the same request 0, the activation.
    manager().install();
    ASSERT_EQ(manager().health(), ExtensionHealth::installing);
    answer(0, [](auto& d, const Request& r) { d.requestNeedsUserApproval(r); });
    EXPECT_EQ(manager().health(), ExtensionHealth::needsApproval);
    EXPECT_EQ(manager().status(), "Waiting for approval in the system authentication dialog.");
    answer(0, [](auto& d, const Request& r) { d.requestDidFinish(r, sysext::resultCompleted); });
    EXPECT_EQ(manager().health(), ExtensionHealth::active);
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].second, (AnalyticsProperties{{"result", "needs_approval"}}));
    EXPECT_EQ(events_[1].second, (AnalyticsProperties{{"result", "completed"}}));

    // Result code 1 means a restart is needed, and it records the third event. Code 7 is shown in
    // the status as active without an event.
    answer(0, [](auto& d, const Request& r) { d.requestDidFinish(r, 1); });
    EXPECT_EQ(manager().health(), ExtensionHealth::needsReboot);
    EXPECT_EQ(manager().status(), "Activation finishes after the next restart.");
    answer(0, [](auto& d, const Request& r) { d.requestDidFinish(r, 7); });
    EXPECT_EQ(manager().health(), ExtensionHealth::active);
    EXPECT_EQ(manager().status(), "System extension request finished: 7.");
    EXPECT_EQ(events_.size(), 3u) << "no event for other result codes";

    answer(0, [](auto& d, const Request& r) {
        // The replacement check is answered with replace, and the status names both versions.
        EXPECT_EQ(d.actionForReplacing(r, {"id", "41", true}, {"id", "42", true}), sysext::ReplacementAction::replace);
    });
    EXPECT_EQ(manager().status(), "Replacing extension 41 with 42.");

    answer(0, [](auto& d, const Request& r) {
        // The status carries only the error's description, while the event also records its domain
        // and code.
        d.requestDidFail(r, sysext::RequestError{"SystemExtensionErrorDomain", 12, "systemctl failed."});
    });
    EXPECT_EQ(manager().health(), ExtensionHealth::failed);
    EXPECT_EQ(manager().status(), "System extension request failed: systemctl failed.") << "no domain or code";
    EXPECT_EQ(events_.back().second, (AnalyticsProperties{{"result", "failed"},
                                                          {"error_domain", "SystemExtensionErrorDomain"},
                                                          {"error_code", std::int64_t{12}}}));
}

TEST_F(ManagerTest, MovesIntoApplicationsReplacingTheOldCopyOnlyWhenComplete) {
    useBundle(root_ / "home/Downloads/Glimsora");
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    fs::create_directories(bundle_ / "bin");
    // A 3 MiB program (3 << 20 = 3,145,728 bytes), so that the copy reports several progress
    // steps. Its mode and a relative symlink must both arrive as they are.
    std::ofstream(bundle_ / "bin/glimsora") << std::string(3 << 20, 'x');
    fs::permissions(bundle_ / "bin/glimsora", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_symlink("glimsora", bundle_ / "bin/glimsora-link");
    fs::create_directories(applications_ / "Glimsora/bin");
    // An older copy, including a file the new bundle lacks, that the move must replace as a whole.
    std::ofstream(applications_ / "Glimsora/bin/glimsora") << "old";
    std::ofstream(applications_ / "Glimsora/stale") << "old";

    std::vector<CopyProgress> progress;
    QObject::connect(&manager(), &SystemExtensionManager::moveProgressChanged, [&] {
        if (manager().moveProgress()) progress.push_back(*manager().moveProgress());
    });
    std::optional<bool> moved;
    QObject::connect(&manager(), &SystemExtensionManager::moveFinished, [&](bool result) { moved = result; });
    manager().moveToApplications();
    // The bundle's bytes are the program plus Info.json. The symlink adds nothing to the count.
    const std::uintmax_t size = (3 << 20) + fs::file_size(bundle_ / "Library/SystemExtensions/camera.systemextension/Info.json");
    EXPECT_EQ(manager().status(), "Copying Glimsora (" + sizeText(size) + ") into ~/Applications\u2026");
    // The copy runs off the main thread and reports through events, so the test pumps them until
    // moveFinished arrives.
    waitFor([&] { return moved.has_value(); });
    ASSERT_EQ(moved, true);
    EXPECT_EQ(relaunched_, applications_ / "Glimsora/bin/glimsora");
    EXPECT_TRUE(terminated_);

    ASSERT_GE(progress.size(), 3u) << "the copy is followed as it goes";
    // Progress starts at 0 of the total, ends at the total, and never goes backwards.
    EXPECT_EQ(progress.front(), (CopyProgress{0, size}));
    EXPECT_EQ(progress.back(), (CopyProgress{size, size}));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end(),
                               [](const auto& a, const auto& b) { return a.bytesCopied < b.bytesCopied; }));

    // The stale file is gone, which shows the old copy was replaced rather than merged into.
    EXPECT_FALSE(fs::exists(applications_ / "Glimsora/stale"));
    EXPECT_EQ(fs::file_size(applications_ / "Glimsora/bin/glimsora"), 3u << 20);
    EXPECT_EQ(fs::status(applications_ / "Glimsora/bin/glimsora").permissions(), fs::status(bundle_ / "bin/glimsora").permissions());
    EXPECT_EQ(fs::read_symlink(applications_ / "Glimsora/bin/glimsora-link"), "glimsora");
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(applications_)) entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<fs::path>{"Glimsora"}) << "no staging copy is left";
    EXPECT_EQ(events_.back().second, (AnalyticsProperties{{"result", "moved"}}));
}

// A move that fails says why and keeps the application running where it is.
class FailedMoveTest : public ManagerTest {
protected:
    void expectFailedMove(const std::string& reason) {
        expectFailedMoveSaying("Couldn't copy Glimsora into ~/Applications: " + reason);
    }
    // Connects before starting the move so that no result can be missed. Any failure must clear
    // the progress, start nothing and terminate nothing, and record a "failed" event.
    void expectFailedMoveSaying(const std::string& status) {
        std::optional<bool> moved;
        QObject::connect(&manager(), &SystemExtensionManager::moveFinished, [&](bool result) { moved = result; });
        manager().moveToApplications();
        waitFor([&] { return moved.has_value(); });
        ASSERT_EQ(moved, false);
        EXPECT_EQ(manager().status(), status);
        EXPECT_EQ(manager().moveProgress(), std::nullopt);
        EXPECT_FALSE(terminated_);
        EXPECT_FALSE(relaunched_.has_value());
        EXPECT_EQ(events_.back().second, (AnalyticsProperties{{"result", "failed"}}));
    }
};

// A copy that cannot be started leaves this instance running, saying so, rather than no Glimsora at all.
TEST_F(FailedMoveTest, WhenTheCopyCannotStart) {
    useBundle(root_ / "home/Downloads/Glimsora");
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    // The relaunch callback now reports that the program did not start.
    relaunchStarts_ = false;
    expectFailedMoveSaying("Glimsora was copied into ~/Applications, but " +
                     (applications_ / "Glimsora/bin/glimsora").string() + " cannot be started.");
    // The copy itself stays in place even though it could not be started.
    EXPECT_TRUE(fs::exists(applications_ / "Glimsora/Library/SystemExtensions/camera.systemextension/Info.json"));
}

// From a home mounted noexec no copy in ~/Applications can start, moved by Glimsora or by hand:
// the manager says why, at this and every later check of the location.
TEST_F(FailedMoveTest, WhenApplicationsRunsNoPrograms) {
    const char* noexec = std::getenv("GLIMSORA_TEST_NOEXEC_FOLDER");
    // Runs only when the environment names a folder mounted noexec.
    if (noexec == nullptr) GTEST_SKIP() << "no folder mounted noexec (tests/with-noexec-folder needs root)";
    applications_ = fs::path(noexec) / "Applications";
    useBundle(root_ / "home/Downloads/Glimsora");
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    manager().activateIfNeeded();
    ASSERT_EQ(manager().health(), ExtensionHealth::notInApplications);
    relaunchStarts_ = false;
    expectFailedMoveSaying("Glimsora was copied into ~/Applications, but " +
                           (applications_ / "Glimsora/bin/glimsora").string() +
                           " cannot be started: its file system is mounted noexec, so no program may start from it.");
    EXPECT_EQ(manager().obstacle(), InstallObstacle::applicationsRunsNoPrograms);
    // A later check of the location still reports the noexec obstacle.
    manager().activateIfNeeded();
    EXPECT_EQ(manager().health(), ExtensionHealth::notInApplications);
    EXPECT_EQ(manager().obstacle(), InstallObstacle::applicationsRunsNoPrograms);
}

TEST_F(FailedMoveTest, WhenTheFolderIsNoInstallation) {
    // The build tree's program folder: everything above the program, but no camera.
    useBundle(root_ / "build/Glimsora/Desktop");
    // SetUp wrote the extension under the default bundle, so this folder has no camera. install()
    // fails first, and the failed move must leave that health unchanged.
    fs::create_directories(bundle_ / "App");
    manager().install();
    const auto health = manager().health();
    expectFailedMove((root_ / "build/Glimsora/Desktop").string() +
                     " is not an installation folder of Glimsora: it carries no camera.");
    EXPECT_EQ(manager().health(), health);
    EXPECT_FALSE(fs::exists(applications_ / "Desktop"));
}

TEST_F(FailedMoveTest, WhenApplicationsLiesInsideTheFolder) {
    // The bundle is the home folder itself, so the applications folder lies inside what would be
    // copied.
    useBundle(root_ / "home");
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    expectFailedMove(applications_.string() + " lies inside " + (root_ / "home").string() + ".");
}

TEST_F(FailedMoveTest, WhenApplicationsIsNoFolder) {
    applications_ = root_ / "home/NotAFolder";
    fs::create_directories(root_ / "home");
    // A plain file sits where the applications folder should be. The reason shown is the system's
    // own message.
    std::ofstream(applications_) << "a file where the folder should be";
    useBundle(root_ / "home/Downloads/Glimsora");
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    expectFailedMove("Not a directory");
}

TEST_F(FailedMoveTest, HalfWayLeavingTheEarlierCopyWhole) {
    useBundle(root_ / "home/Downloads/Glimsora");
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    fs::create_directories(bundle_ / "bin");
    // A 2 MiB program against a 1 MiB file-size limit, so writing the program fails partway.
    std::ofstream(bundle_ / "bin/glimsora") << std::string(2 << 20, 'x');
    fs::create_directories(applications_ / "Glimsora/bin");
    std::ofstream(applications_ / "Glimsora/bin/glimsora") << "old";
    // Files may grow to one megabyte only, so the copy of the program fails on the way.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{1 << 20, limit.rlim_max};
    // Ignoring SIGXFSZ makes the oversized write fail with an error instead of ending the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    expectFailedMove("File too large");
    // The limit and the handler are restored before the checks below, which read files.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler);

    std::ifstream earlier(applications_ / "Glimsora/bin/glimsora");
    // The earlier copy is left untouched by the failed move.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "old");
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(applications_)) entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<fs::path>{"Glimsora"}) << "the partial copy is removed";
}
