// Under openbox, the click by which a user brings an open window back (from another window) acts
// on what it lands on, as it does in any application: on "Sign out", it signs out. Only a press
// that comes just as the window or the button appears is dropped (DeliberatePressTests).
#include "Glimsora/Desktop/Account/AccountView.hpp"
#include "Glimsora/Desktop/Controls/Settling.hpp"
#include "Glimsora/Desktop/Main/ContentView.hpp"
#include "Glimsora/Desktop/Main/DesktopWorkspaceParts.hpp"
#include "Glimsora/Desktop/Main/GlimsoraAppDelegate.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetQueries.hpp"
#include "Glimsora/Desktop/TestSupport/XDesktop.hpp"

#include <QApplication>
#include <QScreen>
#include <QStyleHints>

#include <functional>
#include <memory>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// The screen's corner farthest from `point`: a window there leaves the point uncovered.
QRect cornerAwayFrom(const QPoint& point, const QSize& size) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect corner(QPoint(), size);
    corner.moveLeft(point.x() < screen.center().x() ? screen.right() - size.width() - 40 : screen.left() + 40);
    corner.moveTop(point.y() < screen.center().y() ? screen.bottom() - size.height() - 40 : screen.top() + 40);
    return corner;
}

} // namespace

class FirstClickFaults : public DesktopModelFixture {
protected:
    void SetUp() override {
        DesktopModelFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(QApplication::platformName(), "xcb") << "run through with-xvfb";
    }
};

TEST_F(FirstClickFaults, AClickOnSignOutThatBringsItsWindowBackSignsOut) {
    SystemExtensionManager manager(SystemExtensionManager::Dependencies::standard());
    const struct {
        const char* name;
        // Opens the window that holds "Sign out" over `model`, and gives that button.
        std::function<QPushButton*(GlimsoraAppModel&, std::unique_ptr<QObject>&)> open;
    } windows[] = {
        {"Settings",
         [&](GlimsoraAppModel& model, std::unique_ptr<QObject>& owner) {
             auto settings = std::make_unique<SettingsWindow>(model, manager);
             settings->present();
             QPushButton* signOut = visibleButton(*settings, "Sign out");
             owner = std::move(settings);
             return signOut;
         }},
        {"the main window's account page",
         [&](GlimsoraAppModel& model, std::unique_ptr<QObject>& owner) -> QPushButton* {
             auto app = std::make_unique<GlimsoraAppDelegate>(model, manager, desktopWorkspaceParts(),
                                                              GlimsoraAppDelegate::Commands{});
             app->showMainWindow();
             model.setShowingAccount(true);
             auto* content = static_cast<ContentView*>(app->mainWindow()->centralWidget());
             owner = std::move(app);
             if (!runEventsUntil([&] { return content->findChild<AccountView*>() != nullptr; })) return nullptr;
             return content->findChild<AccountView*>()->findChild<QPushButton*>("signOutButton");
         }},
    };
    for (const auto& [name, open] : windows) {
        SCOPED_TRACE(name);
        GlimsoraAppModel& model = signedInModel();
        std::unique_ptr<QObject> owner;
        QPushButton* signOut = open(model, owner);
        ASSERT_NE(signOut, nullptr);
        QWidget& window = *signOut->window();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(waitUntilSettled(window));

        // The user goes to another window, away from "Sign out", and stays there a while.
        const QPoint target = signOut->mapToGlobal(signOut->rect().center());
        QWidget elsewhere;
        elsewhere.setWindowTitle("Another application");
        elsewhere.setGeometry(cornerAwayFrom(target, QSize(320, 200)));
        elsewhere.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        ASSERT_TRUE(runEventsUntil([&] { return !window.isActiveWindow(); }));
        runEventsFor(std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 300));
        ASSERT_EQ(signOut->mapToGlobal(signOut->rect().center()), target) << "Sign out moved";

        // One click on "Sign out" brings the window back and signs out.
        clickAt(target);
        EXPECT_TRUE(runEventsUntil([&] { return window.isActiveWindow(); })) << "the click did not reach the window";
        EXPECT_TRUE(runEventsUntil([&] { return model.authPhase().kind() == AuthPhase::Case::signedOut; },
                                   std::chrono::seconds(5)))
            << "the first click on Sign out did nothing";
    }
}
