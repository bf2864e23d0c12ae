/*
 * Checks that waiting for a window to settle lets both a widget fade and a colour fade reach their
 * ends before a picture is taken. One label fades out over 300 ms, and the other label's text
 * colour blends from black to pure red over 400 ms. After the wait, the rendered window may hold
 * only the background, red and the blends between them.
 */
#include "Glimsora/Desktop/Controls/Fades.hpp"
#include "Glimsora/Desktop/Controls/Settling.hpp"
#include "Glimsora/Desktop/TestSupport/DrawnPixels.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"

#include <QLabel>
#include <QVBoxLayout>

using namespace glimsora;
using namespace glimsora::testing;

// A picture of a window waits for its fades: the screenshots never catch one mid-way.
TEST(SettlingTests, APictureTakenOnceSettledShowsEveryFadeAtItsEnd) {
    QWidget window;
    window.setAutoFillBackground(true);
    auto* fading = new QLabel(QStringLiteral("In use by Zoom"), &window);
    auto* recolouring = new QLabel(QStringLiteral("Ready"), &window);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(fading);
    column->addWidget(recolouring);
    WidgetFade fade(fading, 300, easeInOutCurve());
    ColorFade tint(Qt::black, 400, easeInOutCurve(), [recolouring](const QColor& colour) {
        QPalette palette = recolouring->palette();
        palette.setColor(QPalette::WindowText, colour);
        recolouring->setPalette(palette);
    });
    tint.setParent(&window);
    window.resize(240, 80);
    window.show();
    QApplication::processEvents();

    fade.setShown(false, true);
    tint.setColor(QColor(255, 0, 0), true);
    EXPECT_TRUE(isAnimating(window));
    // Waits on the label with the longer, 400 ms fade; the assertion stops the test if it never
    // settles, since the picture would then prove nothing.
    ASSERT_TRUE(waitUntilSettled(*recolouring));
    EXPECT_FALSE(isAnimating(window));

    // Only the red line is left: no grey of a half-faded line, no dark red of a half-blended colour.
    const QColor background = window.palette().color(QPalette::Window);
    const QImage drawn = drawnImage(window, background);
    // Any pixel off the blend line from background to red counts, and none may be left.
    const auto notRed = [&](const QColor& pixel) { return !blendsInto(pixel, background, QColor(255, 0, 0)); };
    EXPECT_TRUE(inkBounds(drawn, drawn.rect(), notRed).isEmpty()) << "a fade was caught mid-way";
    // The strongest ink must be within 30 of pure red, so the red text really was drawn and not
    // faded away as well.
    EXPECT_LE(colourDistance(strongestInk(drawn, drawn.rect(), background), QColor(255, 0, 0)), 30);
}
