// The real daemon started where other users could have prepared its folders: a shared container
// in a folder anyone may write to, and a session without a runtime folder.

#include "GlimsoraCameraExtension/Provider/tests/WaitUntil.hpp"
#include "GlimsoraCameraExtension/tests/ChildProcess.hpp"
#include "Platform/Foundation/tests/ScopedEnvironment.hpp"
#include "Platform/Foundation/tests/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace pallavorn::testing {
namespace {

namespace fs = std::filesystem;
using foundation::testing::ScopedEnvironment;

constexpr uid_t nobody = 65534;

// A fresh folder for the daemon's files and a synthetic camera; the daemon's log is kept.
class DaemonFolderPeerFault : public ::testing::Test {
protected:
    void TearDown() override { daemon_.reset(); }

    void startDaemon() {
        daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{GLIMSORA_CAMERA_DAEMON},
                                                 ChildProcess::Options{root_ / "daemon.out", root_ / "daemon.err", {}});
    }

    const foundation::testing::TemporaryFolder folder_{"glimsora-daemon-folders"};
    const fs::path root_ = folder_.path();
    const ScopedEnvironment camera_{"GLIMSORA_SYNTHETIC_CAMERAS", "pattern:640x480@30"};
    std::unique_ptr<ChildProcess> daemon_;
};

TEST_F(DaemonFolderPeerFault, ASharedFolderWithALinkPlantedByAnotherUserIsRefusedAtStart) {
    // The container lies in a folder anyone may write to; someone made its Telemetry folder a link
    // to the user's real one.
    const fs::path shared = root_ / "shared";
    const fs::path container = shared / "group.co.durnvexel.glimsora";
    const fs::path telemetry = container / "Library/Application Support/Glimsora/Telemetry";
    fs::create_directories(telemetry.parent_path());
    fs::permissions(shared, fs::perms::all);
    fs::create_directories(root_ / "victim");
    fs::create_directory_symlink(root_ / "victim", telemetry);
    fs::create_directory(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    const ScopedEnvironment containerVariable("GLIMSORA_CONTAINER", container.c_str());
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", (root_ / "run").c_str());

    startDaemon();
    std::optional<int> status;
    ASSERT_TRUE(waitUntil([&] { return (status = daemon_->endedOnItsOwn()).has_value(); }, std::chrono::seconds(60)))
        << "the daemon runs on a folder others can change: " << daemon_->errors();
    EXPECT_EQ(*status, 1);
    EXPECT_NE(daemon_->errors().find(telemetry.string() + " is a symbolic link"), std::string::npos)
        << daemon_->errors();
    EXPECT_FALSE(fs::exists(root_ / "run/glimsora/camera.sock"));
}

TEST_F(DaemonFolderPeerFault, WithoutARuntimeFolderItListensInTheHomeWhateverOthersMadeInTheTemporaryFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "making a folder as another user needs root";
    if (fs::exists("/run/user/" + std::to_string(geteuid()))) GTEST_SKIP() << "the session's runtime folder is used first";
    // Another user made the folder the daemon once fell back to, in the temporary folder.
    fs::create_directories(root_ / "tmp");
    fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    const fs::path squatted = root_ / "tmp" / ("glimsora-runtime-" + std::to_string(geteuid()));
    fs::create_directory(squatted);
    ASSERT_EQ(chown(squatted.c_str(), nobody, nobody), 0);
    fs::create_directories(root_ / "container");
    const ScopedEnvironment container("GLIMSORA_CONTAINER", (root_ / "container").c_str());
    const ScopedEnvironment noSession("XDG_RUNTIME_DIR", nullptr);
    const ScopedEnvironment temporary("TMPDIR", (root_ / "tmp").c_str());
    const ScopedEnvironment home("HOME", (root_ / "home").c_str());

    startDaemon();
    const fs::path socket = root_ / "home/.cache" / ("glimsora-runtime-" + std::to_string(geteuid())) / "glimsora/camera.sock";
    EXPECT_TRUE(waitUntil([&] { return fs::exists(socket); }, std::chrono::seconds(120))) << daemon_->errors();
    EXPECT_TRUE(waitUntil([&] { return daemon_->errors().find("listens at " + socket.string()) != std::string::npos; },
                          std::chrono::seconds(10)))
        << daemon_->errors();
    EXPECT_EQ(daemon_->end(SIGTERM), 0) << daemon_->errors();
}

} // namespace
} // namespace pallavorn::testing
