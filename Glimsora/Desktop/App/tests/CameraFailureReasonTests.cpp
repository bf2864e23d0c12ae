// Under openbox, why the camera failed reads the same in every window that tells it, the tray
// window too, and can be copied from each: without a password agent the reason holds the command
// that loads the camera's module from a terminal.
#include "Glimsora/AppCore/Devices/CameraUnitConfiguration.hpp"
#include "Glimsora/Desktop/App/tests/BindingOnOpenboxFixture.hpp"
#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"
#include "Glimsora/Desktop/Controls/Settling.hpp"
#include "Glimsora/Desktop/Main/DesktopWorkspaceParts.hpp"
#include "Glimsora/Desktop/Main/GlimsoraAppDelegate.hpp"
#include "Glimsora/Desktop/Notices/ExtensionNoticeView.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/TestSupport/KeyboardStops.hpp"
#include "Glimsora/Desktop/TestSupport/XDesktop.hpp"
#include "Glimsora/Desktop/Theme/FocusRing.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"
#include "Glimsora/Desktop/Tray/TrayController.hpp"
#include "Platform/SystemExtensions/SystemPartApproval.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QStyleHints>

#include <algorithm>
#include <functional>
#include <vector>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// What a desktop without a polkit agent leaves the user to type.
const QString terminalCommand = "pkexec /usr/sbin/modprobe v4l2loopback exclusive_caps=1 card_label=Glimsora";

// How the approval that pkexec ran ended, as the system reports it to the waiting activation.
sysext::RequestError approvalEnding(int pkexecStatus, const std::string& pkexecSays) {
    return *sysext::approvalFailure({pkexecStatus, pkexecSays, std::nullopt}, cameraSystemPart(), "/usr/sbin/modprobe");
}

const sysext::RequestError withoutPasswordAgent =
    approvalEnding(127, "Error executing command as another user: No authentication agent found.\n");

// Drags the pointer over all of `label`'s text, from on its first letter to past its last, as a
// user selects it, then copies it with Ctrl+C.
void selectAndCopy(const QLabel& label) {
    const QRect text = label.contentsRect();
    const QPoint from = label.mapToGlobal(text.topLeft() + QPoint(2, label.fontMetrics().height() / 2));
    const QPoint to = label.mapToGlobal(text.bottomRight() - QPoint(1, 2));
    runTool("xdotool",
            {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1", "sleep", "0.1",
             "mousemove", QString::number((from.x() + to.x()) / 2), QString::number((from.y() + to.y()) / 2), "sleep",
             "0.1", "mousemove", QString::number(to.x()), QString::number(to.y()), "sleep", "0.1", "mouseup", "1"});
    QApplication::processEvents();
    runTool("xdotool", {"key", "ctrl+c"});
}

// Hides `window` and waits until the application has taken in that it lost the focus with it. Qt
// closes every pop-up when the application stops being active, and on X11 that news comes a
// moment after the window went: the tray window opened next would close at once.
bool hideAndLetTheFocusGo(QWidget& window) {
    window.hide();
    return runEventsUntil([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; });
}

// Whether all of `widget` shows in its window: within the window and not cut by a parent.
bool wholeInItsWindow(const QWidget& widget) {
    const QWidget* window = widget.window();
    return widget.isVisible() && shownPart(&widget, window) == QRect(widget.mapTo(window, QPoint()), widget.size());
}

// The names of the controls that `window` shows: its buttons' texts, the tray window's rows' and
// the notice's action word.
QStringList controlNames(const QWidget& window) {
    QStringList names;
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisible()) continue;
        if (const auto* row = qobject_cast<const MenuRow*>(button)) names << row->title();
        if (const auto* banner = qobject_cast<const NoticeBanner*>(button); banner && banner->actionLabel()) {
            names << banner->actionLabel()->text();
        }
        if (!button->text().isEmpty()) names << button->text();
    }
    return names;
}

// The windows that tell why the camera failed, each opened as the user opens it.
struct WindowsThatTellIt {
    WindowsThatTellIt(GlimsoraAppModel& model, SystemExtensionManager& manager)
        : app(model, manager, desktopWorkspaceParts(), {}), tray(model, manager, [] {}), settings(model, manager) {}

