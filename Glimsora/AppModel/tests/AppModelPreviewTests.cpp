// The preview runs only when it can be seen and the camera is free: pause reasons, their order,
// and the activity loop that follows the camera daemon.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

class AppModelPreviewTest : public AppModelFixture {};

// Each row turns off the condition of the row above and keeps every later one on. The expected
// reason therefore follows the precedence notReady, vcamActive, userOff, windowHidden, noCamera.
TEST_F(AppModelPreviewTest, TheFirstConditionThatHoldsNamesThePause) {
    struct Case {
        const char* name;
        bool loadFails;
        bool cameraInUse;
        bool switchedOff;
        bool windowHidden;
        const char* cameras;
        std::optional<PreviewPauseReason> expected;
    };
    const std::vector<Case> cases = {
        {"an unreadable settings file beats everything", true, true, true, true, "", PreviewPauseReason::notReady},
        {"a camera in use beats the switch", false, true, true, true, "", PreviewPauseReason::vcamActive},
        {"the switch beats a hidden window", false, false, true, true, "", PreviewPauseReason::userOff},
        {"a hidden window beats a missing camera", false, false, false, true, "", PreviewPauseReason::windowHidden},
        {"no camera", false, false, false, false, "", PreviewPauseReason::noCamera},
        {"nothing holds: it runs", false, false, false, false, "pattern:640x480@30", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh model and an emptied container folder for every case, so no settings or state
        // carry over between rows.
        model_.reset();
        std::filesystem::remove_all(root_ / "container");
        // An empty string gives no camera. Only the last row supplies one.
        useCameras(test.cameras);
        if (test.loadFails) {
            // A folder where the file should be cannot be read as settings.
            std::filesystem::create_directories(settingsFolder() / "config.json");
        }
        writeActivity(test.cameraInUse);
        // The stored switch is the inverse of switchedOff.
        defaults().setBool(GlimsoraAppModel::previewEnabledKey, !test.switchedOff);
        model().setWindowVisible(!test.windowHidden);
        startSignedInAndWait(test.loadFails ? LoadState::error : LoadState::ready);
        // The next poll reconciles with every condition in place.
        ASSERT_TRUE(runEventsUntil([&] { return model().activity().active == test.cameraInUse; }));
        runEventsFor(std::chrono::milliseconds(1200));
        // A loaded machine may take longer than that to start the preview.
        runEventsUntil([&] {
            // Waits until the reason matches and the preview has started exactly when no reason is
            // expected. The EXPECTs below report any mismatch.
            return model().previewPauseReason() == test.expected && (previewTelemetry_->starts() > 0) == !test.expected;
        });
        EXPECT_EQ(model().previewPauseReason(), test.expected);
        EXPECT_EQ(previewTelemetry_->starts() > 0, !test.expected.has_value());
    }
}

TEST_F(AppModelPreviewTest, TheCameraGoingLivePausesThePreviewAndItsEndResumesIt) {
    writeActivity(false);
    startSignedInAndWait(LoadState::ready);
    ASSERT_EQ(model().previewPauseReason(), std::nullopt);
    // With the camera free at start, the preview starts exactly once.
    ASSERT_EQ(previewTelemetry_->starts(), 1);
    int activityChanges = 0;
    QObject::connect(&model(), &GlimsoraAppModel::activityChanged, [&] { ++activityChanges; });
    std::vector<std::string> symbols;
    QObject::connect(&model(), &GlimsoraAppModel::menuBarSystemImageChanged,
                     [&] { symbols.push_back(model().menuBarSystemImage()); });

    writeActivity(true);
    ASSERT_TRUE(runEventsUntil([&] { return model().previewPauseReason() == PreviewPauseReason::vcamActive; }));
    ASSERT_TRUE(runEventsUntil([&] { return model().preview().status().message == "Preview paused"; }));
    EXPECT_EQ(model().activity().consumerSummary(), "In use by Zoom");
    // Equal readings are not published again, but each poll still reconciles.
    runEventsFor(std::chrono::milliseconds(2200));
    // Only the switch to active is published. Polls with the same reading add no change signal and
    // no preview start.
    EXPECT_EQ(activityChanges, 1);
    EXPECT_EQ(previewTelemetry_->starts(), 1);

    writeActivity(false);
    ASSERT_TRUE(runEventsUntil([&] { return previewTelemetry_->starts() == 2; }));
    EXPECT_EQ(model().previewPauseReason(), std::nullopt);
    // The menu-bar image goes to video.fill while the camera is live and returns to sparkles when
    // it ends.
    EXPECT_EQ(symbols, (std::vector<std::string>{"video.fill", "sparkles"}));
}

TEST_F(AppModelPreviewTest, TheSwitchTheWindowAndRetryRestartOrPauseThePreview) {
    startSignedInAndWait(LoadState::ready);
    ASSERT_EQ(previewTelemetry_->starts(), 1);

    model().setPreviewEnabled(false);
    model().setPreviewEnabled(false);
    // The second call changes nothing: only one switch-off is reported, for the current camera.
    EXPECT_EQ(previewTelemetry_->previewOffCameras(), (std::vector<std::optional<std::string>>{patternCamera}));
    EXPECT_EQ(defaults().boolValue(GlimsoraAppModel::previewEnabledKey), false);
    EXPECT_EQ(model().previewPauseReason(), PreviewPauseReason::userOff);

    // startPreview also turns the switch back on and stores it.
    model().startPreview();
    EXPECT_TRUE(model().previewEnabled());
    EXPECT_EQ(defaults().boolValue(GlimsoraAppModel::previewEnabledKey), true);
    EXPECT_EQ(previewTelemetry_->starts(), 2);
    EXPECT_EQ(previewTelemetry_->previewOffCameras().size(), 1u) << "switching on reports nothing";
    model().startPreview();
    EXPECT_EQ(previewTelemetry_->starts(), 3) << "a retry restarts a running preview";

    model().setWindowVisible(false);
    EXPECT_EQ(model().previewPauseReason(), PreviewPauseReason::windowHidden);
    // Hiding twice and then showing gives exactly one restart, bringing starts to four.
    model().setWindowVisible(false);
    model().setWindowVisible(true);
    EXPECT_EQ(model().previewPauseReason(), std::nullopt);
    EXPECT_EQ(previewTelemetry_->starts(), 4);

    model().changeTone(ToneId::studio);
    EXPECT_EQ(previewTelemetry_->starts(), 4) << "a settings change keeps the camera";
    // patternCamera is already selected, yet choosing it still restarts the preview.
    model().changeCamera(patternCamera);
    EXPECT_EQ(previewTelemetry_->starts(), 5) << "choosing a camera restarts, also the same one";
}

// Records what the model asks of the call coach.
class RecordingCoach final : public CallCoachPanelController {
public:
    // Every request from the model, in the order it arrived.
    std::vector<std::string> calls;

    void present(GlimsoraAppModel&) override { calls.push_back("present"); }
    void dismiss() override { calls.push_back("dismiss"); }
};

TEST_F(AppModelPreviewTest, ACallTestLaunchesItsAppShowsTheCoachAndSignOutEndsIt) {
    const auto coach = std::make_shared<RecordingCoach>();
    std::vector<CallTestApp> launched;
    adjustEnvironment_ = [&](GlimsoraAppModelEnvironment& environment) {
        environment.coachController = coach;
        environment.launchCallTestApp = [&](CallTestApp app) {
            launched.push_back(app);
            // The coach is presented below even though the launch reports false.
            return false;
        };
    };
    // Ending with no call test running asks nothing of the coach.
    model().endCallTest();
    EXPECT_TRUE(coach->calls.empty());

    model().startCallTest(CallTestApp::zoom);
    // A second start replaces the first: both apps are launched and the coach is presented again.
    model().startCallTest(CallTestApp::meet);
    EXPECT_EQ(model().callTest(), CallTestApp::meet);
    EXPECT_EQ(launched, (std::vector<CallTestApp>{CallTestApp::zoom, CallTestApp::meet}));
    EXPECT_EQ(coach->calls, (std::vector<std::string>{"present", "present"}));

    model().signOut();
    EXPECT_EQ(model().callTest(), std::nullopt);
    model().endCallTest();
    // Across sign-out and the explicit end, exactly one dismiss is recorded.
    EXPECT_EQ(coach->calls, (std::vector<std::string>{"present", "present", "dismiss"}));
}

TEST(AppModelConstruction, StartsRestoringWithTheStoredPreviewSwitch) {
    char pattern[] = "/tmp/glimsora-model-XXXXXX";
    // mkdtemp replaces the Xs in the array in place and creates the folder.
    const std::filesystem::path root = mkdtemp(pattern);
    const foundation::UserDefaults defaults(root / "user-defaults.json");
    struct Case {
        const char* name;
        std::function<void()> store;
        bool expected;
    };
    // Only a stored bool counts. An absent key and a text value both leave the preview on.
    const std::vector<Case> cases = {
        {"absent", [&] { defaults.removeObject(GlimsoraAppModel::previewEnabledKey); }, true},
        {"stored false", [&] { defaults.setBool(GlimsoraAppModel::previewEnabledKey, false); }, false},
        {"stored as text", [&] { defaults.setData(GlimsoraAppModel::previewEnabledKey, "false"); }, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test.store();
        GlimsoraAppModelEnvironment environment;
        environment.defaults = defaults;
        // The model is built but not started, so every value checked is its initial one.
        const GlimsoraAppModel model(std::move(environment));
        EXPECT_EQ(model.previewEnabled(), test.expected);
        EXPECT_EQ(model.authPhase(), AuthPhase::restoring());
        EXPECT_EQ(model.loadState(), LoadState::loading);
        EXPECT_EQ(model.saveState(), SaveState::idle);
        EXPECT_EQ(model.settings(), VcamControlSettings::defaults());
        EXPECT_EQ(model.menuBarSystemImage(), "sparkles");
        EXPECT_EQ(model.activity().path.filename(), "activity.json");
    }
    // Removes the temporary folder with its defaults file.
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace glimsora::testing
