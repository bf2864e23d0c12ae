#include "Glimsora/AppCore/Devices/SystemExtensionManager.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace glimsora;
using sysext::ExtensionProperties;
using sysext::Request;
namespace fs = std::filesystem;

namespace glimsora {

// A camera state as a failed expectation shows it.
void PrintTo(const CameraState& state, std::ostream* out) {
    *out << "{health " << static_cast<int>(state.health) << ", obstacle " << static_cast<int>(state.obstacle)
         << ", failure \"" << state.failure << "\", dialog " << (state.approvalDialogOpen ? "open" : "closed")
         << ", status \"" << state.status << "\"}";
}

} // namespace glimsora

namespace {

// Keeps the requests it is given so that the test can answer them as the system would.
class FakeExtensionManager : public sysext::ExtensionManager {
public:
    void submitRequest(std::shared_ptr<Request> request) override { requests.push_back(std::move(request)); }
    std::vector<std::shared_ptr<Request>> requests;
};

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        char pattern[] = "/tmp/glimsora-manager-XXXXXX";
        root_ = mkdtemp(pattern);
        applications_ = root_ / "home/Applications";
        useBundle(applications_ / "Glimsora");
        writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    }
    void TearDown() override {
        manager_.reset();
        fs::remove_all(root_);
    }

    void useBundle(const fs::path& bundle) { bundle_ = bundle; }
    void writeExtension(const std::string& info) {
        const fs::path extension = bundle_ / "Library/SystemExtensions/camera.systemextension";
        fs::create_directories(extension);
        std::ofstream(extension / "Info.json") << info;
    }
    SystemExtensionManager& manager() {
        if (!manager_) {
            SystemExtensionManager::Dependencies dependencies{
                .application = {bundle_, bundle_},
                .extensionManager = fake_,
                .applicationsFolder = applications_,
                .executable = bundle_ / "bin/glimsora",
                .recordEvent = [this](const std::string& event,
                                      const AnalyticsProperties& properties) { events_.push_back({event, properties}); },
                .relaunch = [this](const fs::path& program) {
                    if (!relaunchStarts_) return false;
                    relaunched_ = program;
                    return true;
                },
                .terminate = [this] { terminated_ = true; },
                .approveSystemPart = [this] { ++approvalsAsked_; },
            };
            manager_ = std::make_unique<SystemExtensionManager>(dependencies);
        }
        return *manager_;
    }
    // Answers request `index` as the system would, then lets the main thread run the answer.
    void answer(std::size_t index, std::function<void(sysext::RequestDelegate&, const Request&)> reply) {
        ASSERT_LT(index, fake_->requests.size());
        fake_->requests[index]->deliver(std::move(reply));
        QCoreApplication::processEvents();
    }
    void answerProperties(std::size_t index, std::vector<ExtensionProperties> properties) {
        answer(index, [properties](auto& d, const Request& r) { d.requestFoundProperties(r, properties); });
    }
    // Runs the main thread's events until `done` holds, for up to ten seconds.
    static void waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    Request::Kind kindOf(std::size_t index) const { return fake_->requests.at(index)->kind(); }

    fs::path root_;
    fs::path applications_;
    fs::path bundle_;
    std::shared_ptr<FakeExtensionManager> fake_ = std::make_shared<FakeExtensionManager>();
    std::unique_ptr<SystemExtensionManager> manager_;
    std::vector<std::pair<std::string, AnalyticsProperties>> events_;
    std::optional<fs::path> relaunched_;
    bool relaunchStarts_ = true;
    bool terminated_ = false;
    int approvalsAsked_ = 0;
};

} // namespace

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
        manager_.reset();
        useBundle(root_ / place);
        EXPECT_EQ(manager().installLocationAllowsActivation(), allowed) << place;
    }
    manager().activateIfNeeded();
    EXPECT_EQ(manager().health(), ExtensionHealth::notInApplications);
    EXPECT_EQ(manager().status(), "Glimsora is running from " + (root_ / "home/ApplicationsOld").string() +
                                      " \u2014 Glimsora needs it in ~/Applications before the camera can install.");
    manager().install();
    EXPECT_TRUE(fake_->requests.empty());
}

// systemd cannot run a program from a folder whose name is not UTF-8: the install says so.
class InstallFolderTest : public ManagerTest {};