    struct Place {
        const char* name;
        // Opens the window and gives the text that holds the command.
        std::function<QLabel*()> open;
    };

    std::vector<Place> places() {
        return {
            {"Settings",
             [this] {
                 settings.present();
                 // The status line is at the form's foot, which the user scrolls to.
                 auto* status = settings.findChild<QLabel*>("extensionStatus");
                 waitUntilSettled(settings);
                 settings.findChild<QScrollArea*>()->ensureWidgetVisible(status);
                 return status;
             }},
            {"the tray window",
             [this] {
                 tray.icon().openWindow();
                 return tray.icon().content().findChild<QLabel*>("cameraFailure");
             }},
            {"the main window's notice",
             [this]() -> QLabel* {
                 app.showMainWindow();
                 NoticeBanner* banner = nullptr;
                 runEventsUntil([&] {
                     banner = app.mainWindow()->findChild<NoticeBanner*>();
                     return banner && banner->isVisible();
                 });
                 return banner ? banner->detailLabel() : nullptr;
             }},
        };
    }

    GlimsoraAppDelegate app;
    TrayController tray;
    SettingsWindow settings;
};

} // namespace

class CameraFailureReasonFaults : public BindingOnOpenboxFixture {
protected:
    void SetUp() override {
        BindingOnOpenboxFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        signedInModel().attach(extensionManager());
    }

    // The user's Install or repair opens the password dialog, and the approval ends with `error`.
    void failApproval(const sysext::RequestError& error) {
        SystemExtensionManager& manager = *manager_;
        manager.install();
        answer(requests_->requests.size() - 1,
               [](auto& d, const sysext::Request& r) { d.requestNeedsUserApproval(r); });
        ASSERT_TRUE(runEventsUntil([&] { return manager.cameraState().approvalDialogOpen; }));
        answer(requests_->requests.size() - 1,
               [&error](auto& d, const sysext::Request& r) { d.requestDidFail(r, error); });
        ASSERT_TRUE(runEventsUntil([&] {
            return model().cameraState() == manager.cameraState() &&
                   manager.cameraState().condition() == CameraCondition::failed;
        }));
    }
};

TEST_F(CameraFailureReasonFaults, TheTrayWindowSaysWhyTheCameraFailedInTheNoticesWords) {
    GlimsoraAppModel& model = this->model();
    SystemExtensionManager& manager = *manager_;
    TrayController tray(model, manager, [] {});
    // The main window's notice, whose words the tray window repeats, off screen: a window that
    // comes up closes the tray window, as it does on any desktop.
    QWidget offScreen;
    ExtensionNoticeView notice(model, &offScreen);
    MenuBarContentView& content = tray.icon().content();
    QWidget& window = tray.icon().popup();
    const struct {
        const char* name;
        sysext::RequestError error;
        // The window was open all along, as when the repair was started from it.
        bool openWhileItFails;
    } failures[] = {
        {"no password agent", withoutPasswordAgent, true},
        {"a password not accepted",
         approvalEnding(127, "Error executing command as another user: Not authorized\n\nThis incident has been "
                             "reported.\n"),
         false},
        {"the system refused", {sysext::errorDomain, 1, "The request was refused."}, false},
    };
    for (const auto& [name, error, openWhileItFails] : failures) {
        SCOPED_TRACE(name);
        if (openWhileItFails) tray.icon().openWindow();
        ASSERT_NO_FATAL_FAILURE(failApproval(error));
        if (!openWhileItFails) tray.icon().openWindow();
        // Until the window manager has made it the active window, the news of the last window's
        // closing may still come, and it closes this one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const auto* banner = notice.findChild<NoticeBanner*>();
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(content.statusWord(), "No camera");
        const auto* reason = content.findChild<QLabel*>("cameraFailure");
        ASSERT_NE(reason, nullptr) << "the tray window tells no reason";
        ASSERT_TRUE(runEventsUntil([&] { return reason->isVisible(); })) << "the tray window tells no reason";
        EXPECT_EQ(reason->text().toStdString(), banner->detailLabel()->text().toStdString());
        EXPECT_TRUE(wholeInItsWindow(*reason)) << "the reason is cut off";
        EXPECT_EQ(reason->height(), reason->heightForWidth(reason->width())) << "the reason is cut off or stretched";
        // The screen has room for all of the window: nothing below the reason scrolls away.
        EXPECT_TRUE(wholeInItsWindow(*content.actionRows().back())) << "the window is too short for its rows";
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(window.geometry())) << "the tray window runs off the screen";
        ASSERT_TRUE(hideAndLetTheFocusGo(window));
    }

    // Repaired, the camera has nothing left to explain.
    manager.install();
    answer(requests_->requests.size() - 1,
           [](auto& d, const sysext::Request& r) { d.requestDidFinish(r, sysext::resultCompleted); });
    ASSERT_TRUE(runEventsUntil([&] { return model.cameraState().condition() == CameraCondition::on; }));
    tray.icon().openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    waitUntilSettled(window);
    ASSERT_TRUE(window.isVisible()) << "the tray window closed as it opened";
    const auto* reason = content.findChild<QLabel*>("cameraFailure");
    EXPECT_TRUE(reason == nullptr || reason->isHidden()) << "a reason stayed after the repair";
}

