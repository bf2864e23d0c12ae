// Settings changes through the one mutation path, the debounced save with its cloud push, and
// what loading does when the file or the cloud fail.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

// Adds to AppModelFixture a recorder of the model's saveStateChanged signal, so a test can compare
// the exact run of dirty, saving, saved or error states.
class AppModelSavingTest : public AppModelFixture {
protected:
    // Every saveState the model publishes from now on.
    std::vector<SaveState>& recordSaveStates() {
        // The connection has no context object, so it lasts as long as the model does; each call
        // adds one more connection, and a second call on the same model would record every state
        // twice.
        QObject::connect(&model(), &GlimsoraAppModel::saveStateChanged,
                         [this] { saveStates_.push_back(model().saveState()); });
        // Returns the member by reference, so the caller sees every state recorded after this
        // call.
        return saveStates_;
    }

    // Kept across models within one test, so a test that rebuilds the model clears it by hand.
    std::vector<SaveState> saveStates_;
};

TEST_F(AppModelSavingTest, ABurstSavesOnceAndAChangeDuringAnUploadGoesAfterIt) {
    // Starts from a restored session with no account document, so loading pushes this computer's
    // settings as the first commit.
    startSignedInAndWait(LoadState::ready);
    // Without a document, this computer's settings became the account's first copy.
    ASSERT_TRUE(
        runEventsUntil([&] { return documents().commits().size() == 1 && model().saveState() == SaveState::saved; }));
    // That first copy carries the fixture's pattern camera as its source.
    EXPECT_EQ(model().settings().source.cameraId, patternCamera);
    // Recording starts only after the first save, so the vector holds only the burst's states.
    const auto& states = recordSaveStates();

    model().changeTone(ToneId::warm);
    model().changeSharpen(QualityPresetId::subtle);
    // Two changes in a row make one dirty, saving, saved round and one commit: the count of two is
    // the first copy plus this burst.
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));
    EXPECT_EQ(states, (std::vector<SaveState>{SaveState::dirty, SaveState::saving, SaveState::saved}));
    EXPECT_EQ(documents().commits().size(), 2u);
    EXPECT_EQ(settingsFile().filter.tone, ToneId::warm);
    EXPECT_EQ(settingsFile().filter.quality, QualityPresetId::subtle);

    // The back end holds the next upload; a change meanwhile is saved and goes once it landed.
    backend_.hold(commitPath);
    // With commits held, this studio change is the third commit request and gets no answer, so
    // saveState stays saving although the file already holds studio.
    model().changeTone(ToneId::studio);
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 3; }));
    EXPECT_EQ(model().saveState(), SaveState::saving);
    EXPECT_EQ(settingsFile().filter.tone, ToneId::studio);
    // A change during the held upload reaches the file at once, but no fourth request goes until
    // the third is answered.
    model().changeTone(ToneId::window);
    ASSERT_TRUE(runEventsUntil([&] { return settingsFile().filter.tone == ToneId::window; }));
    EXPECT_EQ(backend_.requests(commitPath).size(), 3u) << "one upload at a time";
    backend_.release(commitPath);
    // After release the window change goes as its own commit: four is the first copy, the burst,
    // studio and window.
    ASSERT_TRUE(
        runEventsUntil([&] { return documents().commits().size() == 4 && model().saveState() == SaveState::saved; }));
    EXPECT_EQ(model().message(), "");
    // Reads the stored document in Firestore's typed form, where each string field is wrapped as
    // stringValue.
    const auto filter = documents().documentFields("local-user")->at(
        "/settings/mapValue/fields/filter/mapValue/fields"_json_pointer);
    EXPECT_EQ(filter.at("tone"), (nlohmann::json{{"stringValue", "window"}}));
    EXPECT_EQ(filter.at("quality"), (nlohmann::json{{"stringValue", "subtle"}}));
}

TEST_F(AppModelSavingTest, SignedOutChangesAreSavedLocallyAndAFailedWriteSaysWhy) {
    // No session is stored, so the start ends signed out.
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase() == AuthPhase::signedOut(); }));
    model().changeLookPreset(LookPresetId::natural);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));
    EXPECT_EQ(model().message(), "") << "a change made signed out is for this computer alone";
    EXPECT_EQ(settingsFile().lookPreset, LookPresetId::natural);
    // While signed out no commit request is sent at all.
    EXPECT_TRUE(backend_.requests(commitPath).empty());

    // A file where the settings folder belongs: the write fails and nothing is pushed.
    std::filesystem::remove_all(settingsFolder());
    // A file where the folder should be makes the settings file's write fail.
    foundation::writeFileAtomically(settingsFolder(), "in the way");
    model().changeLookPreset(LookPresetId::studio);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::error; }));
    EXPECT_NE(model().message(), "");
    // The failed write keeps the pick in memory, while saveState turns to error and the menu bar
    // shows the warning triangle.
    EXPECT_EQ(model().settings().lookPreset, LookPresetId::studio);
    EXPECT_EQ(model().menuBarSystemImage(), "exclamationmark.triangle");
}

