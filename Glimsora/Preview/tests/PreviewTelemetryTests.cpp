/*
 * Drives the preview telemetry client against an in-process local back end and checks what reaches
 * its batch route. The tests cover when a run of frames in one state is confirmed and sent, how
 * switching the preview off is reported and chained to the states around it, how refused tokens
 * are signalled, and how a bearer token and the server's pacing policy are applied. Further tests
 * cover how filter settings become state keys, fingerprints and fields. Each fixture test gets a
 * fresh temporary folder for the client's files, and its helpers record frames and wait for the
 * client to go idle before events are read.
 */
#include "Glimsora/Preview/PreviewTelemetryClient.hpp"
#include "Glimsora/Preview/PreviewTelemetryFields.hpp"
#include "Glimsora/Preview/tests/PreviewTestSupport.hpp"
#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/SHA256.hpp"
#include "tools/LocalBackend/LocalBackend.hpp"
#include "tools/LocalBackend/TelemetryRoutes.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace glimsora;
using namespace preview_test;
using localbackend::ScriptedAnswer;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The preview client against the local back end, in a telemetry folder of its own.
class PreviewTelemetryTest : public ::testing::Test {
protected:
    // Order matters: the Qt application must exist before the client connects its signal, and the
    // back end must be running before its base URL is read for the client's endpoint.
    void SetUp() override {
        ensureApplication();
        char pattern[] = "/tmp/glimsora-preview-telemetry-XXXXXX";
        directory_ = mkdtemp(pattern);
        backend_.start();
        makeClient(backend_.baseURL() + "/api/telemetryBatch");
    }
    void TearDown() override {
        // The client goes first, then the back end it sends to, then the folder it writes its
        // files in.
        client_.reset();
        backend_.stop();
        fs::remove_all(directory_);
    }

    // Used by SetUp and again by tests that need another endpoint. The folder setting points the
    // client's files (install id, user id, token, policy) at the temporary folder.
    void makeClient(const std::string& endpoint) {
        PreviewTelemetryClient::Configuration configuration;
        configuration.folder = {std::make_shared<foundation::HeldContainer>(directory_), ""};
        client_ = std::make_shared<PreviewTelemetryClient>(*foundation::URL::parse(endpoint), configuration);
        // Connected through receiver_, so the count only changes when the main thread handles
        // posted events, as the answer test does with sendPostedEvents.
        QObject::connect(client_.get(), &PreviewTelemetryClient::glimsoraTelemetryCredentialRejected, &receiver_,
                         [this] { ++rejections_; });
    }
    // Records `count` frames of one output with the same camera and perspective 0.55, then fails
    // the test unless the client finishes within 30 s. events() is only meaningful after this
    // wait.
    void frames(PreviewTelemetryOutput kind, int count, const FilterSettings& filter = FilterSettings()) {
        for (int i = 0; i < count; ++i) {
            client_->recordProcessedFrame(filter, std::string("synthetic-0-photo"), kind, 0.55f);
        }
        ASSERT_TRUE(client_->waitUntilIdle(std::chrono::seconds(30)));
    }
    // Every event the back end's telemetry route has received so far, across all requests.
    std::vector<json> events() { return backend_.routes<localbackend::TelemetryRoutes>().events(); }
    void writeFile(const std::string& name, const std::string& content) {
        fs::create_directories(directory_);
        std::ofstream(directory_ / name) << content;
    }

    fs::path directory_;
    localbackend::LocalBackend backend_;
    std::shared_ptr<PreviewTelemetryClient> client_;
    QObject receiver_; // lives on the main thread: the signal reaches it queued
    int rejections_ = 0;
};

