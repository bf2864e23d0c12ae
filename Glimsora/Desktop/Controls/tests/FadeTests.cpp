/*
 * Tests WidgetFade and ColorFade while SteppedAnimations::step advances animations by exact
 * amounts. FadedLine supplies a shown window whose label is faded. The tests check opacity or
 * colour mid-way, that a newer setShown or setColor takes over from where a running fade stands,
 * that off-screen widgets change at once, and the final visibility and effect state.
 */
#include "Glimsora/Desktop/Controls/Fades.hpp"
#include "Glimsora/Desktop/TestSupport/SteppedAnimations.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"

#include <QGraphicsEffect>
#include <QLabel>
#include <QVBoxLayout>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// Steps are expressed as fractions of this: half for mid-fade checks, double to be sure a fade has
// ended.
constexpr int duration = 200;

// A shown window with one line in it, the line faded by `fade`.
struct FadedLine {
    QWidget window;
    QLabel* line = new QLabel(QStringLiteral("In use by Zoom"), &window);
    // The fade is declared after line so that line exists when the fade is constructed from it.
    WidgetFade fade{line, duration, easeInOutCurve()};

    FadedLine() {
        (new QVBoxLayout(&window))->addWidget(line);
        window.show();
    }
};

} // namespace

TEST(WidgetFadeTests, FadingOutKeepsTheWidgetUntilItHasFadedThenHidesIt) {
    SteppedAnimations animations;
    FadedLine faded;
    faded.fade.setShown(false, true);
    // Fading out keeps the line visible until the fade ends.
    EXPECT_TRUE(faded.line->isVisible());
    animations.step(duration / 2);
    EXPECT_GT(faded.fade.opacity(), 0.0);
    EXPECT_LT(faded.fade.opacity(), 1.0);
    EXPECT_TRUE(faded.line->isVisible());

    animations.step(duration);
    EXPECT_FALSE(faded.fade.isFading());
    EXPECT_TRUE(faded.line->isHidden());

    faded.fade.setShown(true, true);
    EXPECT_TRUE(faded.line->isVisible());
    // Showing again makes the line visible at once, at opacity 0, and then fades it up.
    EXPECT_EQ(faded.fade.opacity(), 0.0) << "a line coming in starts transparent";
    animations.step(duration * 2);
    EXPECT_TRUE(faded.line->isVisible());
    EXPECT_EQ(faded.fade.opacity(), 1.0);
    // After settling, the graphics effect is disabled but kept on the widget.
    EXPECT_FALSE(faded.line->graphicsEffect()->isEnabled()) << "a settled line draws without the effect";
}

TEST(WidgetFadeTests, TheNewestChangeWinsOverARunningFade) {
    struct Case {
        const char* name;
        bool secondShown;
        bool secondAnimated;
        bool fadingAfterSecond;
        bool finallyShown;
    };
    // Each case starts half-way through a fade-out, then applies a second setShown. Asking for the
    // same hidden target, animated or not, leaves the fade running, and the line still ends
    // hidden.
    const Case cases[] = {
        {"fading back in from half-way", true, true, true, true},
        {"shown at once", true, false, false, true},
        {"the same target at once leaves the fade running", false, false, true, false},
        {"the same target animated leaves the fade running", false, true, true, false},
    };
    for (const Case& test : cases) {
        SteppedAnimations animations;
        FadedLine faded;
        faded.fade.setShown(false, true);
        animations.step(duration / 2);
        const qreal halfWay = faded.fade.opacity();
        faded.fade.setShown(test.secondShown, test.secondAnimated);
        EXPECT_EQ(faded.fade.isFading(), test.fadingAfterSecond) << test.name;
        if (test.fadingAfterSecond) {
            // While still fading, opacity must equal the half-way value it had before the second
            // call.
            EXPECT_DOUBLE_EQ(faded.fade.opacity(), halfWay) << test.name << ": no jump";
        }
        animations.step(duration * 2);
        EXPECT_FALSE(faded.fade.isFading()) << test.name;
        EXPECT_EQ(faded.line->isVisible(), test.finallyShown) << test.name;
        EXPECT_EQ(faded.fade.isShown(), test.finallyShown) << test.name;
    }
}

TEST(WidgetFadeTests, AWidgetOffScreenChangesAtOnce) {
    SteppedAnimations animations;
    FadedLine faded;
    // Hiding the window puts the line off screen, so setShown(false, true) hides it without
    // fading.
    faded.window.hide();
    faded.fade.setShown(false, true);
    EXPECT_FALSE(faded.fade.isFading());
    EXPECT_TRUE(faded.line->isHidden());
}

TEST(ColorFadeTests, BlendsFromTheColourShownNowToTheNewestTarget) {
    SteppedAnimations animations;
    QColor applied;
    ColorFade fade(Qt::black, duration, easeInOutCurve(), [&applied](const QColor& color) { applied = color; });
    // Constructing the fade applies the start colour through the callback immediately.
    EXPECT_EQ(applied, QColor(Qt::black));

    fade.setColor(Qt::white, true);
    animations.step(duration / 2);
    EXPECT_GT(applied.red(), 0);
    EXPECT_LT(applied.red(), 255);
    // current() matches what was last applied mid-blend.
    EXPECT_EQ(fade.current(), applied);

    // Back to black from half-way: no jump, and it ends black.
    const QColor halfWay = applied;
    fade.setColor(Qt::black, true);
    EXPECT_EQ(fade.current(), halfWay);
    animations.step(duration * 2);
    EXPECT_FALSE(fade.isFading());
    EXPECT_EQ(applied, QColor(Qt::black));

    // A change at once stops a running blend where it should end.
    fade.setColor(Qt::white, true);
    animations.step(duration / 2);
    // A change at once mid-blend stops the blend and applies red. Stepping further must not bring
    // back the stopped blend.
    fade.setColor(Qt::red, false);
    EXPECT_FALSE(fade.isFading());
    EXPECT_EQ(applied, QColor(Qt::red));
    animations.step(duration * 2);
    EXPECT_EQ(applied, QColor(Qt::red)) << "the stopped blend does not come back";
}
