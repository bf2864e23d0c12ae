// A button whose action cannot be taken back acts only on a press aimed at it: not on the second
// press of the double-click that opened its window (or had the app bring it forward) under the
// pointer, nor on a press that lands as a message above it pushes it under the pointer.
#include "Glimsora/Desktop/Controls/DeliberatePress.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetQueries.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <functional>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// A window with a message that may appear above a guarded "Sign out", in a box of its own.
struct SignOutWindow {
    SignOutWindow() {
        auto* column = new QVBoxLayout(&window);
        message = new QLabel(QStringLiteral("Settings are saved on this computer, but cloud sync needs attention."));
        message->hide();
        column->addWidget(message);
        box = new QWidget;
        auto* inBox = new QVBoxLayout(box);
        signOut = new QPushButton(QStringLiteral("Sign out"));
        acceptOnlyDeliberatePresses(*signOut);
        inBox->addWidget(signOut);
        column->addWidget(box);
        column->addStretch(1);
        window.resize(360, 200);
    }

    QWidget window;
    QLabel* message;
    QWidget* box;
    QPushButton* signOut;
};

void settle() {
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
}

} // namespace

TEST(DeliberatePressFaults, APressAsTheButtonAppearsOrMovesUnderThePointerDoesNothing) {
    enum class Change { opensWindow, movesButton, bringsWindowForward };
    const struct {
        const char* name;
        // What happens just before the press; the window has been open a while unless it opens here.
        std::function<void(SignOutWindow&)> change;
        Change kind;
    } cases[] = {
        {"the window opens under the pointer", [](SignOutWindow&) {}, Change::opensWindow},
        {"a message appears above the button", [](SignOutWindow& fixture) { fixture.message->show(); },
         Change::movesButton},
        {"the button's box moves", [](SignOutWindow& fixture) { fixture.box->move(fixture.box->pos() + QPoint(0, 40)); },
         Change::movesButton},
        {"the app brings the open window forward again",
         [](SignOutWindow& fixture) {
             QWidget other;
             other.show();
             other.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
             settle();
             bringForward(fixture.window);
             ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.window));
         },
         Change::bringsWindowForward},
    };
    const DoubleClickInterval slowMachine(1500);
    for (const auto& [name, change, kind] : cases) {
        SCOPED_TRACE(name);
        SignOutWindow fixture;
        QSignalSpy clicks(fixture.signOut, &QPushButton::clicked);
        fixture.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixture.window));
        if (kind != Change::opensWindow) settle();
        const QPoint before = fixture.signOut->mapTo(&fixture.window, QPoint());
        change(fixture);
        QApplication::processEvents();
        if (kind == Change::movesButton) {
            ASSERT_NE(fixture.signOut->mapTo(&fixture.window, QPoint()), before) << "the button did not move";
        }

        QTest::mouseDClick(fixture.signOut, Qt::LeftButton);
        QTest::mouseClick(fixture.signOut, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 0) << "a press that was aimed elsewhere acted";

        // Once it has stood still, it takes a click; the keyboard never waits.
        clickOnceSettled(fixture.signOut);
        EXPECT_EQ(clicks.count(), 1);
        fixture.message->setVisible(!fixture.message->isVisible());
        QApplication::processEvents();
        fixture.signOut->setFocus();
        QTest::keyClick(fixture.signOut, Qt::Key_Space);
        EXPECT_EQ(clicks.count(), 2);
    }
}