TEST_F(InstallFolderTest, RefusesAFolderWhoseNameIsNotUTF8) {
    useBundle(applications_ / "Glimsora \xff\xfe");
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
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
    EXPECT_TRUE(events_.empty());

    // Without a version in the bundle any enabled installation counts.
    manager_.reset();
    fake_->requests.clear();
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera"})");
    manager().activateIfNeeded();
    answerProperties(0, {{"co.durnvexel.glimsora.camera", "1", true}});
    EXPECT_EQ(manager().health(), ExtensionHealth::active);
}

TEST_F(ManagerTest, OnlyTheLatestProbeDecidesAndAFailedProbeInstalls) {
    manager().activateIfNeeded();
    manager().activateIfNeeded();
    answerProperties(0, {});
    EXPECT_EQ(manager().health(), ExtensionHealth::checking) << "the first probe was replaced";
    EXPECT_EQ(fake_->requests.size(), 2u);

    answer(1, [](auto& d, const Request& r) { d.requestDidFail(r, sysext::RequestError{"Domain", 3, "gone"}); });
    EXPECT_EQ(manager().health(), ExtensionHealth::installing);
    EXPECT_EQ(kindOf(2), Request::Kind::activation);
    EXPECT_TRUE(events_.empty());
}

TEST_F(ManagerTest, FollowsTheAnswersToAnActivation) {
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

    answer(0, [](auto& d, const Request& r) { d.requestDidFinish(r, 1); });
    EXPECT_EQ(manager().health(), ExtensionHealth::needsReboot);
    EXPECT_EQ(manager().status(), "Activation finishes after the next restart.");
    answer(0, [](auto& d, const Request& r) { d.requestDidFinish(r, 7); });
    EXPECT_EQ(manager().health(), ExtensionHealth::active);
    EXPECT_EQ(manager().status(), "System extension request finished: 7.");
    EXPECT_EQ(events_.size(), 3u) << "no event for other result codes";

    answer(0, [](auto& d, const Request& r) {
        EXPECT_EQ(d.actionForReplacing(r, {"id", "41", true}, {"id", "42", true}), sysext::ReplacementAction::replace);
    });
    EXPECT_EQ(manager().status(), "Replacing extension 41 with 42.");

    answer(0, [](auto& d, const Request& r) {
        d.requestDidFail(r, sysext::RequestError{"SystemExtensionErrorDomain", 12, "systemctl failed."});
    });
    EXPECT_EQ(manager().health(), ExtensionHealth::failed);
    EXPECT_EQ(manager().status(), "System extension request failed: systemctl failed.") << "no domain or code";
    EXPECT_EQ(events_.back().second, (AnalyticsProperties{{"result", "failed"},
                                                          {"error_domain", "SystemExtensionErrorDomain"},
                                                          {"error_code", std::int64_t{12}}}));
}

// The user's own request opens the password dialog at once; a start that finds the module gone
// (after a restart) opens none by itself but says so, and no dialog is said to wait before one
// is asked for.
class ApprovalRequestTest : public ManagerTest {};

TEST_F(ApprovalRequestTest, OnlyTheUsersRequestOpensThePasswordDialog) {
    int needed = 0;
    QObject::connect(&manager(), &SystemExtensionManager::approvalNeeded, [&needed] { ++needed; });
    manager().activateIfNeeded();
    answerProperties(0, {{"co.durnvexel.glimsora.camera", "42", false}});
    ASSERT_EQ(kindOf(1), Request::Kind::activation);
    answer(1, [](auto& d, const Request& r) { d.requestNeedsUserApproval(r); });
    EXPECT_EQ(manager().health(), ExtensionHealth::needsApproval);
    EXPECT_EQ(manager().status(), "The Glimsora camera needs your approval to load its kernel module.");
    EXPECT_EQ(approvalsAsked_, 0);
    EXPECT_EQ(needed, 1);

    // "Install or repair" (tray, Settings, notices) asks at once.
    manager().install();
    answer(2, [](auto& d, const Request& r) { d.requestNeedsUserApproval(r); });
    EXPECT_EQ(manager().health(), ExtensionHealth::needsApproval);
    EXPECT_EQ(manager().status(), "Waiting for approval in the system authentication dialog.");
    EXPECT_EQ(approvalsAsked_, 1);
    EXPECT_EQ(needed, 1);

    // A later activation that was not the user's asks nothing.
    answer(2, [](auto& d, const Request& r) { d.requestDidFinish(r, sysext::resultCompleted); });
    manager().activateIfNeeded();
    answerProperties(3, {});
    answer(4, [](auto& d, const Request& r) { d.requestNeedsUserApproval(r); });
    EXPECT_EQ(approvalsAsked_, 1);
    EXPECT_EQ(needed, 2);
}

