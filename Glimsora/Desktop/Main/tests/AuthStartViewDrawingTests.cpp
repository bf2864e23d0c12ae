/*
 * Checks where the sign-in message's drawn text falls inside the card. The test starts a Google
 * sign-in so the message appears, lets layouts settle, renders the whole view, and measures the
 * ink that differs from the card colour along the message's rows. The ink's centre must lie within
 * 2 px of the card's centre, and both ink edges must stay at least 40 px inside the card.
 */
#include "Glimsora/Desktop/Main/AuthStartView.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/TestSupport/DrawnPixels.hpp"

#include <QLabel>

using namespace glimsora;
using namespace glimsora::testing;

class AuthStartViewDrawingTests : public DesktopModelFixture {};

TEST_F(AuthStartViewDrawingTests, TheSignInMessageIsCentredInTheCardsColumn) {
    GlimsoraAppModel& model = modelWithPreview(PreviewEngineDependencies::standard());
    AuthStartView view(model);
    view.resize(1180, 640);
    view.show();
    model.beginSignIn(AuthProvider::google);
    ASSERT_TRUE(view.messageLabel()->isVisible());
    // Layout requests travel up one parent per turn of the event loop.
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();

    // The whole view is drawn: a card drawn alone leaves its children out (its drop shadow).
    const QImage drawn = drawnImage(view);
    const QRect card(view.card()->mapTo(&view, QPoint()), view.card()->size());
    const QRect message(view.messageLabel()->mapTo(&view, QPoint()), view.messageLabel()->size());
    // The search rectangle spans the card's full width but only the message's rows, so a label
    // that is wider than its text, or placed off-centre, shows up as ink drifting sideways.
    const QRect ink = inkBounds(drawn, QRect(card.left(), message.top(), card.width(), message.height()),
                                differsFrom(BrandTheme::card()));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x() + 0.5, card.center().x() + 0.5, 2.0) << "the message sits off the card's centre";
    EXPECT_GE(ink.left(), card.left() + 40) << "the message reaches into the card's padding";
    EXPECT_LE(ink.right(), card.right() - 40) << "the message reaches into the card's padding";
}