// A reason that tells the user to choose a control names one of the window that shows it: each
// window has its own control that tries the install again.
TEST_F(CameraFailureReasonFaults, AReasonNamesOnlyControlsOfTheWindowThatShowsIt) {
    WindowsThatTellIt windows(model(), *manager_);
    const struct {
        const char* name;
        sysext::RequestError error;
    } failures[] = {
        {"no password agent", withoutPasswordAgent},
        {"a password not accepted",
         approvalEnding(127, "Error executing command as another user: Not authorized\n\nThis incident has been "
                             "reported.\n")},
        {"a module not built for the kernel",
         approvalEnding(1, "modprobe: FATAL: Module v4l2loopback not found in directory /lib/modules/6.1.0-9-amd64\n")},
        {"another program's module",
         sysext::RequestError::make(sysext::ErrorCode::systemPartNotServing, cameraSystemPart().notServingAdvice,
                                    cameraSystemPart().notServingCommand)},
    };
    for (const auto& [failure, error] : failures) {
        SCOPED_TRACE(failure);
        ASSERT_NO_FATAL_FAILURE(failApproval(error));
        // What each window says and which controls it has; any of them could be named.
        std::vector<std::pair<QString, QStringList>> told;
        QStringList everyControl;
        for (const auto& [name, open] : windows.places()) {
            QLabel* text = open();
            ASSERT_NE(text, nullptr) << name;
            QWidget& window = *text->window();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << name;
            ASSERT_TRUE(waitUntilSettled(window)) << name;
            told.emplace_back(text->text(), controlNames(window));
            everyControl << told.back().second;
            ASSERT_TRUE(hideAndLetTheFocusGo(window)) << name;
        }
        everyControl.removeDuplicates();
        for (std::size_t place = 0; place < told.size(); ++place) {
            const auto& [text, own] = told[place];
            for (const QString& control : everyControl) {
                const bool owns =
                    std::any_of(own.begin(), own.end(), [&](const QString& ours) { return ours.contains(control); });
                EXPECT_TRUE(owns || !text.contains(control))
                    << windows.places()[place].name << " names \"" << control.toStdString()
                    << "\", which it does not have: " << text.toStdString();
            }
        }
    }
}

// Every copy counts: the drags after the first start on the text that the one before selected.
TEST_F(CameraFailureReasonFaults, TheCommandForADesktopWithoutAPasswordAgentCanBeSelectedAndCopiedAgainAndAgain) {
    ASSERT_NO_FATAL_FAILURE(failApproval(withoutPasswordAgent));
    WindowsThatTellIt windows(model(), *manager_);
    for (const auto& [name, open] : windows.places()) {
        SCOPED_TRACE(name);
        QLabel* text = open();
        ASSERT_NE(text, nullptr);
        QWidget& window = *text->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitUntilSettled(window));
        ASSERT_TRUE(text->text().contains(terminalCommand)) << text->text().toStdString();
        ASSERT_TRUE(wholeInItsWindow(*text));
        for (int copy = 1; copy <= 3; ++copy) {
            SCOPED_TRACE("copy " + std::to_string(copy));
            QGuiApplication::clipboard()->clear();
            ASSERT_TRUE(runEventsUntil([] { return QGuiApplication::clipboard()->text().isEmpty(); }));
            selectAndCopy(*text);
            EXPECT_TRUE(runEventsUntil([] { return QGuiApplication::clipboard()->text().contains(terminalCommand); }))
                << "copied \"" << QGuiApplication::clipboard()->text().toStdString() << "\", selected \""
                << text->selectedText().toStdString() << "\"";
        }
        ASSERT_TRUE(hideAndLetTheFocusGo(window));
    }
}