// Fourteen retouched frames fall one short of confirmation and the no-face frame breaks the run.
// The next fifteen confirm retouched exactly once; the further twenty are the same state and add
// nothing, so one request carries one event.
TEST_F(PreviewTelemetryTest, AStateIsReportedOnceOnItsFifteenthFrameInARequestOfItsOwn) {
    client_->startSession();
    frames(PreviewTelemetryOutput::retouched, 14);
    frames(PreviewTelemetryOutput::passthroughNoFace, 1); // the first state ends unconfirmed
    frames(PreviewTelemetryOutput::retouched, 15);
    ASSERT_EQ(events().size(), 1u);
    frames(PreviewTelemetryOutput::retouched, 20);
    ASSERT_EQ(events().size(), 1u);
    ASSERT_EQ(backend_.requests("/api/telemetryBatch").size(), 1u);
    EXPECT_FALSE(backend_.requests("/api/telemetryBatch")[0].header("Authorization")); // local, no token

    const json event = events()[0];
    EXPECT_EQ(event["event_name"], "camera_state_confirmed");
    EXPECT_EQ(event["surface"], "preview");
    EXPECT_EQ(event["platform"], "linux");
    EXPECT_EQ(event["runtime_version"], "linux-app-preview");
    EXPECT_EQ(event["state"], "retouched");
    EXPECT_EQ(event["reason"], "none");
    // The earlier fourteen retouched frames do not count towards these values: the no-face frame
    // broke that run.
    EXPECT_EQ(event["confirmed_frame_count"], 15);
    EXPECT_EQ(event["confirmed_after_frames"], 15);
    EXPECT_EQ(event["state_index"], 1);
    EXPECT_FALSE(event.contains("previous_state_id"));
    EXPECT_FALSE(event.contains("user_id"));
    EXPECT_FALSE(event.contains("consumer_app"));
    EXPECT_EQ(event["output_width"], 1280);
    EXPECT_EQ(event["output_height"], 720);
    EXPECT_EQ(event["requested_fps"], 30);
    EXPECT_TRUE(event["requested_fps"].is_number_integer());
    EXPECT_EQ(event["camera_kind"], "external");
    // The camera is sent only as the SHA-256 hex of the name passed to recordProcessedFrame.
    EXPECT_EQ(event["camera_id_hash"], foundation::sha256Hex("synthetic-0-photo"));
    // The hash is over the fingerprint text. With default settings and perspective 0.55, that text
    // reads perspective=55, the same value as perspective_value.
    EXPECT_EQ(event["settings_hash"],
              foundation::sha256Hex("enabled=true|clearSkin=75|eyeBags=25|wrinkles=65|teeth=45|eyeWhite=22|"
                                    "eyeSharp=25|quality=none|tone=natural|perspective=55"));
    EXPECT_EQ(event["perspective_value"], 55);
    // The client writes its install id to the folder, and the event carries it without surrounding
    // whitespace.
    std::ifstream installFile(directory_ / "install-id.txt");
    const std::string installID((std::istreambuf_iterator<char>(installFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(event["install_id"].get<std::string>(), std::string(foundation::trimmed(installID)));
    EXPECT_TRUE(foundation::parseISO8601(event["event_time"].get<std::string>()));
}

// A preview-off record is sent at once, without waiting for fifteen frames. The retouched state
// that follows confirms again, giving three events in one session, chained by previous_state_id
// with state_index 1, 2 and 3.
TEST_F(PreviewTelemetryTest, SwitchingThePreviewOffIsReportedAtOnceAndTheStateBeforeItAgainAfter) {
    // Leading spaces and the newline are trimmed: the events carry user-42.
    writeFile("user-id.txt", "  user-42\n");
    client_->startSession();
    frames(PreviewTelemetryOutput::retouched, 15);
    FilterSettings off;
    off.enabled = false;
    client_->recordPreviewOff(off, std::nullopt, std::nullopt);
    frames(PreviewTelemetryOutput::retouched, 15);
    const auto sent = events();
    ASSERT_EQ(sent.size(), 3u);
    const json& previewOff = sent[1];
    EXPECT_EQ(previewOff["state"], "preview_off");
    EXPECT_EQ(previewOff["reason"], "none");
    // The off state is reported without any frames confirming it.
    EXPECT_EQ(previewOff["confirmed_frame_count"], 0);
    EXPECT_EQ(previewOff["confirmed_after_frames"], 0);
    EXPECT_EQ(previewOff["previous_state_id"], sent[0]["state_id"]);
    EXPECT_EQ(previewOff["state_index"], 2);
    EXPECT_EQ(previewOff["effect_enabled"], false);
    EXPECT_EQ(previewOff["active_effects"], json::array());
    // The clear-skin strength is still reported while the effect is disabled, but no effect counts
    // as active.
    EXPECT_EQ(previewOff["clear_skin_value"], 75);
    // No perspective and no camera were passed, so perspective is 0, the camera kind is unknown
    // and the camera hash is absent.
    EXPECT_EQ(previewOff["perspective_value"], 0);
    EXPECT_EQ(previewOff["camera_kind"], "unknown");
    EXPECT_FALSE(previewOff.contains("camera_id_hash"));
    EXPECT_EQ(previewOff["user_id"], "user-42");
    EXPECT_EQ(sent[2]["state"], "retouched");
    EXPECT_EQ(sent[2]["previous_state_id"], previewOff["state_id"]);
    EXPECT_EQ(sent[2]["state_index"], 3);
    EXPECT_EQ(sent[0]["session_id"], sent[2]["session_id"]);
}

// One answer status and how many rejection signals it must produce over two requests.
struct AnswerCase {
    int status;
    int rejections;
};

class PreviewTelemetryAnswerTest : public PreviewTelemetryTest, public ::testing::WithParamInterface<AnswerCase> {};

// 401 and 403 signal once per request, 429 and 500 not at all, and no request is sent again.
TEST_P(PreviewTelemetryAnswerTest, ARefusedTokenIsSignalledOncePerRequest) {
    // The status is scripted for the next two requests to the route.
    backend_.script("/api/telemetryBatch", ScriptedAnswer::withStatus(GetParam().status), 2);
    client_->recordPreviewOff(FilterSettings(), std::nullopt, 0.f);
    client_->recordPreviewOff(FilterSettings(), std::nullopt, 0.f);
    ASSERT_TRUE(client_->waitUntilIdle(std::chrono::seconds(30)));
    // The signal was queued to this thread before the client went idle.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(rejections_, GetParam().rejections);
    EXPECT_EQ(backend_.requests("/api/telemetryBatch").size(), 2u); // nothing is retried
}

INSTANTIATE_TEST_SUITE_P(Statuses, PreviewTelemetryAnswerTest,
                         ::testing::Values(AnswerCase{401, 2}, AnswerCase{403, 2}, AnswerCase{429, 0},
                                           AnswerCase{500, 0}),
                         [](const auto& info) { return std::to_string(info.param.status); });

// A token file in the folder is sent as a bearer header. The policy in the answer then makes the
// client drop an event recorded within 60 seconds instead of queueing it.
TEST_F(PreviewTelemetryTest, TheTokenGoesAlongAndTheServersPacingHoldsEventsBack) {
    const std::string token =
        backend_.routes<localbackend::TelemetryRoutes>().issueTelemetryToken("user-42", "install-1");
    writeFile("telemetry-token.json", json{{"telemetryToken", token}}.dump());
    backend_.routes<localbackend::TelemetryRoutes>().setPolicy(json{{"min_upload_interval_seconds", 60}});
    client_->recordPreviewOff(FilterSettings(), std::nullopt, 0.f);
    ASSERT_TRUE(client_->waitUntilIdle(std::chrono::seconds(30)));
    ASSERT_EQ(backend_.requests("/api/telemetryBatch").size(), 1u);
    EXPECT_EQ(backend_.requests("/api/telemetryBatch")[0].header("Authorization"), "Bearer " + token);
    // The answer's policy paces the preview's own file: the next event is dropped, not kept.
    EXPECT_TRUE(fs::exists(directory_ / "preview-telemetry-policy-upload.json"));
    EXPECT_FALSE(fs::exists(directory_ / "telemetry-policy-upload.json"));
    // Recorded right after the first upload, so the 60-second interval has not passed and the
    // request count stays at one.
    client_->recordPreviewOff(FilterSettings(), std::nullopt, 0.f);
    ASSERT_TRUE(client_->waitUntilIdle(std::chrono::seconds(30)));
    EXPECT_EQ(backend_.requests("/api/telemetryBatch").size(), 1u);
}

// With a 31-character token file and a remote endpoint, the test expects no answer to have been
// handled: the preview policy file is not written.
TEST_F(PreviewTelemetryTest, WithoutATokenNothingGoesToARemoteEndpoint) {
    writeFile("telemetry-token.json", json{{"telemetryToken", std::string(31, 't')}}.dump());
    // The client is rebuilt for the remote endpoint after the token file is in place.
    client_.reset();
    makeClient("https://telemetry.invalid/api/telemetryBatch");
    client_->recordPreviewOff(FilterSettings(), std::nullopt, 0.f);
    ASSERT_TRUE(client_->waitUntilIdle(std::chrono::seconds(30)));
    EXPECT_FALSE(fs::exists(directory_ / "preview-telemetry-policy-upload.json"));
}

// A strength given to all five effects, and the bucket name each must get in the state key.
struct KeyCase {
    float strength;
    const char* bucket;
};

class PreviewStateKeyTest : public ::testing::TestWithParam<KeyCase> {};

// All five strengths share one value, so the key's middle part repeats one bucket five times. For
// 0.5 it reads passthrough:zero_strength|medium:medium:medium:medium:medium|1280x720@30.
TEST_P(PreviewStateKeyTest, StrengthsFallIntoBucketsAndTheSizeIsFixed) {
    FilterSettings filter;
    filter.clearSkin = filter.teeth = filter.eyeWhite = filter.eyeBags = filter.wrinkles = GetParam().strength;
    const std::string bucket = GetParam().bucket;
    EXPECT_EQ(previewStateKey(PreviewTelemetryOutput::passthroughZeroStrength, previewSettingsFields(filter, 0.f)),
              "passthrough:zero_strength|" + bucket + ":" + bucket + ":" + bucket + ":" + bucket + ":" + bucket +
                  "|1280x720@30");
}

// 0.004 and 0.01 both count as off, while 0.2, 0.5 and 0.7 give low, medium and high. Each test
// name joins the index and the bucket, since two cases share off.
INSTANTIATE_TEST_SUITE_P(Strengths, PreviewStateKeyTest,
                         ::testing::Values(KeyCase{0.004f, "off"}, KeyCase{0.01f, "off"}, KeyCase{0.2f, "low"},
                                           KeyCase{0.5f, "medium"}, KeyCase{0.7f, "high"}),
                         [](const auto& info) { return std::to_string(info.index) + info.param.bucket; });

// The fingerprint names the chosen quality and tone and writes strengths as whole percentages, so
// eyeSharp 0.01 becomes 1. In the fields, a perspective of 1.7 is reported as 100, and the active
// effects list only skin, teeth and eyes.
TEST(PreviewSettingsFields, NameTheQualityToneAndPerspectiveInTheFingerprint) {
    FilterSettings filter;
    filter.quality = QualityPresetId::crisp;
    filter.tone = ToneId::window;
    filter.eyeSharp = 0.01f;
    EXPECT_EQ(previewSettingsFingerprint(filter, std::nullopt),
              "enabled=true|clearSkin=75|eyeBags=25|wrinkles=65|teeth=45|eyeWhite=22|eyeSharp=1|quality=crisp|"
              "tone=window|perspective=0");
    const json fields = previewSettingsFields(filter, 1.7f);
    EXPECT_EQ(fields["sharpen_value"], 100);
    EXPECT_EQ(fields["perspective_value"], 100);
    EXPECT_EQ(fields["tone_id"], 4);
    EXPECT_EQ(fields["active_effects"], json::array({"skin", "teeth", "eyes"}));
}

} // namespace
