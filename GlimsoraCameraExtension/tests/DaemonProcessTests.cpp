#include "GlimsoraCameraExtension/tests/DaemonProcessFixture.hpp"

#include <csignal>

namespace pallavorn::testing {
namespace {


TEST_F(DaemonProcessTest, TwoConsumersStreamAndAKilledOneCountsAsAStop) {
    auto first = consumer("first");
    auto second = consumer("second");
    ASSERT_TRUE(waitLong([&] {
        return first->output().find("Streaming") != std::string::npos &&
               second->output().find("Streaming") != std::string::npos;
    })) << first->output() << second->output();

    // The clients and the count are taken at different moments; wait for both to agree.
    ASSERT_TRUE(waitLong([&] {
        return activeClientPids() == std::set<int>{first->pid(), second->pid()} && activity()["clientCount"] == 2;
    })) << activity().dump();

    first->end(SIGKILL);
    ASSERT_TRUE(waitLong([&] {
        return activeClientPids() == std::set<int>{second->pid()} && activity()["clientCount"] == 1;
    })) << activity().dump();

    second->end(SIGKILL);
    ASSERT_TRUE(waitLong([&] { return activity().value("active", true) == false; })) << activity().dump();
    EXPECT_EQ(activity()["clientCount"], 0);

    EXPECT_EQ(daemon->end(SIGTERM), 0) << daemon->output();
}

TEST_F(DaemonProcessTest, TheDaemonEndsCleanlyWhileSomeoneStreams) {
    auto reader = consumer("reader");
    ASSERT_TRUE(waitLong([&] { return activeClientPids() == std::set<int>{reader->pid()}; })) << activity().dump();

    EXPECT_EQ(daemon->end(SIGTERM), 0) << daemon->output();
    EXPECT_EQ(activity()["active"], false) << "the stream was stopped before the end";
}

TEST_F(DaemonTelemetryTest, AStreamedStateIsReportedOnceToTheConfiguredBackend) {
    auto reader = consumer("reader");
    ASSERT_TRUE(waitLong([&] { return !events().empty(); })) << daemon->output();

    // The synthetic pattern holds no face and the settings never change: one state, one event,
    // however long the stream runs.
    const auto event = events().front();
    EXPECT_EQ(event["event_name"], "camera_state_confirmed");
    EXPECT_EQ(event["surface"], "vcam");
    EXPECT_EQ(event["platform"], "linux");
    EXPECT_EQ(event["runtime_version"], "linux-camera-daemon");
    EXPECT_EQ(event["consumer_raw"], fs::path(GLIMSORA_CAMERA_CONSUMER).filename().string()) << event.dump();
    EXPECT_EQ(event["confirmed_after_frames"], 15);
    EXPECT_GT(event["output_width"].get<int>(), 0);

    reader->end(SIGKILL);
    ASSERT_TRUE(waitLong([&] { return activity().value("active", true) == false; })) << activity().dump();
    EXPECT_EQ(daemon->end(SIGTERM), 0) << daemon->output();
    EXPECT_EQ(events().size(), 1U) << events().back().dump();
}

} // namespace
} // namespace pallavorn::testing
