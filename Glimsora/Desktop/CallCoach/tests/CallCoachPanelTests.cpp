/*
 * Checks that a CallCoachPanel wrapping a view opens 20 pixels from the top right corner of the
 * primary screen's available area, and that pressing and dragging on the card background moves the
 * whole panel by the pointer's movement.
 */
#include "Glimsora/Desktop/CallCoach/CallCoachPanel.hpp"
#include "Glimsora/Desktop/CallCoach/CallCoachView.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

namespace glimsora {
namespace {

// A move event carries NoButton as the changed button and the held buttons separately; press and
// release carry LeftButton. The global point is derived from the target, so both positions agree.
void sendMouse(QWidget& target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), QPointF(target.mapToGlobal(local)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

TEST(CallCoachPanel, DraggingTheBackgroundMovesThePanel) {
    auto* view = new CallCoachView;
    view->setState({CallCoachState::App{"Zoom", {"a", "b", "c"}, true, true, false}, false, std::nullopt,
                    ExtensionHealth::active});
    CallCoachPanel panel(view);
    panel.positionTopTrailing();
    panel.orderFrontRegardless();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The panel's top right sits 20 pixels inside both the right and top edges of the available
    // area.
    EXPECT_EQ(panel.geometry().topRight(), QPoint(available.right() - 20, available.top() + 20));

    const QPoint start = panel.pos();
    // The press at (160, 300) lands on the background rather than on a button; a move of (-120,
    // 70) should move the panel by exactly that amount.
    sendMouse(panel, QEvent::MouseButtonPress, QPoint(160, 300), Qt::LeftButton);
    sendMouse(panel, QEvent::MouseMove, QPoint(160 - 120, 300 + 70), Qt::LeftButton);
    sendMouse(panel, QEvent::MouseButtonRelease, QPoint(40, 370), Qt::NoButton);
    EXPECT_EQ(panel.pos(), start + QPoint(-120, 70));
    // The pointer moving without a pressed button moves nothing.
    sendMouse(panel, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton);
    EXPECT_EQ(panel.pos(), start + QPoint(-120, 70));
}

} // namespace
} // namespace glimsora
