/*
 * Tests the rules behind the tray: trayStatus turns a TrayState into a status word and a dot
 * colour, traySymbol picks the icon's symbol, and trayWindowPosition places the tray's window
 * beside the icon within the screen's free area. Each test feeds a table of cases through one rule
 * at a time and names the case in any failure.
 */
#include "Glimsora/Desktop/Tray/TrayIcon.hpp"
#include "Glimsora/Desktop/Tray/TrayState.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <gtest/gtest.h>

namespace glimsora {
namespace {

// One row of the first table: the state's four inputs, and the word and dot they should give.
struct StatusCase {
    bool active;
    bool filterOn;
    SaveState save;
    LoadState load;
    const char* word;
    QColor dot;
};

// The word and the dot are decided apart: a save or load error turns the dot orange while the word
// still reads On or Off, a camera in use shows Active on the live dot over either error, and
// loading shows as a word on a faint dot.
TEST(TrayStatus, WordAndDotFollowTheirOwnOrder) {
    const StatusCase cases[] = {
        {true, true, SaveState::error, LoadState::ready, "Active", BrandTheme::live()},
        {true, false, SaveState::idle, LoadState::error, "Active", BrandTheme::live()},
        {false, true, SaveState::error, LoadState::ready, "On", BrandTheme::orange()},
        {false, true, SaveState::saved, LoadState::ready, "On", BrandTheme::faint()},
        {false, false, SaveState::idle, LoadState::error, "Off", BrandTheme::orange()},
        {false, false, SaveState::dirty, LoadState::loading, "Loading", BrandTheme::faint()},
    };
    for (const auto& expected : cases) {
        TrayState state;
        state.cameraActive = expected.active;
        state.filterEnabled = expected.filterOn;
        state.saveState = expected.save;
        state.loadState = expected.load;
        const TrayStatus status = trayStatus(state);
        EXPECT_EQ(status.word, expected.word);
        EXPECT_EQ(status.dot, expected.dot) << expected.word;
    }
}

// A camera that video apps cannot list says so before the settings' word; in use, it is plainly
// fine.
TEST(CameraApprovalTrayStatus, ACameraAppsCannotListComesFirst) {
    struct Case {
        CameraCondition camera;
        bool active;
        LoadState load;
        const char* word;
        QColor dot;
        const char* symbol;
    };
    const QColor orange = BrandTheme::orange();
    const Case cases[] = {
        {CameraCondition::needsApproval, false, LoadState::ready, "Approve camera", orange, "shield.lefthalf.filled"},
        {CameraCondition::needsApproval, false, LoadState::loading, "Approve camera", orange, "shield.lefthalf.filled"},
        {CameraCondition::approvalCanceled, false, LoadState::ready, "Approve camera", orange, "shield.lefthalf.filled"},
        {CameraCondition::waitingForApproval, false, LoadState::ready, "Approving\u2026", orange,
         "shield.lefthalf.filled"},
        {CameraCondition::failed, false, LoadState::ready, "No camera", orange, "exclamationmark.triangle"},
        {CameraCondition::notInstalled, false, LoadState::ready, "Not installed", orange, "video.slash"},
        {CameraCondition::notInApplications, false, LoadState::ready, "Not installed", orange, "video.slash"},
        {CameraCondition::failed, true, LoadState::ready, "Active", BrandTheme::live(), "sparkles"},
        {CameraCondition::checking, false, LoadState::ready, "On", BrandTheme::faint(), "sparkles"},
        {CameraCondition::installing, false, LoadState::ready, "On", BrandTheme::faint(), "sparkles"},
        {CameraCondition::on, false, LoadState::ready, "On", BrandTheme::faint(), "sparkles"},
    };
    for (const auto& c : cases) {
        TrayState state;
        state.camera = c.camera;
        state.cameraActive = c.active;
        // The filter stays on, so the settings alone would say On; each case shows whether the
        // camera's condition takes the word's place, and a camera in use still reads Active even
        // when it failed.
        state.filterEnabled = true;
        state.loadState = c.load;
        EXPECT_EQ(trayStatus(state).word, c.word);
        EXPECT_EQ(trayStatus(state).dot, c.dot) << c.word;
        EXPECT_EQ(traySymbol(state), c.symbol) << c.word;
    }
}

TEST(TrayWindowPosition, OpensBesideTheIconOrAtTheTopRight) {
    const QRect available(0, 28, 1920, 1052);
    const QSize window(272, 500);
    struct Case {
        QRect icon;
        QPoint expected;
    };
    // Traced for the top panel: the icon's centre x is 1809, and 1809 - 136 = 1673 would overrun
    // 1920, so the window stops at 1920 - 272 = 1648. For the bottom panel, 546 + 500 leaves 4
    // pixels above the icon's top at 1050, the same gap as 64 below the second icon's lower edge
    // at 60.
    const Case cases[] = {
        // A top panel: below the icon, centred on it.
        {QRect(1800, 4, 20, 20), QPoint(1648, 28)},
        // Below the panel when the panel leaves room: the icon's bottom plus the gap.
        {QRect(1000, 40, 20, 20), QPoint(873, 64)},
        // A bottom panel: above the icon.
        {QRect(900, 1050, 24, 24), QPoint(775, 546)},
        // An icon at the left edge keeps the window on the screen.
        {QRect(2, 1050, 24, 24), QPoint(0, 546)},
        // A tray that tells nothing: near the top right.
        {QRect(), QPoint(1920 - 272 - 8, 28 + 8)},
    };
    for (const auto& [icon, expected] : cases) {
        EXPECT_EQ(trayWindowPosition(icon, available, window), expected) << icon.x() << "," << icon.y();
    }
}

} // namespace
} // namespace glimsora