// A need for approval reaches the user once: the checks that each opening of the main window
// makes find it again and change nothing of what the user was told (asked, waiting in the
// password dialog, or the approval's failure and its reason), until the camera is back.
TEST_F(ApprovalRequestTest, ACheckThatFindsTheSameNeedChangesNothingOnScreen) {
    int needed = 0;
    QObject::connect(&manager(), &SystemExtensionManager::approvalNeeded, [&needed] { ++needed; });
    int changes = 0;
    QObject::connect(&manager(), &SystemExtensionManager::cameraStateChanged, [&changes] { ++changes; });
    // A check, answered as the system answers it while the module is missing.
    const auto check = [&] {
        const std::size_t first = fake_->requests.size();
        manager().activateIfNeeded();
        answerProperties(first, {{"co.durnvexel.glimsora.camera", "42", false}});
        ASSERT_EQ(kindOf(first + 1), Request::Kind::activation);
        answer(first + 1, [](auto& d, const Request& r) { d.requestNeedsUserApproval(r); });
    };
    const auto expectUnchangedBy = [&](const char* when) {
        const CameraState before = manager().cameraState();
        const int changesBefore = changes;
        check();
        EXPECT_EQ(manager().cameraState(), before) << when;
        EXPECT_EQ(changes, changesBefore) << when << ": the windows heard of no change";
    };

    check();
    ASSERT_EQ(manager().cameraState().condition(), CameraCondition::needsApproval);
    EXPECT_EQ(needed, 1);
    expectUnchangedBy("told");

    // The user's request opens the dialog; a check while it is open still says it waits there.
    manager().install();
    answer(fake_->requests.size() - 1, [](auto& d, const Request& r) { d.requestNeedsUserApproval(r); });
    ASSERT_EQ(manager().cameraState().condition(), CameraCondition::waitingForApproval);
    expectUnchangedBy("waiting in the dialog");
    EXPECT_EQ(approvalsAsked_, 1) << "no second dialog";

    // The approval failed, or was canceled: a check keeps what the user was told of it.
    const std::pair<sysext::ErrorCode, CameraCondition> endings[] = {
        {sysext::ErrorCode::approvalFailed, CameraCondition::failed},
        {sysext::ErrorCode::requestCanceled, CameraCondition::approvalCanceled},
    };
    for (const auto& ending : endings) {
        answer(fake_->requests.size() - 1, [code = ending.first](auto& d, const Request& r) {
            d.requestDidFail(r, sysext::RequestError::make(code, "what happened"));
        });
        ASSERT_EQ(manager().cameraState().condition(), ending.second);
        EXPECT_EQ(manager().failure(), "what happened");
        expectUnchangedBy("after the approval ended without the module");
    }
    EXPECT_EQ(needed, 1) << "one notification for the one need";

    // The camera back (loaded by hand, say): the next need is told again.
    manager().activateIfNeeded();
    answerProperties(fake_->requests.size() - 1, {{"co.durnvexel.glimsora.camera", "42", true}});
    ASSERT_EQ(manager().cameraState().condition(), CameraCondition::on);
    check();
    EXPECT_EQ(manager().cameraState().condition(), CameraCondition::needsApproval);
    EXPECT_EQ(needed, 2);
}

// A module of another program is what the user has to change before trying again, a canceled
// approval the user's own choice; the next request starts without either.
class InstallObstacleTest : public ManagerTest {};

