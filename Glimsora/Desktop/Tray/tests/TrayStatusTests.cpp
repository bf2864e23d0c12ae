#include "Glimsora/Desktop/Tray/TrayIcon.hpp"
#include "Glimsora/Desktop/Tray/TrayState.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <gtest/gtest.h>

namespace glimsora {
namespace {

struct StatusCase {
    bool active;
    bool filterOn;
    SaveState save;
    LoadState load;
    const char* word;
    QColor dot;
};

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

// A camera that video apps cannot see says so before the settings' word; in use, it is plainly fine.
TEST(CameraApprovalTrayStatus, ACameraAppsCannotSeeComesFirst) {
    struct Case {
        ExtensionHealth health;
        bool active;
        LoadState load;
        const char* word;
        QColor dot;
        const char* symbol;
    };
    const Case cases[] = {
        {ExtensionHealth::needsApproval, false, LoadState::ready, "Approve camera", BrandTheme::orange(),
         "shield.lefthalf.filled"},
        {ExtensionHealth::needsApproval, false, LoadState::loading, "Approve camera", BrandTheme::orange(),
         "shield.lefthalf.filled"},
        {ExtensionHealth::failed, false, LoadState::ready, "No camera", BrandTheme::orange(),
         "exclamationmark.triangle"},
        {ExtensionHealth::failed, true, LoadState::ready, "Active", BrandTheme::live(), "sparkles"},
        {ExtensionHealth::checking, false, LoadState::ready, "On", BrandTheme::faint(), "sparkles"},
        {ExtensionHealth::active, false, LoadState::ready, "On", BrandTheme::faint(), "sparkles"},
    };
    for (const auto& c : cases) {
        TrayState state;
        state.cameraHealth = c.health;
        state.cameraActive = c.active;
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
