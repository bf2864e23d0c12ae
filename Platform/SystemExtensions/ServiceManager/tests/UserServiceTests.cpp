// The extension installed as a real systemd user service, in a user session of the test's own
// (see tests/with-user-service-manager), from an application folder whose name systemd reads
// specially: the unit runs the daemon confined to its folders, restarts it when it dies, and
// removal stops it. Its kernel module is approved through Debian's own pkexec and the session's
// polkit authority.

#include "Platform/SystemExtensions/UserUnitExtensionManager.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/tests/ScopedEnvironment.hpp"
#include "Platform/SystemExtensions/tests/ExtensionTestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace sysext;
using namespace sysext::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* identifier = "co.example.camera";

// What `systemctl --user show` says of one property of the unit.
std::string unitProperty(const std::string& property) {
    char pattern[] = "/tmp/glimsora-unit-property-XXXXXX";
    const int descriptor = mkstemp(pattern);
    ::close(descriptor);
    foundation::runProcess("sh", {"-c", "systemctl --user show --value --property=\"$1\" \"$2\" > \"$3\"", "sh",
                                  property, std::string(identifier) + ".service", pattern});
    std::string value = contents(pattern);
    ::unlink(pattern);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

class UserServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* reason = std::getenv("GLIMSORA_TEST_NO_USER_SESSION")) {
            GTEST_SKIP() << "no private user session: " << reason;
        }
        const fs::path home = std::getenv("HOME");
        application_ = home / "Applications/Glimsora \"2\" $HOME 100% back\\slash it's";
        container_ = home / ".local/share/container $USER %u";
        const fs::path bundle = application_ / "Library/SystemExtensions/camera.systemextension";
        fs::create_directories(bundle);
        std::ofstream(bundle / "Info.json") << R"({"CFBundleIdentifier": ")" << identifier
                                            << R"(", "CFBundleVersion": "3", "CFBundleExecutable": "camera daemon"})";
        fs::copy_file(std::getenv("SYSEXT_TEST_DAEMON"), bundle / "camera daemon");
        char pattern[] = "/tmp/glimsora-host-file-XXXXXX";
        ::close(mkstemp(pattern));
        hostFile_ = pattern;
        makeManager();
        ASSERT_TRUE(manager_->usesServiceManager());
    }
    // A manager for this session's user, with the shared folder `container_`.
    void makeManager(std::optional<SystemPart> systemPart = std::nullopt) {
        auto configuration = UserUnitExtensionManager::Configuration::standard({application_, application_}, systemPart);
        configuration.environment = {{"SYSEXT_DAEMON_RECORD", (container_ / "daemon.log").string()},
                                     {"SYSEXT_DAEMON_HOST_FILE", hostFile_.string()}};
        configuration.writableFolders = {container_};
        configuration.runtimeFolderName = "example";
        manager_ = std::make_unique<UserUnitExtensionManager>(configuration);
    }
    void TearDown() override {
        manager_.reset();
        if (!hostFile_.empty()) fs::remove(hostFile_);
    }

    void submit(Request::Kind kind) {
        manager_->submitRequest(Request::make(kind, identifier, [](std::function<void()> work) { work(); }, &delegate_));
    }
    fs::path record() const { return container_ / "daemon.log"; }

    fs::path application_;
    fs::path container_;
    fs::path hostFile_;
    RecordingDelegate delegate_;
    std::unique_ptr<UserUnitExtensionManager> manager_;
};

} // namespace

TEST_F(UserServiceTest, RunsTheDaemonConfinedRestartsItAndRemovesIt) {
    submit(Request::Kind::properties);
    delegate_.waitForAnswers(1);
    EXPECT_TRUE(delegate_.foundProperties.empty());

    submit(Request::Kind::activation);
    ASSERT_EQ(delegate_.waitForAnswers(2).back(), "finished 0") << delegate_.lastError.localizedDescription;
    ASSERT_TRUE(waitUntil([&] { return countStarts(record()) == 1; })) << contents(record());
    const int pid = lastStartedPid(record());
    EXPECT_EQ(unitProperty("ActiveState"), "active");
    EXPECT_EQ(unitProperty("MainPID"), std::to_string(pid)) << "the daemon is the service's own process";
    const std::string confinement = contents(record());
    for (const char* line : {"home read-only\n", "cache writable\n", "runtime folder writable\n", "host tmp hidden\n",
                             "local sockets allowed\n", "netlink sockets refused\n", "new namespaces refused\n"}) {
        EXPECT_NE(confinement.find(line), std::string::npos) << line << "in\n" << confinement;
    }

    submit(Request::Kind::properties);
    delegate_.waitForAnswers(3);
    EXPECT_EQ(delegate_.foundProperties, (std::vector<ExtensionProperties>{{identifier, "3", true}}));

    // A daemon that dies is started again.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] { return countStarts(record()) == 2; })) << contents(record());

    submit(Request::Kind::deactivation);
    ASSERT_EQ(delegate_.waitForAnswers(4).back(), "finished 0") << delegate_.lastError.localizedDescription;
    const int restarted = lastStartedPid(record());
    EXPECT_TRUE(waitUntil([&] { return ::kill(restarted, 0) != 0; })) << "the daemon is stopped";
    EXPECT_EQ(unitProperty("LoadState"), "not-found");
    submit(Request::Kind::properties);
    delegate_.waitForAnswers(5);
    EXPECT_TRUE(delegate_.foundProperties.empty());
}

