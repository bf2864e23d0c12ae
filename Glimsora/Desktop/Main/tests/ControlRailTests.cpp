/*
 * Tests the control rail's header and inspector. inspectorHeaderStatus is checked as a pure table
 * from the settings message, save state, a save-failure flag, load state, camera activity and
 * camera condition to a symbol, text, tint, text colour and help text. The panel tests then run
 * InspectorPanel and InspectorHeader against a signed-in model with the preview off. They check
 * that clicks reach the model, that changes made on the model move the selection, and that
 * SteppedAnimations drives the header's colour and line fades in fixed steps.
 */
#include "Glimsora/Desktop/Controls/SegmentButton.hpp"
#include "Glimsora/Desktop/Controls/SegmentedPresetPicker.hpp"
#include "Glimsora/Desktop/Controls/TonePicker.hpp"
#include "Glimsora/Desktop/Main/ControlRailHeader.hpp"
#include "Glimsora/Desktop/Main/ControlRailPanel.hpp"
#include "Glimsora/Desktop/Controls/Fades.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/TestSupport/SteppedAnimations.hpp"

#include <QLabel>
#include <QToolButton>

using namespace glimsora;
using namespace glimsora::testing;

// The cases show the precedence. A save error with the camera idle reads "Saved locally", with the
// message as help. The camera in use outranks that save error and reads "Live". A load error
// outranks the camera in use and reads "Needs attention". A load still in progress outranks "Live"
// too. A saved, idle state reads "Ready".
TEST(InspectorHeaderStatusTests, SaveProblemThenLoadProblemThenLoadingThenLiveThenReady) {
    const std::string cloud = "Settings are saved on this computer, but cloud sync needs attention.";
    struct Case {
        std::string message;
        SaveState save;
        LoadState load;
        bool active;
        InspectorHeaderStatus expected;
    };
    const QColor orange = BrandTheme::orange();
    const Case cases[] = {
        {cloud, SaveState::error, LoadState::ready, false,
         {"icloud.slash", "Saved locally", orange, orange, QString::fromStdString(cloud)}},
        {"", SaveState::error, LoadState::ready, true, {std::nullopt, "Live", BrandTheme::live(), BrandTheme::live(), std::nullopt}},
        {"", SaveState::idle, LoadState::error, true, {"exclamationmark.circle", "Needs attention", orange, orange, std::nullopt}},
        {"Using local settings.", SaveState::idle, LoadState::error, false,
         {"exclamationmark.circle", "Needs attention", orange, orange, "Using local settings."}},
        {"", SaveState::idle, LoadState::loading, true,
         {"arrow.triangle.2.circlepath", "Loading your settings…", BrandTheme::faint(), BrandTheme::mute(), std::nullopt}},
        {"", SaveState::saved, LoadState::ready, false, {std::nullopt, "Ready", BrandTheme::faint(), BrandTheme::ink(), std::nullopt}},
    };
    for (const Case& test : cases) {
        // The two literal false arguments hold the save-failure flag and the fifth parameter fixed
        // for every case.
        EXPECT_EQ(inspectorHeaderStatus(test.message, test.save, false, test.load, false, test.active), test.expected)
            << test.message << " " << int(test.save) << " " << int(test.load) << " " << test.active;
    }
}

