// On a desktop of two screens side by side (two-screens.json, on Qt's offscreen platform), a
// window opened over another comes up on that window's screen, centred on it and within that
// screen, not pulled back onto the first screen that Qt gave it before it was placed.
#include "Glimsora/Desktop/Controls/ScreenFit.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/TestSupport/WindowFrames.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace glimsora;
using namespace glimsora::testing;

TEST(TwoScreenPlacementFaults, AWindowOpensOnItsOpenersScreen) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "run with the two screens' configuration";
    const QRect right = QGuiApplication::screens().at(1)->availableGeometry();
    const struct {
        const char* name;
        QPoint openerAt;
        bool centred;
    } openers[] = {
        {"an opener in the middle of the second screen", right.topLeft() + QPoint(100, 100), true},
        // Centred on this one, the window would run off the second screen's bottom right.
        {"an opener by the second screen's corner", right.bottomRight() - QPoint(600, 350), false},
    };
    for (const auto& over : openers) {
        SCOPED_TRACE(over.name);
        QWidget opener;
        opener.resize(1000, 600);
        opener.move(over.openerAt);
        opener.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&opener));

        QWidget window;
        window.setFixedSize(520, 440);
        keepOnScreen(window);
        presentOver(window, &opener);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        const QRect frame = placedFrame(window);
        EXPECT_TRUE(right.contains(frame)) << describe(frame) << " is not within " << describe(right);
        if (over.centred) {
            EXPECT_LE((frame.center() - placedFrame(opener).center()).manhattanLength(), 1)
                << describe(frame) << " is not centred on " << describe(placedFrame(opener));
        } else {
            EXPECT_EQ(frame.bottomRight(), right.bottomRight()) << describe(frame);
        }
    }
}