TEST_F(InstallObstacleTest, AModuleOfAnotherProgramIsTheUsersToUnload) {
    struct Case {
        sysext::ErrorCode code;
        InstallObstacle obstacle;
    };
    const Case cases[] = {
        {sysext::ErrorCode::systemPartNotServing, InstallObstacle::moduleOfAnotherProgram},
        {sysext::ErrorCode::requestCanceled, InstallObstacle::approvalCanceled},
        {sysext::ErrorCode::approvalFailed, InstallObstacle::none},
    };
    for (const auto& c : cases) {
        manager_.reset();
        fake_->requests.clear();
        manager().install();
        answer(0, [&c](auto& d, const Request& r) { d.requestDidFail(r, sysext::RequestError::make(c.code, "advice")); });
        EXPECT_EQ(manager().health(), ExtensionHealth::failed);
        EXPECT_EQ(manager().obstacle(), c.obstacle) << static_cast<int>(c.code);
        EXPECT_EQ(manager().failure(), "advice") << "what happened, for the notice";
        manager().install();
        EXPECT_EQ(manager().obstacle(), InstallObstacle::none);
        EXPECT_EQ(manager().failure(), "");
    }
}

class UninstallTest : public ManagerTest {};

// Uninstall ends with the camera not installed, whether it removed it or found nothing to
// remove; only a removal that went wrong is a failure.
TEST_F(UninstallTest, EndsNotInstalledUnlessTheRemovalFails) {
    struct Case {
        const char* name;
        std::function<void(sysext::RequestDelegate&, const Request&)> reply;
        ExtensionHealth health;
        std::string status;
    };
    const Case cases[] = {
        {"removed", [](auto& d, const Request& r) { d.requestDidFinish(r, sysext::resultCompleted); },
         ExtensionHealth::notInstalled, "Glimsora camera extension was removed."},
        {"nothing installed",
         [](auto& d, const Request& r) {
             d.requestDidFail(r, sysext::RequestError::make(sysext::ErrorCode::extensionNotFound,
                                                            "The extension is not installed."));
         },
         ExtensionHealth::notInstalled, "Glimsora camera extension is not installed."},
        {"removal failed",
         [](auto& d, const Request& r) {
             d.requestDidFail(r, sysext::RequestError::make(sysext::ErrorCode::installFailed, "systemctl failed."));
         },
         ExtensionHealth::failed, "System extension request failed: systemctl failed."},
    };
    for (const auto& c : cases) {
        manager_.reset();
        fake_->requests.clear();
        manager().install();
        answer(0, [](auto& d, const Request& r) { d.requestDidFinish(r, sysext::resultCompleted); });
        ASSERT_EQ(manager().health(), ExtensionHealth::active);
        const std::size_t eventsBefore = events_.size();
        manager().uninstall();
        EXPECT_EQ(manager().status(), "Requesting deactivation for co.durnvexel.glimsora.camera\u2026");
        ASSERT_EQ(kindOf(1), Request::Kind::deactivation);
        answer(1, c.reply);
        EXPECT_EQ(manager().health(), c.health) << c.name;
        EXPECT_EQ(manager().status(), c.status) << c.name;
        if (c.health == ExtensionHealth::notInstalled) {
            EXPECT_EQ(events_.size(), eventsBefore) << "no failure recorded";
        }
    }
}

// After an Uninstall the next start installs the camera again.
TEST_F(UninstallTest, TheNextStartInstallsAgain) {
    manager().uninstall();
    answer(0, [](auto& d, const Request& r) { d.requestDidFinish(r, sysext::resultCompleted); });
    ASSERT_EQ(manager().health(), ExtensionHealth::notInstalled);
    manager_.reset();
    manager().activateIfNeeded();
    answerProperties(1, {});
    EXPECT_EQ(manager().health(), ExtensionHealth::installing);
    EXPECT_EQ(kindOf(2), Request::Kind::activation);
}