// The notice stays one button: a click on its explanation, which selects nothing, tries again;
// a double-click there selects a word and tries nothing.
TEST_F(CameraFailureReasonFaults, AClickOnTheNoticesExplanationTriesAgainAndADoubleClickSelectsAWord) {
    ASSERT_NO_FATAL_FAILURE(failApproval(withoutPasswordAgent));
    GlimsoraAppDelegate app(model(), *manager_, desktopWorkspaceParts(), {});
    app.showMainWindow();
    NoticeBanner* banner = nullptr;
    ASSERT_TRUE(runEventsUntil([&] {
        banner = app.mainWindow()->findChild<NoticeBanner*>();
        return banner && banner->isVisible();
    }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.mainWindow()));
    ASSERT_TRUE(waitUntilSettled(*app.mainWindow()));
    const std::size_t asked = requests_->requests.size();
    const QLabel& explanation = *banner->detailLabel();

    // On "The", the first word.
    const QPoint firstWord = explanation.mapToGlobal(QPoint(8, explanation.fontMetrics().height() / 2));
    runTool("xdotool", {"mousemove", QString::number(firstWord.x()), QString::number(firstWord.y()), "click",
                        "--repeat", "2", "--delay", "80", "1"});
    EXPECT_TRUE(runEventsUntil([&] { return explanation.selectedText() == "The"; }))
        << "selected: " << explanation.selectedText().toStdString();
    // A click alone tries again once the double-click interval has passed without a second one.
    runEventsFor(std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 500));
    EXPECT_EQ(requests_->requests.size(), asked) << "the double-click tried again";

    clickAt(explanation.mapToGlobal(explanation.rect().center()));
    EXPECT_TRUE(runEventsUntil([&] { return requests_->requests.size() > asked; }))
        << "the click on the notice did not try again";
}

// Tab reaches a control that copies the command, and Space copies it, the command alone.
TEST_F(CameraFailureReasonFaults, TheCommandForADesktopWithoutAPasswordAgentCanBeCopiedByKeyboard) {
    ASSERT_NO_FATAL_FAILURE(failApproval(withoutPasswordAgent));
    WindowsThatTellIt windows(model(), *manager_);
    for (const auto& [name, open] : windows.places()) {
        SCOPED_TRACE(name);
        QLabel* text = open();
        ASSERT_NE(text, nullptr);
        QWidget& window = *text->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() && text->isActiveWindow(); }));
        ASSERT_TRUE(waitUntilSettled(window));
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(runEventsUntil([] { return QGuiApplication::clipboard()->text().isEmpty(); }));

        // Round the window's stops of the Tab key, from wherever the keyboard is.
        QWidget* copy = nullptr;
        std::vector<QWidget*> visited;
        for (int presses = 0; presses < 80 && !copy; ++presses) {
            QWidget* from = QApplication::focusWidget();
            runTool("xdotool", {"key", "Tab"});
            runEventsUntil([&] { return QApplication::focusWidget() != from; });
            QWidget* stop = QApplication::focusWidget();
            if (!stop || std::find(visited.begin(), visited.end(), stop) != visited.end()) break;
            visited.push_back(stop);
            if (describeStop(stop).contains("Copy command")) copy = stop;
        }
        ASSERT_NE(copy, nullptr) << "none of the " << visited.size() << " stops of the Tab key copies the command";
        EXPECT_TRUE(wholeInItsWindow(*copy));
        EXPECT_TRUE(showsFocusRing(*copy)) << "the keyboard's focus on it does not show";

        runTool("xdotool", {"key", "space"});
        EXPECT_TRUE(runEventsUntil([] { return QGuiApplication::clipboard()->text() == terminalCommand; }))
            << "copied \"" << QGuiApplication::clipboard()->text().toStdString() << "\"";
        ASSERT_TRUE(hideAndLetTheFocusGo(window));
    }
}
