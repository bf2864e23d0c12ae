// The real daemon started where other users could have prepared its folders, or change them while
// it runs: a shared container in a folder anyone may write to, and a session without a runtime
// folder.

#include "GlimsoraCameraExtension/tests/DaemonProcessFixture.hpp"
#include "Platform/Foundation/tests/ForeignTree.hpp"
#include "Platform/Foundation/tests/ScopedEnvironment.hpp"
#include "Platform/Foundation/tests/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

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

// A daemon serving from a container that lies in a folder where anyone may rename entries; a tree
// of another user's waits beside it, with settings that turn retouching off and a Telemetry link
// to a folder of the victim's.
class DaemonFolderPeerFaultWhileServing : public DaemonTelemetryTest {
protected:
    void SetUp() override {
        foundation::testing::makeRenamableByAnyone(container.root(), shared());
        setenv("GLIMSORA_CONTAINER", ours().c_str(), 1);
        foundation::writeFileAtomically(victim() / "usage-queue.json", victimsQueue);
        const fs::path theirSupport = theirTree() / "Library/Application Support/Glimsora";
        foundation::writeFileAtomically(theirSupport / "config.json", R"({"filter": {"enabled": false}})");
        fs::create_directory_symlink(victim(), theirSupport / "Telemetry");
        foundation::testing::giveToAnotherUser(container.root() / "attacker");
        DaemonTelemetryTest::SetUp();
    }

    // A consumer whose program has a name of its own, so that its stream is a new telemetry state.
    std::unique_ptr<ChildProcess> namedConsumer(const std::string& name) {
        const fs::path program = container.root() / name;
        fs::copy_file(GLIMSORA_CAMERA_CONSUMER, program);
        return consumer(name, program.string());
    }

    std::optional<nlohmann::json> eventOf(const std::string& consumerName) {
        for (const auto& event : events()) {
            if (event.value("consumer_raw", "") == consumerName) return event;
        }
        return std::nullopt;
    }

    fs::path shared() const { return container.root() / "shared"; }
    fs::path ours() const { return shared() / "group.co.durnvexel.glimsora"; }
    fs::path moved() const { return shared() / "moved"; }
    fs::path victim() const { return container.root() / "victim"; }
    fs::path theirTree() const { return container.root() / "attacker/tree"; }

    static constexpr const char* victimsQueue = R"([{"event_name": "the victim's own"}])";
};

TEST_F(DaemonFolderPeerFaultWhileServing, AContainerSwappedForALinkIsNeitherReadNorWrittenThrough) {
    auto before = namedConsumer("before-swap");
    ASSERT_TRUE(waitLong([&] { return eventOf("before-swap").has_value(); })) << daemon->output();
    before->end(SIGKILL);

    const foundation::testing::TouchWatch watch(container.root() / "attacker");
    ASSERT_TRUE(foundation::testing::swapForLink(ours(), moved(), theirTree()));
    auto after = namedConsumer("after-swap");
    ASSERT_TRUE(waitLong([&] { return eventOf("after-swap").has_value(); })) << daemon->output();
    // A few heartbeats of the activity file, and looks at the settings file.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto touched = watch.touched();
    const fs::path movedSupport = moved() / "Library/Application Support/Glimsora";
    const auto activity = nlohmann::json::parse(foundation::readFile(movedSupport / "activity.json"));
    after->end(SIGKILL);
    EXPECT_EQ(daemon->end(SIGTERM), 0);

    const auto count = [&](const std::string& name) { return std::count(touched.begin(), touched.end(), name); };
    std::printf("in the other tree: %zu touches, config.json %td, activity.json %td\n", touched.size(),
                count("config.json"), count("activity.json"));
    EXPECT_EQ(touched, std::vector<std::string>()) << "the daemon opened or changed files of the other tree";
    EXPECT_EQ(foundation::readFile(victim() / "usage-queue.json"), victimsQueue);
    EXPECT_FALSE(fs::exists(theirTree() / "Library/Application Support/Glimsora/activity.json"));
    const auto clients = activity.value("clients", nlohmann::json::array());
    EXPECT_EQ(clients.size() == 1 ? clients[0].value("pid", 0) : 0, after->pid())
        << "the folder checked at start is still written: " << activity.dump();
    EXPECT_EQ(eventOf("after-swap")->value("effect_enabled", false), true) << "the other user's settings were taken";
}

} // namespace
} // namespace pallavorn::testing
