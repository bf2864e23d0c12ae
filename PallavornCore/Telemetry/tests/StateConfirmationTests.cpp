/*
 * Checks when the client reports a confirmed output state and what each report holds, using the
 * shared TelemetryFixture. The tests assert that a state is reported once it has lasted 15 frames,
 * that a state is not reported twice in a row, that a new session restarts the index, and which
 * inputs make a new state. They also pin the full field set of an event and the fields left out
 * when the consumer or camera is unknown.
 */
#include "Platform/Foundation/SHA256.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "TelemetryFixture.hpp"

using namespace telemetrytest;
using pallavorn::PallavornTelemetryOutput;

namespace {

class StateConfirmationTest : public TelemetryFixture {};

} // namespace

// 14 retouched frames never confirm. The passthrough run reaches 14 frames without a report, and
// its 15th frame reports it.
TEST_F(StateConfirmationTest, AStateIsReportedOnceOnItsFifteenthFrame) {
    record(14, PallavornTelemetryOutput::retouched);
    record(1, PallavornTelemetryOutput::passthroughNoFace);
    settle();
    EXPECT_TRUE(received().empty()) << "a state that lasted 14 frames is never reported";

    record(13, PallavornTelemetryOutput::passthroughNoFace);
    settle();
    EXPECT_TRUE(received().empty()) << "14 frames of the second state";
    record(1, PallavornTelemetryOutput::passthroughNoFace);
    settle();
    ASSERT_EQ(received().size(), 1u);
    // 30 more frames of the same state add no second report.
    record(30, PallavornTelemetryOutput::passthroughNoFace);
    settle();

    const auto events = received();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["state"], "passthrough");
    EXPECT_EQ(events[0]["reason"], "no_face");
    // Both counts stay at 15, the frame of confirmation, even though more frames followed.
    EXPECT_EQ(events[0]["confirmed_frame_count"], 15);
    EXPECT_EQ(events[0]["confirmed_after_frames"], 15);
    EXPECT_EQ(events[0]["state_index"], 1);
    // The first report of a session has no predecessor.
    EXPECT_FALSE(events[0].contains("previous_state_id"));
    EXPECT_EQ(queuedCount(), 0u);
}

// A is reported with index 1. Five frames of B are too few, and A again is the last reported
// state, so nothing follows until B lasts 15 frames and gets index 2. A then returns with index 3
// and a new state_id.
TEST_F(StateConfirmationTest, TheLastReportedStateIsReportedAgainOnlyAfterAnotherWasConfirmed) {
    record(15, PallavornTelemetryOutput::retouched);             // A reported
    record(5, PallavornTelemetryOutput::statusCard);             // short excursion
    record(20, PallavornTelemetryOutput::retouched);             // A again: nothing
    record(15, PallavornTelemetryOutput::statusCard);            // B reported
    record(15, PallavornTelemetryOutput::retouched);             // A reported again
    settle();

    const auto events = received();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1]["state"], "status_card");
    EXPECT_EQ(events[1]["reason"], "status_card");
    EXPECT_EQ(events[1]["previous_state_id"], events[0]["state_id"]);
    EXPECT_EQ(events[1]["state_index"], 2);
    EXPECT_EQ(events[2]["state"], "retouched");
    EXPECT_EQ(events[2]["previous_state_id"], events[1]["state_id"]);
    EXPECT_NE(events[2]["state_id"], events[0]["state_id"]);
    EXPECT_EQ(events[2]["state_index"], 3);
    for (const auto& event : events) EXPECT_EQ(event["session_id"], events[0]["session_id"]);
}

// The state reported last is remembered across endSession, so the second run stays silent. After
// startSession the same state reports with a new session_id and index 1.
TEST_F(StateConfirmationTest, SessionsRestartTheIndexAndEndingOneForgetsOnlyTheCandidate) {
    record(15);
    client().endSession();
    record(15);  // the state reported last: nothing
    client().startSession();
    record(15);  // a new session reports it afresh
    settle();

    const auto events = received();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[1]["session_id"], events[0]["session_id"]);
    EXPECT_EQ(events[1]["state_index"], 1);
    EXPECT_FALSE(events[1].contains("previous_state_id"));
}

