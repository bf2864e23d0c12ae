#pragma once

#include "Glimsora/Desktop/TestSupport/XDesktop.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"

#include <QTest>

#include <functional>
#include <optional>

namespace glimsora::testing {

// The real `glimsora` program's tray icon and window on the test's X desktop (with a tray at the
// top of the screen), as a user reaches them.

struct TrayPlaces {
    QRect icon;
    QRect window;
};

inline std::optional<XWindow> trayIcon() {
    return glimsoraWindowWhere([](const QRect& window) { return window.width() <= 64 && window.y() < 100; });
}

// Clicks the tray icon until the tray window opens. The icon is looked for again before each
// click: the tray may still move it into place after it first shows (or the app may not take
// clicks yet), as a user would see and click again.
inline std::optional<TrayPlaces> openTrayWindow() {
    std::optional<TrayPlaces> places;
    const bool opened = QTest::qWaitFor([&] {
        const auto icon = trayIcon();
        if (!icon) return false;
        clickAt(icon->onScreen.center());
        return QTest::qWaitFor([&] {
            const auto window =
                glimsoraWindowWhere([](const QRect& place) { return place.width() == MenuBarContentView::windowWidth; });
            if (window) places = TrayPlaces{icon->onScreen, window->onScreen};
            return places.has_value();
        }, 5000);
    }, 40000);
    return opened ? places : std::nullopt;
}

// Where a row of the tray window sits inside it: the same widget laid out here, with the app's
// fonts.
inline QPoint trayRowCentre(const std::function<MenuRow*(const MenuBarContentView&)>& row) {
    MenuBarContentView probe;
    probe.setAttribute(Qt::WA_DontShowOnScreen);
    probe.show();
    const MenuRow* chosen = row(probe);
    return chosen->mapTo(&probe, chosen->rect().center());
}

} // namespace glimsora::testing