// A shared folder in /tmp is the daemon's too, although the daemon's /tmp is a private one.
TEST_F(UserServiceTest, SharesAFolderOfTheTemporaryFolder) {
    container_ = "/tmp/glimsora shared container";
    fs::create_directories(container_);
    makeManager();
    submit(Request::Kind::activation);
    ASSERT_EQ(delegate_.waitForAnswers(1).back(), "finished 0") << delegate_.lastError.localizedDescription;
    ASSERT_TRUE(waitUntil([&] { return countStarts(record()) == 1; })) << "the daemon writes into the host's folder";
    EXPECT_NE(contents(record()).find("host tmp hidden\n"), std::string::npos) << "the rest of /tmp stays hidden";
}

// Started outside a login session, the application finds the user's manager all the same and
// leaves the daemon to it rather than running a second one as its child.
TEST_F(UserServiceTest, FindsTheUserManagerWithoutTheRuntimeFolderVariable) {
    const std::string runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    makeManager();
    const bool usesServiceManager = manager_->usesServiceManager();
    submit(Request::Kind::activation);
    const auto answers = delegate_.waitForAnswers(1);
    setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
    EXPECT_TRUE(usesServiceManager);
    ASSERT_EQ(answers.back(), "finished 0") << delegate_.lastError.localizedDescription;
    ASSERT_TRUE(waitUntil([&] { return countStarts(record()) == 1; })) << contents(record());
    EXPECT_EQ(unitProperty("MainPID"), std::to_string(lastStartedPid(record()))) << "the service runs the daemon";
}

namespace {

// The camera's module as the application asks for it: served only by a device labelled "Glimsora".
SystemPart labelledCameraModule() {
    return {
        .module = "v4l2loopback",
        .parameters = {"exclusive_caps=1", "card_label=Glimsora"},
        .servesExtension =
            [] {
                std::error_code error;
                for (fs::directory_iterator it("/sys/class/video4linux", error), end; !error && it != end;
                     it.increment(error)) {
                    if (contents(it->path() / "name") == "Glimsora\n") return true;
                }
                return false;
            },
        .notServingAdvice = "Unload the other program's module.",
    };
}

} // namespace

// The module is approved through Debian's pkexec as a desktop session runs it: its PATH lacks the
// sbin folders, where modprobe lies, and the session's polkit grants the approval as the user's
// password would. A restart unloads the module: the daemon then still runs, but is no camera
// until the user approves again.
TEST_F(UserServiceTest, ApprovesTheModuleThroughPkexecAgainOnceARestartUnloadedIt) {
    if (const char* reason = std::getenv("GLIMSORA_TEST_NO_AUTHORITY")) {
        GTEST_SKIP() << "no polkit authority: " << reason;
    }
    const foundation::testing::ScopedEnvironment desktopPath("PATH", "/usr/local/bin:/usr/bin:/bin:/usr/games");
    const fs::path loads = std::getenv("GLIMSORA_TEST_MODULE_LOADS");
    makeManager(labelledCameraModule());
    const auto approve = [&](std::size_t answered) {
        submit(Request::Kind::activation);
        ASSERT_EQ(delegate_.waitForAnswers(answered + 1).back(), "approval");
        manager_->approveSystemPart();
        ASSERT_EQ(delegate_.waitForAnswers(answered + 2).back(), "finished 0") << delegate_.lastError.localizedDescription;
    };
    approve(0);
    EXPECT_EQ(contents(loads), "0 v4l2loopback exclusive_caps=1 card_label=Glimsora\n") << "modprobe ran as root";
    ASSERT_TRUE(waitUntil([&] { return countStarts(record()) == 1; })) << contents(record());
    EXPECT_EQ(unitProperty("ActiveState"), "active");

    // What a restart leaves: no module, and the enabled unit's daemon running.
    ASSERT_EQ(foundation::runProcess("pkexec", {"/sbin/modprobe", "-r", "v4l2loopback"})->exitStatus, 0);
    submit(Request::Kind::properties);
    delegate_.waitForAnswers(3);
    EXPECT_EQ(delegate_.foundProperties, (std::vector<ExtensionProperties>{{identifier, "3", false}}));
    approve(3);
    EXPECT_TRUE(fs::exists("/sys/module/v4l2loopback"));
    EXPECT_TRUE(waitUntil([&] { return countStarts(record()) == 2; })) << "the daemon starts again\n" << contents(record());
}