TEST_F(ManagerTest, MovesIntoApplicationsReplacingTheOldCopyOnlyWhenComplete) {
    useBundle(root_ / "home/Downloads/Glimsora");
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    fs::create_directories(bundle_ / "bin");
    std::ofstream(bundle_ / "bin/glimsora") << std::string(3 << 20, 'x');
    fs::permissions(bundle_ / "bin/glimsora", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_symlink("glimsora", bundle_ / "bin/glimsora-link");
    fs::create_directories(applications_ / "Glimsora/bin");
    std::ofstream(applications_ / "Glimsora/bin/glimsora") << "old";
    std::ofstream(applications_ / "Glimsora/stale") << "old";

    std::vector<CopyProgress> progress;
    QObject::connect(&manager(), &SystemExtensionManager::moveProgressChanged, [&] {
        if (manager().moveProgress()) progress.push_back(*manager().moveProgress());
    });
    std::optional<bool> moved;
    QObject::connect(&manager(), &SystemExtensionManager::moveFinished, [&](bool result) { moved = result; });
    manager().moveToApplications();
    const std::uintmax_t size = (3 << 20) + fs::file_size(bundle_ / "Library/SystemExtensions/camera.systemextension/Info.json");
    EXPECT_EQ(manager().status(), "Copying Glimsora (" + sizeText(size) + ") into ~/Applications\u2026");
    waitFor([&] { return moved.has_value(); });
    ASSERT_EQ(moved, true);
    EXPECT_EQ(relaunched_, applications_ / "Glimsora/bin/glimsora");
    EXPECT_TRUE(terminated_);

    ASSERT_GE(progress.size(), 3u) << "the copy is followed as it goes";
    EXPECT_EQ(progress.front(), (CopyProgress{0, size}));
    EXPECT_EQ(progress.back(), (CopyProgress{size, size}));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end(),
                               [](const auto& a, const auto& b) { return a.bytesCopied < b.bytesCopied; }));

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
    relaunchStarts_ = false;
    expectFailedMoveSaying("Glimsora was copied into ~/Applications, but " +
                     (applications_ / "Glimsora/bin/glimsora").string() + " cannot be started.");
    EXPECT_TRUE(fs::exists(applications_ / "Glimsora/Library/SystemExtensions/camera.systemextension/Info.json"));
}

// From a home mounted noexec no copy in ~/Applications can start, moved by Glimsora or by hand:
// the manager says why, at this and every later check of the location.
TEST_F(FailedMoveTest, WhenApplicationsRunsNoPrograms) {
    const char* noexec = std::getenv("GLIMSORA_TEST_NOEXEC_FOLDER");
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
    manager().activateIfNeeded();
    EXPECT_EQ(manager().health(), ExtensionHealth::notInApplications);
    EXPECT_EQ(manager().obstacle(), InstallObstacle::applicationsRunsNoPrograms);
}

TEST_F(FailedMoveTest, WhenTheFolderIsNoInstallation) {
    // The build tree's program folder: everything above the program, but no camera.
    useBundle(root_ / "build/Glimsora/Desktop");
    fs::create_directories(bundle_ / "App");
    manager().install();
    const auto health = manager().health();
    expectFailedMove((root_ / "build/Glimsora/Desktop").string() +
                     " is not an installation folder of Glimsora: it carries no camera.");
    EXPECT_EQ(manager().health(), health);
    EXPECT_FALSE(fs::exists(applications_ / "Desktop"));
}

TEST_F(FailedMoveTest, WhenApplicationsLiesInsideTheFolder) {
    useBundle(root_ / "home");
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    expectFailedMove(applications_.string() + " lies inside " + (root_ / "home").string() + ".");
}

TEST_F(FailedMoveTest, WhenApplicationsIsNoFolder) {
    applications_ = root_ / "home/NotAFolder";
    fs::create_directories(root_ / "home");
    std::ofstream(applications_) << "a file where the folder should be";
    useBundle(root_ / "home/Downloads/Glimsora");
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    expectFailedMove("Not a directory");
}

TEST_F(FailedMoveTest, HalfWayLeavingTheEarlierCopyWhole) {
    useBundle(root_ / "home/Downloads/Glimsora");
    writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    fs::create_directories(bundle_ / "bin");
    std::ofstream(bundle_ / "bin/glimsora") << std::string(2 << 20, 'x');
    fs::create_directories(applications_ / "Glimsora/bin");
    std::ofstream(applications_ / "Glimsora/bin/glimsora") << "old";
    // Files may grow to one megabyte only, so the copy of the program fails on the way.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{1 << 20, limit.rlim_max};
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    expectFailedMove("File too large");
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler);

    std::ifstream earlier(applications_ / "Glimsora/bin/glimsora");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "old");
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(applications_)) entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<fs::path>{"Glimsora"}) << "the partial copy is removed";
}