// Changing eyeSharp, sharpen and tone makes no new state; moving clearSkin into another bucket
// does, giving 2 reports. A new consumer then makes a third.
TEST_F(StateConfirmationTest, OnlyBucketsOutputAndConsumerMakeANewState) {
    auto filter = defaultFilter();
    record(15, PallavornTelemetryOutput::retouched, filter);
    filter.eyeSharp = 0.9f;  // not part of the key
    filter.sharpen = 1.0f;
    filter.toneRawValue = 3;
    record(15, PallavornTelemetryOutput::retouched, filter);
    filter.clearSkin = 0.5f;  // high -> medium
    record(15, PallavornTelemetryOutput::retouched, filter);
    settle();
    ASSERT_EQ(received().size(), 2u);

    setStreamingClients({{"zoom", 4242}});
    record(15, PallavornTelemetryOutput::retouched, filter);
    settle();
    ASSERT_EQ(received().size(), 3u);
    EXPECT_EQ(received()[2]["consumer_app"], "zoom");
}

TEST_F(StateConfirmationTest, AnEventCarriesEveryFieldOfTheState) {
    // Both identifier files are read trimmed.
    writeFile("user-id.txt", "  user-7\n");
    writeFile("install-id.txt", "INSTALL-1\n");
    setStreamingClients({{"zoom.real", 4242}, {"obs", 99}});
    record(15, PallavornTelemetryOutput::retouched, defaultFilter(), "camera-1");
    settle();

    ASSERT_EQ(received().size(), 1u);
    const json event = received()[0];
    const json expected = {
        {"event_name", "camera_state_confirmed"},
        {"schema_version", 1},
        {"protocol_version", 1},
        {"install_id", "INSTALL-1"},
        {"user_id", "user-7"},
        {"surface", "vcam"},
        {"state", "retouched"},
        {"reason", "none"},
        {"confirmed_after_frames", 15},
        {"confirmed_frame_count", 15},
        {"state_index", 1},
        {"platform", "linux"},
        {"runtime_version", "linux-camera-daemon"},
        {"consumer_app", "zoom"},
        {"consumer_raw", "us.zoom.xos"},
        {"consumer_bundle_hash", foundation::sha256Hex("us.zoom.xos")},
        {"camera_kind", "external"},
        {"camera_id_hash", foundation::sha256Hex("camera-1")},
        {"output_width", 1920},
        {"output_height", 1080},
        {"requested_fps", 30.0},
        {"settings_hash",
         foundation::sha256Hex("enabled=true|clearSkin=75|eyeBags=25|wrinkles=65|teeth=45|eyeWhite=22|eyeSharp=25|"
                               "sharpen=0|tone=0")},
        {"effect_enabled", true},
        {"active_effects", {"skin", "teeth", "eyes"}},
        {"clear_skin_value", 75},
        {"eye_bags_value", 25},
        {"wrinkles_value", 65},
        {"teeth_value", 45},
        {"eye_white_value", 22},
        {"eye_sharp_value", 25},
        {"sharpen_value", 0},
        {"perspective_value", 0},
        {"tone_id", 0},
    };
    // 33 keys are checked here. Adding the three UUIDs, event_time and the four build fields gives
    // the 41 asserted below. value() turns a missing key into null, so the failure names the key.
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(event.value(key, json()), value) << key;
    // 30 and 30.0 compare equal as JSON, so the float type is checked separately.
    EXPECT_TRUE(event["requested_fps"].is_number_float());
    for (const char* key : {"event_id", "state_id", "session_id"}) {
        EXPECT_TRUE(foundation::isUUIDString(event[key].get<std::string>())) << key;
    }
    // The time must equal the fixture clock exactly.
    EXPECT_EQ(foundation::parseISO8601(event["event_time"].get<std::string>()), clock_.now());
    for (const char* key : {"app_version", "build", "os_version", "arch"}) {
        EXPECT_FALSE(event[key].get<std::string>().empty()) << key;
    }
    // 42 keys less the absent "previous_state_id".
    EXPECT_EQ(event.size(), 41u);
}

TEST_F(StateConfirmationTest, UnknownConsumersAndCamerasLeaveTheirIdentifiersOut) {
    // A consumer with no identifier and no camera identifier.
    setStreamingClients({{std::nullopt, 99}});
    record(15, PallavornTelemetryOutput::passthroughBypass, defaultFilter(), std::nullopt);
    settle();
    ASSERT_EQ(received().size(), 1u);
    const json event = received()[0];
    // An unknown consumer gets "vcam_unknown" and an unknown camera gets "unknown". Their raw
    // names and hashes are left out, and so is user_id, which this test does not write.
    EXPECT_EQ(event["consumer_app"], "vcam_unknown");
    EXPECT_EQ(event["camera_kind"], "unknown");
    for (const char* key : {"consumer_raw", "consumer_bundle_hash", "camera_id_hash", "user_id"}) {
        EXPECT_FALSE(event.contains(key)) << key;
    }
}