TEST_F(AppModelSavingTest, EachChangeTouchesOnlyItsOwnFields) {
    VcamControlSettings start;
    start.filter.enabled = false;
    start.filter.quality = QualityPresetId::crisp;
    start.filter.tone = ToneId::soft;
    start.filter.perspectiveStrength = 0.4f;
    struct Case {
        const char* name;
        std::function<void(GlimsoraAppModel&)> change;
        std::function<void(VcamControlSettings&)> expected; // none: no change at all
    };
    const std::vector<Case> cases = {
        {"studio enables the filter and takes its strengths",
         [](GlimsoraAppModel& model) { model.changeLookPreset(LookPresetId::studio); },
         [](VcamControlSettings& settings) {
             settings.lookPreset = LookPresetId::studio;
             settings.filter.enabled = true;
             settings.filter.clearSkin = 1.0f;
             settings.filter.eyeBags = 0.0f;
             settings.filter.wrinkles = 1.0f;
             settings.filter.teeth = 0.8f;
             settings.filter.eyeWhite = 0.3f;
             settings.filter.eyeSharp = 0.35f;
         }},
        {"none switches the filter off and keeps the strengths",
         [](GlimsoraAppModel& model) { model.changeLookPreset(LookPresetId::none); },
         [](VcamControlSettings& settings) { settings.lookPreset = LookPresetId::none; }},
        {"custom changes nothing", [](GlimsoraAppModel& model) { model.changeLookPreset(LookPresetId::custom); }, {}},
        {"a lens level of another strength sets it",
         [](GlimsoraAppModel& model) { model.changePortraitLens(PortraitLensLevel::medium); },
         [](VcamControlSettings& settings) { settings.filter.perspectiveStrength = 0.55f; }},
        {"the same sharpening is still a change",
         [](GlimsoraAppModel& model) { model.changeSharpen(QualityPresetId::crisp); },
         [](VcamControlSettings&) {}},
        {"a camera", [](GlimsoraAppModel& model) { model.changeCamera("usb-camera"); },
         [](VcamControlSettings& settings) { settings.source.cameraId = "usb-camera"; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Dropping the model makes startSignedInAndWait build a fresh one, loading the same start
        // from both the file and the account document.
        model_.reset();
        SettingsStore().save(start);
        documents().setDocumentFields("local-user", {{"settings", firestore::firestoreValue(start)}});
        // Loaded through a restored session, then changed once.
        startSignedInAndWait(LoadState::ready);
        const VcamControlSettings loaded = model().settings();
        saveStates_.clear();
        // The fresh model needs its own connection; the old one went with the dropped model.
        recordSaveStates();
        test.change(model());
        VcamControlSettings expected = loaded;
        if (test.expected) {
            test.expected(expected);
        }
        EXPECT_EQ(model().settings(), expected);
        // A case with no expected edit must publish no save state; any other must publish one,
        // even crisp sharpening, which leaves the settings equal.
        EXPECT_EQ(saveStates_.empty(), !test.expected);
    }
    // The lens level already in effect is a pick all the same, as the same sharpening is.
    model().changePortraitLens(PortraitLensLevel::off);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));
    saveStates_.clear();
    model().changePortraitLens(PortraitLensLevel::off);
    EXPECT_FALSE(saveStates_.empty());
}

TEST_F(AppModelSavingTest, AnUnreachableCloudLoadsTheLocalFileAndUploadsNothing) {
    VcamControlSettings local;
    local.filter.tone = ToneId::presenting;
    local.filter.debugMode = VcamRetouchDebugMode::montage;
    local.source.cameraId = "unplugged";
    SettingsStore().save(local);
    // The document's next ten requests get 503, so the pull at start can't read the account's
    // copy.
    backend_.script(documentPath, localbackend::ScriptedAnswer::withStatus(503), 10);
    startSignedInAndWait(LoadState::ready);
    EXPECT_EQ(model().message(), accountCopyNotLoaded);
    EXPECT_EQ(model().accountSync(), AccountSync::copyUnknown);
    EXPECT_EQ(model().settings().filter.tone, ToneId::presenting);
    // The file's tone survives, but its montage debug mode comes back off and its unplugged camera
    // as the pattern camera.
    EXPECT_EQ(model().settings().filter.debugMode, VcamRetouchDebugMode::off);
    EXPECT_EQ(model().settings().source.cameraId, patternCamera);
    // With the account's copy unknown, nothing is committed, so the local file never overwrites
    // that copy.
    EXPECT_TRUE(documents().commits().empty());
}

} // namespace
} // namespace glimsora::testing
