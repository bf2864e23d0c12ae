// The camera's module as the real v4l2loopback driver shows it, inside the test virtual machine
// (scripts/vm-run loads it with the "Glimsora" device): the installation counts the camera as
// there only with that device, tells a module loaded by another program apart, asks for the
// approval while the module is missing, and the approval through Debian's pkexec loads the real
// module with the device. Runs as root; the module is left as vm-run loaded it.

#include "Glimsora/AppCore/Devices/CameraUnitConfiguration.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/tests/ScopedEnvironment.hpp"
#include "Platform/SystemExtensions/tests/ExtensionTestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace glimsora;
using namespace sysext;
using namespace sysext::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* identifier = "co.durnvexel.glimsora.camera";
const fs::path videoDevices = "/sys/class/video4linux";

bool modprobe(const std::vector<std::string>& arguments) {
    const auto termination = foundation::runProcess("/sbin/modprobe", arguments);
    return termination && termination->succeeded();
}

class CameraModuleDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-camera-module-XXXXXX";
        root_ = mkdtemp(pattern);
        const fs::path bundle = root_ / "Glimsora/Library/SystemExtensions/camera.systemextension";
        fs::create_directories(bundle);
        std::ofstream(bundle / "Info.json") << R"({"CFBundleIdentifier": ")" << identifier
                                            << R"(", "CFBundleVersion": "1", "CFBundleExecutable": "daemon"})";
        fs::copy_file(SYSEXT_TEST_DAEMON, bundle / "daemon");
        setenv("SYSEXT_DAEMON_RECORD", (root_ / "daemon.log").c_str(), 1);

        auto configuration = cameraUnitConfiguration({root_ / "Glimsora", root_ / "Glimsora"});
        configuration.unitFolder = root_ / "units";
        // No user service manager here: the daemon runs as a child.
        configuration.runtimeFolder = root_ / "runtime";
        configuration.approvalPollInterval = std::chrono::milliseconds(100);
        manager_ = std::make_unique<UserUnitExtensionManager>(configuration);
    }
    void TearDown() override {
        manager_.reset();
        fs::remove_all(root_);
        // As vm-run loaded it (the approval leaves the device's number to the module), for the
        // checks that follow.
        modprobe({"-r", "v4l2loopback"});
        modprobe({"v4l2loopback", "exclusive_caps=1", "card_label=Glimsora", "video_nr=10"});
    }

    // Submits a request, or does `ask`, and returns the next answer.
    std::string answerTo(const std::function<void()>& ask) {
        const std::size_t answered = delegate_.waitForAnswers(0).size();
        ask();
        return delegate_.waitForAnswers(answered + 1).back();
    }
    std::string answerTo(Request::Kind kind) {
        return answerTo([&] {
            manager_->submitRequest(Request::make(kind, identifier, [](std::function<void()> work) { work(); }, &delegate_));
        });
    }
    // Whether a probe finds the camera installed, running and served by its module.
    bool probeFindsTheCamera() {
        answerTo(Request::Kind::properties);
        return delegate_.foundProperties.size() == 1 && delegate_.foundProperties[0].isEnabled;
    }
    std::string activate() { return answerTo(Request::Kind::activation); }

    fs::path root_;
    RecordingDelegate delegate_;
    std::unique_ptr<UserUnitExtensionManager> manager_;
};

} // namespace

TEST_F(CameraModuleDriverTest, CountsTheCameraOnlyWithTheGlimsoraDevice) {
    ASSERT_TRUE(hasDeviceLabelled(videoDevices, "Glimsora")) << "vm-run loads the module with the device";
    ASSERT_EQ(activate(), "finished 0") << delegate_.lastError.localizedDescription;
    EXPECT_TRUE(probeFindsTheCamera());

    // Another program's module: its device has the driver's own name.
    ASSERT_TRUE(modprobe({"-r", "v4l2loopback"}));
    ASSERT_TRUE(modprobe({"v4l2loopback", "exclusive_caps=1"}));
    EXPECT_FALSE(hasDeviceLabelled(videoDevices, "Glimsora"));
    EXPECT_FALSE(probeFindsTheCamera());
    EXPECT_EQ(activate(), "failed 14");
    EXPECT_EQ(delegate_.lastError.localizedDescription, cameraSystemPart().notServingAdvice);

    // No module, as after a restart: the approval is asked for again.
    ASSERT_TRUE(modprobe({"-r", "v4l2loopback"}));
    EXPECT_FALSE(probeFindsTheCamera());
    EXPECT_EQ(activate(), "approval");

    if (const char* reason = std::getenv("GLIMSORA_TEST_NO_AUTHORITY")) {
        GTEST_SKIP() << "no polkit authority, so no approval: " << reason;
    }
    // The approval as the app runs it, from a desktop session's PATH.
    const foundation::testing::ScopedEnvironment desktopPath("PATH", "/usr/local/bin:/usr/bin:/bin:/usr/games");
    EXPECT_EQ(answerTo([&] { manager_->approveSystemPart(); }), "finished 0") << delegate_.lastError.localizedDescription;
    EXPECT_TRUE(hasDeviceLabelled(videoDevices, "Glimsora"));
    EXPECT_TRUE(probeFindsTheCamera());
}
