#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Main/HoldToCompareBar.hpp"
#include "Glimsora/Desktop/Main/PreviewPanel.hpp"
#include "Glimsora/Desktop/Main/PreviewSurface.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"

#include <QLabel>

using namespace glimsora;
using namespace glimsora::testing;

class PreviewPanelTests : public DesktopModelFixture {};

TEST_F(PreviewPanelTests, HoldingThePictureShowsTheCameraFrameUntilRelease) {
    GlimsoraAppModel& model = signedInModel();
    PreviewPanel panel(model, {});
    panel.resize(900, 700);
    panel.show();
    PreviewSurface* surface = panel.surface();
    EXPECT_NEAR(double(surface->width()) / surface->height(), 16.0 / 9.0, 0.02) << "a 16:9 well before any frame";
    // The first frame waits for the face models and the GPU program: generous under sanitizers.
    // The engine publishes the first frame and then its running state.
    ASSERT_TRUE(runEventsUntil(
        [&] { return surface->hasFrame() && model.preview().status().state == PreviewStatusState::running; },
        std::chrono::minutes(4)))
        << model.preview().status().message;
    EXPECT_EQ(panel.statusDot()->fill(), BrandTheme::live());
    EXPECT_EQ(surface->overlayKind(), PreviewOverlayKind::none);
    EXPECT_TRUE(surface->floatingBar()->isVisible());
    EXPECT_EQ(surface->floatingBarLabel()->text(), "Hold to compare");

    // A press on the floating bar reaches the picture beneath it.
    const QPoint onBar = surface->floatingBar()->geometry().center();
    QTest::mousePress(surface, Qt::LeftButton, {}, onBar);
    EXPECT_TRUE(surface->holdingOriginal());
    EXPECT_EQ(surface->floatingBarLabel()->text(), "Original");
    EXPECT_EQ(surface->floatingBarSymbol()->name(), "eye");
    QTest::mouseMove(surface, QPoint(5, 5));
    EXPECT_TRUE(surface->holdingOriginal()) << "moving while held keeps the original";
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(surface->holdingOriginal());
    EXPECT_EQ(surface->floatingBarLabel()->text(), "Hold to compare");

    // The frame going away while held releases the hold; without a frame a press does nothing.
    QTest::mousePress(surface, Qt::LeftButton, {}, surface->rect().center());
    ASSERT_TRUE(surface->holdingOriginal());
    model.setPreviewEnabled(false);
    ASSERT_TRUE(runEventsUntil([&] { return !surface->hasFrame(); }));
    EXPECT_FALSE(surface->holdingOriginal());
    EXPECT_FALSE(surface->floatingBar()->isVisible());
    QTest::mouseRelease(surface, Qt::LeftButton, {}, surface->rect().center());
    QTest::mousePress(surface, Qt::LeftButton, {}, surface->rect().center());
    EXPECT_FALSE(surface->holdingOriginal());
    QTest::mouseRelease(surface, Qt::LeftButton, {}, surface->rect().center());
}