// Under the settings' state, the header says what keeps the camera from video apps, never
// "Ready" above a notice that the camera is not installed.
TEST(CameraHeaderStatus, SaysWhatKeepsTheCameraFromVideoApps) {
    const QColor orange = BrandTheme::orange();
    // Pairs of conditions share one header: notInstalled with notInApplications, and needsApproval
    // with approvalCanceled.
    const std::pair<CameraCondition, InspectorHeaderStatus> cases[] = {
        {CameraCondition::notInstalled, {"video.slash", "Camera not installed", orange, orange, std::nullopt}},
        {CameraCondition::notInApplications, {"video.slash", "Camera not installed", orange, orange, std::nullopt}},
        {CameraCondition::needsApproval,
         {"shield.lefthalf.filled", "Camera needs approval", orange, orange, std::nullopt}},
        {CameraCondition::approvalCanceled,
         {"shield.lefthalf.filled", "Camera needs approval", orange, orange, std::nullopt}},
        {CameraCondition::waitingForApproval,
         {"shield.lefthalf.filled", "Waiting for approval", orange, orange, std::nullopt}},
        {CameraCondition::failed, {"exclamationmark.triangle", "Camera not working", orange, orange, std::nullopt}},
        {CameraCondition::needsReboot,
         {"arrow.counterclockwise.circle", "Camera after a restart", orange, orange, std::nullopt}},
        {CameraCondition::installing,
         {"arrow.triangle.2.circlepath", "Installing the camera…", BrandTheme::faint(), BrandTheme::mute(),
          std::nullopt}},
        {CameraCondition::on, {std::nullopt, "Ready", BrandTheme::faint(), BrandTheme::ink(), std::nullopt}},
    };
    for (const auto& [camera, expected] : cases) {
        EXPECT_EQ(inspectorHeaderStatus("", SaveState::saved, false, LoadState::ready, false, false, camera), expected)
            << expected.text.toStdString();
    }
    // With the camera in use, even a failed condition yields "Live".
    EXPECT_EQ(inspectorHeaderStatus("", SaveState::saved, false, LoadState::ready, false, true, CameraCondition::failed).text,
              "Live")
        << "a camera in use works";
}

// A settings file that could not be written is no "Saved locally": the header names the failure.
class HeaderSaveMends : public DesktopModelFixture {};

TEST_F(HeaderSaveMends, AFailedWriteIsNotSavedAndAFailedPushIsSavedLocally) {
    const QColor orange = BrandTheme::orange();
    const std::string full = "Cannot write settings: No space left on device";
    const std::string cloud = "Settings are saved on this computer, but cloud sync needs attention.";
    // With the flag set, a save error reads "Not saved" under a triangle and carries the failure
    // message as help, instead of "Saved locally".
    EXPECT_EQ(inspectorHeaderStatus(full, SaveState::error, true, LoadState::ready, false, true),
              (InspectorHeaderStatus{"exclamationmark.triangle", "Not saved", orange, orange, QString::fromStdString(full)}));
    EXPECT_EQ(inspectorHeaderStatus(cloud, SaveState::error, false, LoadState::ready, false, false).text, "Saved locally");
    // Once a later save has succeeded, the flag no longer matters.
    EXPECT_EQ(inspectorHeaderStatus("", SaveState::saved, true, LoadState::ready, false, false).text, "Ready");

    // The model's real failure, as the header shows it.
    GlimsoraAppModel& model = signedInModel();
    model.setPreviewEnabled(false);
    InspectorHeader header(model);
    // Replacing the settings folder with a plain file makes the next settings write fail.
    std::filesystem::remove_all(settingsFolder());
    foundation::writeFileAtomically(settingsFolder(), "in the way");
    model.changeTone(ToneId::warm);
    // The save runs asynchronously, so the test waits for the model to reach the error state
    // before reading the header.
    ASSERT_TRUE(runEventsUntil([&] { return model.saveState() == SaveState::error; }));
    EXPECT_EQ(header.status().text, "Not saved");
    EXPECT_EQ(header.statusLabel()->text(), "Not saved");
    // The header's help text is the model's own message, passed through unchanged.
    EXPECT_EQ(header.status().help, QString::fromStdString(model.message()));
}

class ControlRailTests : public DesktopModelFixture {
protected:
    // The inspector's controls answer through the model; a disabled preview keeps the test quiet.
    GlimsoraAppModel& quietModel() {
        GlimsoraAppModel& model = signedInModel();
        // With the preview disabled, no engine activity competes with the controls under test.
        model.setPreviewEnabled(false);
        return model;
    }

    // The inspector over `model`, on screen at the rail's width.
    static std::unique_ptr<InspectorPanel> shownInspector(GlimsoraAppModel& model) {
        auto inspector = std::make_unique<InspectorPanel>(model, WorkspaceParts{});
        // The rail is 372 px wide; the height is ample so every control gets laid out.
        inspector->resize(372, 900);
        inspector->show();
        QApplication::processEvents();
        return inspector;
    }
};

