// Renders the tray icon on light and dark panels, every state of the tray window, the call coach, the Settings window, the account
// screen, the inspector's extra rows, the extension notices, the call-test card and the update
// window to PNG files, so that a person can look at them.
// Usage: glimsora-window-screenshots OUTPUT_FOLDER

#include "Glimsora/Desktop/Account/AccountView.hpp"
#include "Glimsora/Desktop/CallCoach/CallCoachView.hpp"
#include "Glimsora/Desktop/CallTest/CallTestCard.hpp"
#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"
#include "Glimsora/Desktop/Controls/Settling.hpp"
#include "Glimsora/Desktop/Notices/CameraSourceRow.hpp"
#include "Glimsora/Desktop/Notices/ExtensionNotice.hpp"
#include "Glimsora/Desktop/Settings/SettingsView.hpp"
#include "Glimsora/Desktop/Tray/TrayIcon.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"
#include "Glimsora/Desktop/Updates/UpdateWindow.hpp"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPushButton>

#include <cstdio>

using namespace glimsora;

namespace {

// Each section function builds a widget, feeds it hand-made states one after another and hands it
// to save, which waits for it to settle, renders it at twice its size over a flat backdrop and
// writes NAME.png into folder. folder is the only shared state: main sets it from the command line
// and creates the directory before any section runs, so every picture lands in the same place. The
// QApplication must exist before any widget is built, so main constructs it first. A picture that
// cannot be written and a widget that is still animating are each reported on stderr, and neither
// stops the run.
QString folder;

// Grabs `widget` over the paper colour (a transparent window shows what is beneath it).
void save(QWidget& widget, const QString& name, QColor backdrop = QColor(200, 200, 205)) {
    // Only a widget that was never explicitly resized gets its size from adjustSize, so the resize
    // calls in account and extensionNotices decide those pictures' sizes.
    if (!widget.testAttribute(Qt::WA_Resized)) widget.adjustSize();
    widget.show();
    // A false result only prints a warning, and the picture is still taken while the widget is
    // moving.
    if (!waitUntilSettled(widget)) std::fprintf(stderr, "%s: still animating\n", qPrintable(name));
    // The pixmap has twice the logical size and a device pixel ratio of 2, so a 324×100 widget
    // gives a sharp 648×200 PNG.
    QPixmap picture(widget.size() * 2);
    picture.setDevicePixelRatio(2);
    // The backdrop is filled before rendering because transparent parts of the widget keep
    // whatever is already in the pixmap.
    picture.fill(backdrop);
    // Passing only DrawChildren leaves out DrawWindowBackground, so the widget's own background is
    // not painted and the backdrop shows through.
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString path = QDir(folder).filePath(name + ".png");
    if (!picture.save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    // Hiding after each shot means the next call's show starts from a hidden widget, even when the
    // same widget is saved again in a new state.
    widget.hide();
}

// Only the two flags vary, so the states that use this entry differ from one another in the fields
// the table sets.
CallCoachState::App zoom(bool installed, bool running) {
    return {"Zoom", {"Open Zoom", "Open Settings \u2192 Video", "Set Camera to \u201cGlimsora\u201d"}, installed, running,
            false};
}

void coach() {
    const CallCoachState::App meet{"Google Meet",
                                   {"Open the test meeting we started", "In the preview, open \u2699 Settings \u2192 Video",
                                    "Set Camera to \u201cGlimsora\u201d \u2014 you\u2019ll see yourself"},
                                   true,
                                   true,
                                   true};
    // waited marks states that are captured only after the view's waitedLong reports true.
    const struct {
        const char* name;
        CallCoachState state;
        bool waited;
    } states[] = {
        {"coach-zoom-not-running", {zoom(true, false), false, std::nullopt, ExtensionHealth::active}, false},
        {"coach-zoom-running", {zoom(true, true), false, std::nullopt, ExtensionHealth::active}, false},
        {"coach-zoom-repair-help", {zoom(true, true), false, std::nullopt, ExtensionHealth::active}, true},
        {"coach-approval-help", {zoom(true, false), false, std::nullopt, ExtensionHealth::needsApproval}, false},
        {"coach-move-help", {zoom(true, false), false, std::nullopt, ExtensionHealth::notInApplications}, false},
        {"coach-teams-not-installed",
         {CallCoachState::App{"Microsoft Teams", {}, false, false, false}, false, std::nullopt, ExtensionHealth::active},
         false},
        {"coach-meet", {meet, false, std::nullopt, ExtensionHealth::active}, false},
        {"coach-meet-repair-help", {meet, false, std::nullopt, ExtensionHealth::active}, true},
        {"coach-meet-approval-help", {meet, false, std::nullopt, ExtensionHealth::needsApproval}, false},
        {"coach-meet-move-help", {meet, false, std::nullopt, ExtensionHealth::notInApplications}, false},
        {"coach-live", {zoom(true, true), true, QString("In use by Zoom"), ExtensionHealth::active}, false},
        {"coach-live-no-summary", {zoom(true, true), true, std::nullopt, ExtensionHealth::active}, false},
    };
    for (const auto& [name, state, waited] : states) {
        // A waited state gets a 1 ms duration and an unwaited one gets 600000 ms, ten minutes,
        // which cannot pass during the run. A fresh view is built for every state, so nothing
        // carries over between pictures.
        CallCoachView view(std::chrono::milliseconds(waited ? 1 : 600000));
        view.setState(state);
        if (waited) {
            // The view is shown before the loop, and processEvents runs until waitedLong turns
            // true; the loop has no timeout.
            view.show();
            while (!view.waitedLong()) QApplication::processEvents();
        }
        save(view, name);
    }
}

// The tray icon in each of its pictures, as a panel of each tone shows it at 22 pixels: GNOME's
// black top bar, Breeze Dark's and Breeze Light's panels.
void trayIconOnPanels() {
    // Every size below is in device pixels at scale 2: a 44 px icon and a 28 px gap.
    const int scale = 2;
    const int iconSize = 22 * scale;
    const int gap = 14 * scale;
    const std::pair<windowing::PanelTone, QColor> panels[] = {
        {windowing::PanelTone::dark, QColor(0, 0, 0)},
        {windowing::PanelTone::dark, QColor(32, 35, 38)},
        {windowing::PanelTone::light, QColor(239, 240, 241)},
    };
    const char* symbols[] = {"sparkles", "sparkles.slash", "video.fill", "exclamationmark.triangle"};
    const int rowHeight = iconSize + gap;
    // With four symbols and three panels the image is 4×(44+28)+28 = 316 wide and 3×72 = 216 high.
    // RGB32 has no alpha channel, which is why each row's band is filled before any icon is drawn
    // on it.
    QImage picture(int(std::size(symbols)) * (iconSize + gap) + gap, int(std::size(panels)) * rowHeight,
                   QImage::Format_RGB32);
    QPainter painter(&picture);
    // A single icon is reused. Its tone is set once per row, before that row's four states, so
    // each glyph is fetched after both its tone and its symbol are set.
    TrayIcon icon;
    for (std::size_t row = 0; row < std::size(panels); ++row) {
        const auto& [tone, colour] = panels[row];
        const int top = int(row) * rowHeight;
        painter.fillRect(0, top, picture.width(), rowHeight, colour);
        icon.setPanelTone(tone);
        for (std::size_t column = 0; column < std::size(symbols); ++column) {
            TrayState state;
            state.symbol = symbols[column];
            icon.setState(state);
            // The pixmap is requested at the full 44 px, so it is drawn one to one without
            // scaling.
            const QPixmap glyph = icon.systemTrayIcon().icon().pixmap(iconSize, iconSize);
            // Column c goes at x = 28 + c×72 and at y = top + 14, which leaves 14 px above and 14
            // px below the 44 px icon in its 72 px row.
            painter.drawPixmap(gap + int(column) * (iconSize + gap), top + gap / 2, glyph);
        }
    }
    // The painter is ended before the image is saved, so nothing is still painting on the image
    // while it is written.
    painter.end();
    const QString path = QDir(folder).filePath("tray-icon-on-panels.png");
    if (!picture.save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

// A failure that gives a command to copy: the approval without a password agent.
const QString terminalCommand = "pkexec /usr/sbin/modprobe v4l2loopback exclusive_caps=1 card_label=Glimsora";
// terminalCommand is defined earlier in the same file and is initialized first, so the command
// inside this text always matches the one passed separately in tray and settings.
const QString noPasswordAgent = "The approval dialog could not be opened: your desktop's password agent (the polkit "
                                "authentication agent) is not running. Load the camera's module from a terminal "
                                "instead, with \"" + terminalCommand + "\", then try again.";

void tray() {
    // One window and one state are reused, so each shot keeps every field set by the earlier steps
    // unless a step changes it back.
    MenuBarContentView window;
    TrayState state;
    state.filterEnabled = true;
    state.lookPreset = LookPresetId::polished;
    state.quality = QualityPresetId::balanced;
    state.loadState = LoadState::ready;
    window.setState(state);
    save(window, "tray-on");
    state.cameraActive = true;
    window.setState(state);
    save(window, "tray-active");
    // Camera activity, the filter and the look are all switched off together, so this shot shows
    // the off state with only the save error added.
    state.cameraActive = false;
    state.filterEnabled = false;
    state.lookPreset = LookPresetId::none;
    state.saveState = SaveState::error;
    window.setState(state);
    save(window, "tray-off-save-error");
    // The save error is cleared here so that the last shot shows the camera failure on its own.
    state.saveState = SaveState::idle;
    state.camera = CameraCondition::failed;
    state.cameraFailure = noPasswordAgent;
    state.cameraFailureCommand = terminalCommand;
    window.setState(state);
    save(window, "tray-camera-failed-with-command");
}

void settings() {
    SettingsView view;
    view.setState({AuthPhase::signedOut(), true, false, "Ready to install the Glimsora camera."});
    save(view, "settings-signed-out");
    view.setState({AuthPhase::signedIn(GlimsoraUser{"kqA0v9ZmY2hXr3uT1pL8wE5sN7c", std::string("ana.lima@example.com")}),
                   false, true,
                   "Glimsora is running from /home/ana/Downloads/glimsora \u2014 Glimsora needs it in ~/Applications "
                   "before the camera can install."});
    save(view, "settings-signed-in");
    view.setState({AuthPhase::signedIn(GlimsoraUser{"kqA0v9ZmY2hXr3uT1pL8wE5sN7cQd4fG6jH8kL0mN2pR4tV6xZ8", std::nullopt}),
                   true, true, "Glimsora camera extension is active."});
    save(view, "settings-signed-in-uid");
    // Only this state passes a fifth value, the command text, next to a failure message that
    // embeds the same command.
    view.setState({AuthPhase::signedOut(), true, false, "System extension request failed: " + noPasswordAgent,
                   terminalCommand});
    save(view, "settings-camera-failed-with-command");
}

void account() {
    AccountView screen;
    // The explicit size makes save skip adjustSize for every shot of this screen.
    screen.resize(1180, 640);
    screen.setState(AuthPhase::signedIn(GlimsoraUser{"uid-1", std::string("ana.lima@example.com")}), QString());
    save(screen, "account");
    screen.setState(AuthPhase::signedIn(GlimsoraUser{"uid-1", std::nullopt}),
                    "Settings are saved on this computer, but cloud sync needs attention.");
    save(screen, "account-no-email-message");
    // The click happens between two saves, so account-copied captures whatever the click leaves
    // behind on the same screen.
    screen.findChild<QPushButton*>("copySupportID")->click();
    save(screen, "account-copied");
    // This shot keeps the signed-in state and the click from the earlier steps.
    screen.setSignInLastsThisRunOnly(true);
    save(screen, "account-this-run-only");
}

void cameraRow() {
    CameraSourceRow row;
    // Only the width is fixed; save's adjustSize supplies the height for each state.
    row.setFixedWidth(300);
    row.setState({}, std::nullopt, false);
    save(row, "camera-row-none", QColor(239, 237, 230));
    // The selected id is the second entry's id.
    row.setState({{"v4l:/dev/video0", "Integrated Camera"}, {"v4l:/dev/video2", "Logitech BRIO"}},
                 std::string("v4l:/dev/video2"), false);
    save(row, "camera-row-cameras", QColor(239, 237, 230));
    row.setStandInCamera("Integrated Camera");
    save(row, "camera-row-stand-in", QColor(239, 237, 230));
}

// Each extension notice as the inspector shows it, at the inspector's width.
void extensionNotices() {
    const std::string notBuilt = "The kernel module v4l2loopback is not built for the running kernel (6.1.0-9-amd64): "
                                 "install the packages v4l2loopback-dkms and linux-headers-6.1.0-9-amd64 (the "
                                 "kernel's headers, which the module is built with), then try again.";
    const std::string anotherProgram = "Another virtual-camera program loaded the v4l2loopback module without the "
                                       "Glimsora camera. Quit that program, run \"sudo modprobe -r v4l2loopback\" in "
                                       "a terminal, then try again.";
    // Designated initializers leave every field that is not named at its default, so each entry
    // differs from the defaults only in the fields it lists.
    const std::tuple<const char*, CameraState, ExtensionNoticeContext> states[] = {
        {"notice-needs-approval", {.health = ExtensionHealth::needsApproval}, {}},
        {"notice-needs-approval-administrator", {.health = ExtensionHealth::needsApproval}, {.ownPassword = false}},
        {"notice-waiting-for-approval", {.health = ExtensionHealth::needsApproval, .approvalDialogOpen = true}, {}},
        {"notice-approval-canceled",
         {.health = ExtensionHealth::failed, .obstacle = InstallObstacle::approvalCanceled},
         {}},
        {"notice-needs-reboot", {.health = ExtensionHealth::needsReboot}, {}},
        {"notice-failed", {.health = ExtensionHealth::failed, .failure = notBuilt}, {}},
        {"notice-folder-name-not-utf8",
         {.health = ExtensionHealth::failed, .obstacle = InstallObstacle::folderNameNotUTF8},
         {}},
        {"notice-module-of-another-program",
         {.health = ExtensionHealth::failed,
          .obstacle = InstallObstacle::moduleOfAnotherProgram,
          .failure = anotherProgram},
         {}},
        {"notice-not-installed", {.health = ExtensionHealth::notInstalled}, {}},
        {"notice-not-in-applications", {.health = ExtensionHealth::notInApplications}, {}},
        {"notice-move-failed", {.health = ExtensionHealth::notInApplications}, {.moveFailed = true}},
        {"notice-applications-runs-no-programs",
         {.health = ExtensionHealth::notInApplications, .obstacle = InstallObstacle::applicationsRunsNoPrograms},
         {.moveFailed = true}},
    };
    for (const auto& [name, camera, context] : states) {
        const auto notice = extensionNotice(camera, context);
        // A no-op callable is passed only when the notice has an action title; otherwise the
        // banner gets an empty std::function.
        const std::function<void()> action = notice->actionTitle ? [] {} : std::function<void()>();
        NoticeBanner banner(notice->icon, notice->tint, notice->title, notice->detail, notice->actionTitle, action);
        // The height comes from heightForWidth(324), so a long detail text such as notBuilt gets
        // as many lines as it needs. The explicit resize also makes save skip adjustSize.
        banner.resize(324, banner.heightForWidth(324));
        save(banner, name, QColor(239, 237, 230));
    }
}

void callTestCard() {
    const struct {
        const char* name;
        std::optional<CallTestApp> test;
        bool live;
        int width;
    } states[] = {
        {"call-test-picker", std::nullopt, false, 640},
        {"call-test-picker-narrow", std::nullopt, false, 580},
        {"call-test-waiting-teams", CallTestApp::teams, false, 640},
        {"call-test-live", CallTestApp::zoom, true, 640},
    };
    for (const auto& state : states) {
        // A new card is built for each state, so the narrow 580 px picture starts from the same
        // blank card as the 640 px ones.
        CallTestCard card;
        card.setFixedWidth(state.width);
        card.setState(state.test, state.live);
        save(card, state.name, QColor(239, 237, 230));
    }
}

void updates() {
    using Outcome = UpdateCheckResult::Outcome;
    const UpdateFeedEntry release{"1.5.0", *foundation::URL::parse("https://glimsora.app/download"),
                                  "Sharper eyes in low light.\nThe tray icon follows the panel's theme.\n"
                                  "Fixes a preview that stayed frozen after the camera was unplugged."};
    const struct {
        const char* name;
        UpdateCheckResult result;
    } states[] = {
        {"update-available",
         {Outcome::updateAvailable, UpdateCheckKind::userInitiated, release, "Glimsora 1.5.0 is available",
          "You have version 0.1.0."}},
        {"update-up-to-date",
         {Outcome::upToDate, UpdateCheckKind::userInitiated, std::nullopt, "Glimsora is up to date",
          "Version 0.1.0 is the newest version."}},
        {"update-failed",
         {Outcome::failed, UpdateCheckKind::userInitiated, std::nullopt, "Couldn't check for updates",
          "The server could not be found. Check your internet connection and try again."}},
    };
    for (const auto& [name, result] : states) {
        // A fresh window for each result keeps a release entry from one state out of the states
        // that pass std::nullopt.
        UpdateWindow window;
        window.setResult(result);
        save(window, name);
    }
}

} // namespace

int main(int argc, char** argv) {
    // QApplication takes argc by reference and removes the options Qt recognizes, so the check
    // below counts only what is left.
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        // A wrong argument count exits with 2 before any picture is made.
        return 2;
    }
    // fromLocal8Bit decodes the argument with the locale's encoding, so a folder name that is not
    // ASCII keeps its characters.
    folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates missing parent folders. Its result is not checked, so a folder that
    // cannot be made shows up later as "could not write" messages.
    QDir().mkpath(folder);
    // The sections share nothing but folder, so this order only sets the order in which the files
    // are written.
    coach();
    trayIconOnPanels();
    tray();
    settings();
    account();
    cameraRow();
    extensionNotices();
    callTestCard();
    updates();
    return 0;
}
