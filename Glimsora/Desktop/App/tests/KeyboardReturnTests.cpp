// Under openbox, the keys take the user back to where they came from: Escape closes Settings, as
// Alt+F4 does, and leaving the account page puts the keyboard on the account button that opened
// it, so that Tab and Shift+Tab go on from there rather than from the window's first or last
// control.
#include "Glimsora/Desktop/Account/AccountView.hpp"
#include "Glimsora/Desktop/App/tests/BindingOnOpenboxFixture.hpp"
#include "Glimsora/Desktop/Controls/Settling.hpp"
#include "Glimsora/Desktop/Main/CameraControlView.hpp"
#include "Glimsora/Desktop/Main/ContentView.hpp"
#include "Glimsora/Desktop/Main/ControlRailHeader.hpp"
#include "Glimsora/Desktop/Main/ControlRailPanel.hpp"
#include "Glimsora/Desktop/Main/DesktopWorkspaceParts.hpp"
#include "Glimsora/Desktop/Main/GlimsoraAppDelegate.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/TestSupport/KeyboardStops.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetQueries.hpp"
#include "Glimsora/Desktop/TestSupport/XDesktop.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

#include <functional>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// The keys as xdotool names them, one after the other, given to whichever window has the keyboard.
void typeKeys(const QStringList& keys) {
    runTool("xdotool", QStringList{"key"} + keys);
}

// Types `keys` and waits for the keyboard's focus to leave the control that has it.
void moveFocus(const QStringList& keys) {
    const QWidget* from = QApplication::focusWidget();
    typeKeys(keys);
    runEventsUntil([&] { return QApplication::focusWidget() != from; }, std::chrono::seconds(5));
}

// A control as a failure message names it: what it is and where it lies in its window.
std::string describedInPlace(const QWidget* widget) {
    if (!widget) return "nothing";
    const QPoint at = widget->mapTo(widget->window(), QPoint());
    return describeStop(widget).toStdString() + " at " + std::to_string(at.x()) + "," + std::to_string(at.y());
}

} // namespace

using KeyboardReturnFaults = BindingOnOpenboxFixture;

TEST_F(KeyboardReturnFaults, EscapeClosesSettingsWhereverItsFocusIs) {
    GlimsoraAppModel& model = signedInModel();
    SettingsWindow settings(model, extensionManager());
    const struct {
        const char* name;
        // Puts the focus somewhere in the open window.
        std::function<void()> focus;
    } places[] = {
        {"nowhere in particular", [] {}},
        {"the preview switch", [&] { settings.findChild<QCheckBox*>()->setFocus(Qt::TabFocusReason); }},
        {"Install or repair", [&] { visibleButton(settings, "Install or repair")->setFocus(Qt::TabFocusReason); }},
        // A click on the status line gives it the focus, to copy from it.
        {"the status line",
         [&] {
             auto* status = settings.findChild<QLabel*>("extensionStatus");
             clickAt(status->mapToGlobal(status->rect().center()));
             runEventsUntil([&] { return status->hasFocus(); }, std::chrono::seconds(5));
         }},
    };
    for (const auto& [name, focus] : places) {
        SCOPED_TRACE(name);
        settings.present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
        ASSERT_TRUE(waitUntilSettled(settings));
        focus();
        ASSERT_TRUE(settings.isActiveWindow());

        typeKeys({"Escape"});
        EXPECT_TRUE(runEventsUntil([&] { return !settings.isVisible(); }, std::chrono::seconds(5)))
            << "Escape left Settings open, the focus on " << describedInPlace(QApplication::focusWidget());
        settings.hide();
        // Closed, it is told that it lost the keyboard a moment later.
        ASSERT_TRUE(runEventsUntil([&] { return !settings.isActiveWindow(); }, std::chrono::seconds(5)));
    }
}

TEST_F(KeyboardReturnFaults, LeavingTheAccountPageGivesTheKeysBackToTheAccountButton) {
    GlimsoraAppModel& model = signedInModel();
    GlimsoraAppDelegate app(model, extensionManager(), desktopWorkspaceParts(), {});
    app.showMainWindow();
    MainWindow& window = *app.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* content = static_cast<ContentView*>(window.centralWidget());
    const auto accountButton = [&]() -> QToolButton* {
        CameraControlView* workspace = content->workspace();
        return workspace ? workspace->inspector()->header()->accountButton() : nullptr;
    };
    ASSERT_TRUE(runEventsUntil([&] { return accountButton() != nullptr; }));
    ASSERT_TRUE(waitUntilSettled(window));

    // Where Tab and Shift+Tab lead from the account button, before the page was ever opened.
    accountButton()->setFocus(Qt::TabFocusReason);
    moveFocus({"Tab"});
    const std::string afterAccount = describedInPlace(QApplication::focusWidget());
    moveFocus({"shift+Tab"});
    ASSERT_EQ(QApplication::focusWidget(), accountButton());
    moveFocus({"shift+Tab"});
    const std::string beforeAccount = describedInPlace(QApplication::focusWidget());
    ASSERT_NE(afterAccount, beforeAccount);

    const struct {
        const char* name;
        std::function<void(AccountView&)> leave;
    } ways[] = {
        {"Escape", [](AccountView&) { typeKeys({"Escape"}); }},
        {"Alt+Left", [](AccountView&) { typeKeys({"alt+Left"}); }},
        // "Back" has the keyboard when the page opens.
        {"Space on Back", [](AccountView&) { typeKeys({"space"}); }},
        {"a click on Back",
         [](AccountView& page) {
             auto* back = page.findChild<QPushButton*>("backButton");
             clickAt(back->mapToGlobal(back->rect().center()));
         }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        // The user reaches the account button by keyboard and presses Space on it.
        accountButton()->setFocus(Qt::TabFocusReason);
        typeKeys({"space"});
        ASSERT_TRUE(runEventsUntil([&] { return content->findChild<AccountView*>() && !content->workspace(); }));
        ASSERT_TRUE(waitUntilSettled(window));

        leave(*content->findChild<AccountView*>());
        ASSERT_TRUE(runEventsUntil([&] { return !model.showingAccount() && accountButton(); }))
            << name << " left the account page open";
        ASSERT_TRUE(waitUntilSettled(window));
        EXPECT_EQ(QApplication::focusWidget(), accountButton())
            << "the keyboard is on " << describedInPlace(QApplication::focusWidget());

        moveFocus({"Tab"});
        EXPECT_EQ(describedInPlace(QApplication::focusWidget()), afterAccount) << "Tab went elsewhere";
        moveFocus({"shift+Tab"});
        moveFocus({"shift+Tab"});
        EXPECT_EQ(describedInPlace(QApplication::focusWidget()), beforeAccount) << "Shift+Tab went elsewhere";
    }
}