TEST_F(ControlRailTests, PressesReachTheModelAndItsAnswerMovesTheSelection) {
    GlimsoraAppModel& model = quietModel();
    InspectorPanel inspector(model, {});
    inspector.resize(372, 900);
    inspector.show();

    // The fourth look segment is studio; its key and detail line must follow the model's answer.
    QTest::mouseClick(inspector.lookPicker()->control()->button(3), Qt::LeftButton);
    EXPECT_EQ(model.settings().lookPreset, LookPresetId::studio);
    EXPECT_EQ(inspector.lookPicker()->control()->selection(), "studio");
    EXPECT_EQ(inspector.lookPicker()->detailLabel()->text(), "Presentation-ready polish that still reads natural.");

    QTest::mouseClick(inspector.sharpenPicker()->control()->button(3), Qt::LeftButton);
    EXPECT_EQ(model.settings().filter.quality, QualityPresetId::crisp);
    EXPECT_TRUE(inspector.sharpenPicker()->control()->button(3)->isSelected());

    QTest::mouseClick(inspector.tonePicker()->chip(5), Qt::LeftButton);
    EXPECT_EQ(model.settings().filter.tone, ToneId::presenting);
    EXPECT_TRUE(inspector.tonePicker()->chip(5)->isSelected());

    QTest::mouseClick(inspector.portraitLensControl()->button(2), Qt::LeftButton);
    // The third lens segment sets a strength of 0.55 and selects "medium"; a strength of 0.8 set
    // on the model selects "strong".
    EXPECT_FLOAT_EQ(model.settings().filter.perspectiveStrength, 0.55f);
    EXPECT_EQ(inspector.portraitLensControl()->selection(), "medium");
    // Dirty means a save has been scheduled but not yet written.
    EXPECT_EQ(model.saveState(), SaveState::dirty);

    // A change made elsewhere (the tray window) shows at once.
    model.changeTone(ToneId::warm);
    // Warm is the second tone chip.
    EXPECT_TRUE(inspector.tonePicker()->chip(1)->isSelected());
    model.changePerspective(0.8f);
    EXPECT_EQ(inspector.portraitLensControl()->selection(), "strong");
}

TEST_F(ControlRailTests, PressingTheSelectedSegmentStillReachesTheModel) {
    GlimsoraAppModel& model = quietModel();
    InspectorPanel inspector(model, {});
    inspector.resize(372, 900);
    inspector.show();
    // The test first waits for any save from startup to settle, so a dirty state afterwards can
    // come only from the press.
    ASSERT_TRUE(runEventsUntil([&] { return model.saveState() == SaveState::saved || model.saveState() == SaveState::idle; }));
    const int selected = int(model.settings().filter.quality);
    // The quality's enum value is used as its segment index, so the button pressed is the one
    // already selected.
    QTest::mouseClick(inspector.sharpenPicker()->control()->button(selected), Qt::LeftButton);
    EXPECT_EQ(model.saveState(), SaveState::dirty) << "the model saw the press and scheduled a save";
}

TEST_F(ControlRailTests, TheHeaderGoesLiveWithTheCameraAndTheAccountEntryOpensTheAccount) {
    GlimsoraAppModel& model = quietModel();
    InspectorPanel inspector(model, {});
    inspector.resize(372, 900);
    inspector.show();
    InspectorHeader* header = inspector.header();
    EXPECT_EQ(header->statusLabel()->text(), "Ready");
    // The consumer line is hidden while the camera is idle.
    EXPECT_FALSE(header->consumerLabel()->isVisible());

    // Marking the camera as in use drives the header to "Live" and shows the consumer line with a
    // tooltip naming the app.
    writeActivity(true);
    ASSERT_TRUE(runEventsUntil([&] { return header->statusLabel()->text() == "Live"; }));
    EXPECT_TRUE(header->consumerLabel()->isVisible());
    EXPECT_EQ(header->consumerLabel()->toolTip(), "In use by Zoom");
    EXPECT_EQ(header->statusRow()->toolTip(), "Live");

    QTest::mouseClick(header->accountButton(), Qt::LeftButton);
    EXPECT_TRUE(model.showingAccount());
}

