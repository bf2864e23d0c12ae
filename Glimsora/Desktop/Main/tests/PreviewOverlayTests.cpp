/*
 * Checks which overlay card the preview surface shows. A table of engine states, permission flags
 * and pause reasons is run through the pure choice function previewOverlayKind. Panels built on
 * the fixture's signed-in model then drive a refused camera, the preview switch and the virtual
 * camera's activity. Each of these waits on the event loop until the surface reaches the expected
 * card.
 */
#include "Glimsora/Desktop/Main/HoldToCompareBar.hpp"
#include "Glimsora/Desktop/Main/PreviewOverlay.hpp"
#include "Glimsora/Desktop/Main/PreviewPanel.hpp"
#include "Glimsora/Desktop/Main/PreviewSurface.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"

#include <QLabel>

using namespace glimsora;
using namespace glimsora::testing;

// The rows show the engine state deciding before the pause reason. For example, starting with
// userOff gives starting, not switchedOff. The reason picks the card only while idle, where
// windowHidden, notReady and no reason at all each give none.
TEST(PreviewOverlayChoiceTests, TheEngineStateDecidesFirstAndThePauseReasonOnlyWhileIdle) {
    using State = PreviewStatusState;
    using Reason = PreviewPauseReason;
    using Kind = PreviewOverlayKind;
    struct Case {
        State state;
        bool needsPermission;
        std::optional<Reason> reason;
        Kind expected;
    };
    const Case cases[] = {
        {State::idle, false, Reason::userOff, Kind::switchedOff},
        {State::idle, false, Reason::vcamActive, Kind::virtualCamera},
        {State::idle, false, Reason::noCamera, Kind::noCamera},
        {State::idle, false, Reason::windowHidden, Kind::none},
        {State::idle, false, Reason::notReady, Kind::none},
        {State::idle, false, std::nullopt, Kind::none},
        {State::starting, false, Reason::userOff, Kind::starting},
        {State::running, false, Reason::vcamActive, Kind::none},
        {State::stalled, false, Reason::noCamera, Kind::cameraBusy},
        {State::error, true, Reason::userOff, Kind::cameraAccess},
        {State::error, false, std::nullopt, Kind::failure},
    };
    for (const Case& test : cases) {
        // The message text plays no part in the choice. On failure the state and reason print as
        // integers, with -1 standing for no reason.
        const PreviewStatus status{test.state, "message", test.needsPermission};
        EXPECT_EQ(previewOverlayKind(status, test.reason), test.expected)
            << int(test.state) << " " << (test.reason ? int(*test.reason) : -1);
    }
}

class PreviewOverlayModelTests : public DesktopModelFixture {};

TEST_F(PreviewOverlayModelTests, ARefusedCameraShowsTheAccessCardAndCheckAgainStartsThePreviewAgain) {
    PreviewEngineDependencies preview = PreviewEngineDependencies::standard();
    int asked = 0;
    // The stub always answers denied and counts every call, so a later rise in the count proves
    // the preview was started again rather than the card just redrawn.
    preview.cameraAuthorization = [&asked] {
        ++asked;
        return capture::AuthorizationStatus::denied;
    };
    GlimsoraAppModel& model = signedInModel(preview);
    PreviewPanel panel(model, {});
    panel.resize(900, 700);
    panel.show();
    PreviewSurface* surface = panel.surface();
    // The refusal reaches the surface only after the engine reports it, so the test waits for the
    // card instead of checking at once.
    ASSERT_TRUE(runEventsUntil([&] { return surface->overlayKind() == PreviewOverlayKind::cameraAccess; }));
    ASSERT_NE(surface->overlayCard(), nullptr);
    EXPECT_EQ(panel.statusDot()->fill(), BrandTheme::orange());
    // Gathers the text of every label on the card, so the heading is found without depending on
    // the card's layout.
    const QStringList texts = [&] {
        QStringList all;
        for (QLabel* label : surface->overlayCard()->findChildren<QLabel*>()) all << label->text();
        return all;
    }();
    EXPECT_TRUE(texts.contains("Camera access needed"));
    ASSERT_NE(surface->overlayCard()->secondaryButton(), nullptr);
    EXPECT_TRUE(surface->overlayCard()->secondaryButton()->isEnabled());

    // The count is taken before the click, so the wait below needs a new request, not the one made
    // at startup.
    const int before = asked;
    QTest::mouseClick(surface->overlayCard()->secondaryButton(), Qt::LeftButton);
    EXPECT_TRUE(runEventsUntil([&] { return asked > before; })) << "the preview starts again and asks again";
    // Authorisation is still denied, so the restarted preview lands on the same card.
    EXPECT_TRUE(runEventsUntil([&] { return surface->overlayKind() == PreviewOverlayKind::cameraAccess; }));
}

TEST_F(PreviewOverlayModelTests, SwitchingThePreviewOffShowsTheSwitchedOffCardWithTheCameraName) {
    GlimsoraAppModel& model = signedInModel();
    PreviewPanel panel(model, {});
    panel.resize(900, 700);
    panel.show();
    // The click changes the model's flag at once, while the engine's idle state and cleared frame
    // arrive later through the event loop.
    QTest::mouseClick(panel.previewSwitch(), Qt::LeftButton);
    EXPECT_FALSE(model.previewEnabled());
    EXPECT_EQ(panel.switchWord()->text(), "Off") << "the word follows the switch at once";
    // The engine publishes its idle state and the cleared frame one after the other.
    ASSERT_TRUE(runEventsUntil([&] {
        return panel.surface()->overlayKind() == PreviewOverlayKind::switchedOff && !panel.surface()->hasFrame();
    }));
    EXPECT_EQ(panel.statusDot()->fill(), BrandTheme::faint());
    QStringList texts;
    for (QLabel* label : panel.surface()->overlayCard()->findChildren<QLabel*>()) texts << label->text();
    ASSERT_TRUE(model.selectedCamera());
    // The switched-off card names the selected camera; all label texts are joined with '|' in the
    // failure output.
    EXPECT_TRUE(texts.contains(QString::fromStdString(model.selectedCamera()->name))) << texts.join('|').toStdString();
    EXPECT_FALSE(panel.surface()->hasFrame());
    // With no frame, the hold-to-compare bar stays hidden.
    EXPECT_FALSE(panel.surface()->floatingBar()->isVisible());
}

TEST_F(PreviewOverlayModelTests, TheVirtualCameraInUsePausesThePreviewBehindItsCard) {
    GlimsoraAppModel& model = signedInModel();
    PreviewPanel panel(model, {});
    panel.resize(900, 700);
    panel.show();
    // writeActivity(true) reports the virtual camera in use. The overlay changes, but the switch
    // word stays On because it follows the model's flag.
    writeActivity(true);
    ASSERT_TRUE(runEventsUntil([&] { return panel.surface()->overlayKind() == PreviewOverlayKind::virtualCamera; }));
    EXPECT_EQ(panel.switchWord()->text(), "On") << "the word follows the switch, not the engine";
}
