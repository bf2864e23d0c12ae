// The whole app model, as one user meets it: start, sign in through the browser, the cloud copy
// loaded, a change saved and synced, sign-out.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

using nlohmann::json;

class AppModelJourneyTest : public AppModelFixture {};

TEST_F(AppModelJourneyTest, StartsSignsInLoadsTheCloudCopySavesAChangeAndSignsOut) {
    // What an earlier session left: a local file, and a different copy in the cloud naming a
    // camera that is not plugged in.
    VcamControlSettings local;
    local.filter.tone = ToneId::soft;
    SettingsStore().save(local);
    VcamControlSettings cloud;
    cloud.lookPreset = LookPresetId::studio;
    cloud.filter.tone = ToneId::warm;
    cloud.filter.gain = 1.7f;
    cloud.source.cameraId = "unplugged-camera";
    documents().setDocumentFields("local-user", {{"settings", firestore::firestoreValue(cloud)}});

    GlimsoraAppModel& app = model();
    EXPECT_EQ(app.authPhase(), AuthPhase::restoring());
    EXPECT_EQ(app.loadState(), LoadState::loading);
    app.start();
    app.start();
    ASSERT_TRUE(runEventsUntil([&] { return app.authPhase() == AuthPhase::signedOut(); }));
    EXPECT_EQ(app.loadState(), LoadState::ready);
    EXPECT_EQ(app.settings(), settingsFile()) << "signed out, the settings the camera follows are shown";
    EXPECT_EQ(analytics_->calls, (std::vector<std::string>{"setup", "first launch", "capture app_started"}));
    // Signed out there is no camera list, so the next activity poll pauses for want of a camera.
    EXPECT_TRUE(runEventsUntil([&] { return app.previewPauseReason() == PreviewPauseReason::noCamera; }));

    // The browser: the login page redirects to the app's "glimsora:" address.
    app.beginSignIn(AuthProvider::google);
    EXPECT_EQ(app.authMessage(), "Continue in your browser, then return to Glimsora.");
    EXPECT_EQ(app.authPhase(), AuthPhase::signedOut());
    const foundation::URL callback = followLoginPage(lastOpenedURL());
    app.handleOpenURL(callback.absoluteString());
    ASSERT_TRUE(runEventsUntil([&] { return app.authMessage() == "Completing sign-in..."; }));
    ASSERT_TRUE(runEventsUntil([&] { return app.saveState() == SaveState::saved; })) << app.authMessage();

    const GlimsoraUser* user = app.authPhase().user();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->uid, "local-user");
    EXPECT_EQ(app.authMessage(), "");
    EXPECT_EQ(app.message(), "");
    EXPECT_EQ(app.loadState(), LoadState::ready);
    // The cloud copy wins whole, with the camera repaired and the fixed values forced.
    VcamControlSettings expected = cloud;
    expected.source.cameraId = patternCamera;
    expected.filter.gain = 1.0f;
    EXPECT_EQ(app.settings(), expected);
    ASSERT_TRUE(app.probe().has_value());
    EXPECT_EQ(app.selectedCamera()->id, patternCamera);
    VcamControlSettings written = settingsFile();
    written.updatedAt.reset();
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(documents().commits().empty()) << "an existing document is not pushed back";
    EXPECT_EQ(foundation::readFile(telemetryFolder() / "user-id.txt"), "local-user");
    EXPECT_TRUE(std::filesystem::exists(telemetryFolder() / "telemetry-token.json"));
    EXPECT_EQ(analytics_->calls, (std::vector<std::string>{"setup", "first launch", "capture app_started",
                                                           "capture sign_in_started provider=google",
                                                           "identify local-user", "capture sign_in_completed"}));
    EXPECT_EQ(app.previewPauseReason(), std::nullopt);
    EXPECT_EQ(previewTelemetry_->starts(), 1);

    // A change reaches the file only after the debounce, then the document.
    app.changeSharpen(QualityPresetId::crisp);
    EXPECT_EQ(app.saveState(), SaveState::dirty);
    EXPECT_EQ(settingsFile().filter.quality, QualityPresetId::none);
    ASSERT_TRUE(runEventsUntil([&] { return app.saveState() == SaveState::saved; })) << app.message();
    EXPECT_EQ(settingsFile().filter.quality, QualityPresetId::crisp);
    EXPECT_EQ(app.settings().updatedAt, settingsFile().updatedAt);
    ASSERT_EQ(documents().commits().size(), 1u);
    // Only the changed setting is written, with this computer's mark; the rest of the document
    // stays as it was.
    EXPECT_EQ(documents().commits().at(0)["writes"][0]["updateMask"]["fieldPaths"],
              json::array({"uid", "settings.filter.quality", thisComputersMarkPath()}));
    json stored = firestore::firestoreValue(cloud);
    stored["mapValue"]["fields"]["filter"]["mapValue"]["fields"]["quality"] = {{"stringValue", "crisp"}};
    EXPECT_EQ(documents().documentFields("local-user")->at("settings"), stored);
    EXPECT_EQ(previewTelemetry_->starts(), 1) << "a settings change keeps the preview running";

    app.setShowingAccount(true);
    app.signOut();
    EXPECT_EQ(app.authPhase(), AuthPhase::signedOut());
    EXPECT_EQ(app.settings(), settingsFile()) << "what the camera follows";
    EXPECT_EQ(app.probe(), std::nullopt);
    EXPECT_EQ(app.loadState(), LoadState::ready);
    EXPECT_EQ(app.saveState(), SaveState::idle);
    EXPECT_FALSE(app.showingAccount());
    EXPECT_EQ(app.previewPauseReason(), std::nullopt);
    // The stored sign-in goes in the background; the account's files with it.
    EXPECT_EQ(app.cloudService().storedSession(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(telemetryFolder() / "user-id.txt"));
    EXPECT_FALSE(std::filesystem::exists(telemetryFolder() / "telemetry-token.json"));
    EXPECT_EQ(settingsFile().filter.quality, QualityPresetId::crisp) << "the local file stays";
    EXPECT_EQ(analytics_->calls.back(), "reset");
    EXPECT_EQ(analytics_->calls.at(analytics_->calls.size() - 2), "capture sign_out");
    ASSERT_TRUE(runEventsUntil([&] { return app.preview().status().message == "Preview stopped"; }));
    EXPECT_EQ(app.preview().status().state, PreviewStatusState::idle);
    EXPECT_FALSE(app.cloudService().currentSession().has_value());
}

} // namespace
} // namespace glimsora::testing