TEST_F(ControlRailTests, TheCameraGoingLiveOrIdleFadesTheHeaderAndTheNewestChangeWins) {
    SteppedAnimations animations;
    const auto inspector = shownInspector(quietModel());
    InspectorHeader* header = inspector->header();
    EXPECT_FALSE(header->isFading()) << "the first look is not animated";
    // The label starts after the 7-px dot plus a 6-px gap.
    EXPECT_EQ(header->statusLabel()->x(), 7 + 6) << "the words follow the dot";

    writeActivity(true);
    ASSERT_TRUE(runEventsUntil([&] { return header->statusLabel()->text() == "Live"; }));
    // Stepping half the fade leaves every colour and the consumer line's opacity strictly between
    // their ends.
    animations.step(inspectorHeaderFadeMilliseconds / 2);
    const QColor halfWay = header->tintFade().current();
    EXPECT_NE(halfWay, BrandTheme::faint());
    EXPECT_NE(halfWay, BrandTheme::live());
    EXPECT_NE(header->textColorFade().current(), BrandTheme::live());
    EXPECT_TRUE(header->consumerLabel()->isVisible());
    EXPECT_GT(header->consumerFade().opacity(), 0.0);
    EXPECT_LT(header->consumerFade().opacity(), 1.0);

    // Idle again half-way: the colours turn back from where they are and the line fades out.
    writeActivity(false);
    ASSERT_TRUE(runEventsUntil([&] { return header->statusLabel()->text() == "Ready"; }));
    // A change during a fade restarts from the current colour instead of jumping back, so the tint
    // reads exactly the half-way value.
    EXPECT_EQ(header->tintFade().current(), halfWay);
    EXPECT_TRUE(header->consumerLabel()->isVisible()) << "still fading out";
    // Stepping twice the fade's length guarantees every fade has finished.
    animations.step(inspectorHeaderFadeMilliseconds * 2);
    EXPECT_FALSE(header->isFading());
    EXPECT_EQ(header->tintFade().current(), BrandTheme::faint());
    EXPECT_EQ(header->textColorFade().current(), BrandTheme::ink());
    EXPECT_TRUE(header->consumerLabel()->isHidden());
}

TEST_F(ControlRailTests, ALineThatComesWhileTheCameraStaysLiveOrAHeaderOffScreenChangesAtOnce) {
    SteppedAnimations animations;
    const auto inspector = shownInspector(quietModel());
    InspectorHeader* header = inspector->header();
    writeActivity(true);
    ASSERT_TRUE(runEventsUntil([&] { return header->statusLabel()->text() == "Live"; }));
    animations.step(inspectorHeaderFadeMilliseconds * 2);

    // A feed issue while the camera stays live shows its line at once, with no fade.
    writeActivity(true, "capture-failure");
    ASSERT_TRUE(runEventsUntil([&] { return header->feedIssueLabel()->isVisible(); }));
    EXPECT_FALSE(header->isFading());
    EXPECT_EQ(header->feedIssueLabel()->text(), "Camera feed interrupted \u2014 Glimsora is reconnecting");

    // While the inspector is hidden, going idle applies the end state immediately: the colours
    // settle and both lines are hidden without animating.
    inspector->hide();
    writeActivity(false);
    ASSERT_TRUE(runEventsUntil([&] { return header->statusLabel()->text() == "Ready"; }));
    EXPECT_FALSE(header->isFading());
    EXPECT_EQ(header->tintFade().current(), BrandTheme::faint());
    EXPECT_TRUE(header->consumerLabel()->isHidden());
    EXPECT_TRUE(header->feedIssueLabel()->isHidden());
}

TEST_F(ControlRailTests, ALoadProblemShowsItsSymbolInPlaceOfTheDot) {
    // A folder where the settings file should be cannot be read as settings.
    std::filesystem::create_directories(settingsFolder() / "config.json");
    storeSignedInSession();
    GlimsoraAppModel& model = modelWithPreview(PreviewEngineDependencies::standard());
    model.setPreviewEnabled(false);
    model.start();
    ASSERT_TRUE(runEventsUntil([&] { return model.loadState() == LoadState::error; }));
    const auto inspector = shownInspector(model);
    InspectorHeader* header = inspector->header();
    EXPECT_EQ(header->statusLabel()->text(), "Needs attention");
    EXPECT_TRUE(header->symbolFade().isShown());
    EXPECT_FALSE(header->dotFade().isShown());
    EXPECT_EQ(header->tintFade().current(), BrandTheme::orange());
    // The label starts after the symbol's 12-pt frame plus the same 6-px gap used after the dot.
    EXPECT_EQ(header->statusLabel()->x(), 12 + 6) << "the words follow the symbol's 12-pt frame";
}
