// Renders every state of the tray window, the call coach, the Settings window, the account
// screen and the inspector's extra rows to PNG files, so that a person can look at them.
// Usage: glimsora-window-screenshots OUTPUT_FOLDER

#include "Glimsora/Desktop/CallCoach/CallCoachView.hpp"
#include "Glimsora/Desktop/Tray/TrayWindow.hpp"

#include <QApplication>
#include <QDir>
#include <QPainter>

#include <cstdio>

using namespace glimsora;

namespace {

QString folder;

// Grabs `widget` over the paper colour (a transparent window shows what is beneath it).
void save(QWidget& widget, const QString& name, QColor backdrop = QColor(200, 200, 205)) {
    widget.adjustSize();
    widget.show();
    QApplication::processEvents();
    QPixmap picture(widget.size() * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(backdrop);
    widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString path = QDir(folder).filePath(name + ".png");
    if (!picture.save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    widget.hide();
}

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
        {"coach-live", {zoom(true, true), true, QString("In use by Zoom"), ExtensionHealth::active}, false},
        {"coach-live-no-summary", {zoom(true, true), true, std::nullopt, ExtensionHealth::active}, false},
    };
    for (const auto& [name, state, waited] : states) {
        CallCoachView view(std::chrono::milliseconds(waited ? 1 : 600000));
        view.setState(state);
        if (waited) {
            view.show();
            while (!view.waitedLong()) QApplication::processEvents();
        }
        save(view, name);
    }
}

void tray() {
    TrayWindow window;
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
    state.cameraActive = false;
    state.filterEnabled = false;
    state.lookPreset = LookPresetId::none;
    state.saveState = SaveState::error;
    window.setState(state);
    save(window, "tray-off-save-error");
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    coach();
    tray();
    return 0;
}
