#pragma once

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace glimsora::testing {

// For the tests that run the whole `glimsora` program on the test's X server: its windows as the
// server sees them (xwininfo), and clicks and keys as a user gives them (xdotool).

// Runs a tool to its end and gives what it printed.
inline QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct XWindow {
    QString id;
    QRect onScreen;
};

// The windows of `glimsora` whose title is `title` (for a window other than the main one, the
// title and " — Glimsora"), with the places on the screen of their contents.
inline std::vector<XWindow> glimsoraWindows(const QString& title = QStringLiteral("Glimsora")) {
    const QRegularExpression line(
        R"re((0x[0-9a-f]+) ")re" + QRegularExpression::escape(title) +
        R"re((?: — Glimsora)?": \("glimsora" "glimsora"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
    std::vector<XWindow> windows;
    for (const QString& entry : runTool("xwininfo", {"-root", "-tree"}).split('\n')) {
        const auto match = line.match(entry);
        if (match.hasMatch()) {
            windows.push_back({match.captured(1), QRect(match.captured(4).toInt(), match.captured(5).toInt(),
                                                        match.captured(2).toInt(), match.captured(3).toInt())});
        }
    }
    return windows;
}

// The first window of `glimsora` with `title` whose place `wanted` accepts.
inline std::optional<XWindow> glimsoraWindowWhere(const std::function<bool(const QRect&)>& wanted,
                                                  const QString& title = QStringLiteral("Glimsora")) {
    for (const XWindow& window : glimsoraWindows(title)) {
        if (wanted(window.onScreen)) return window;
    }
    return std::nullopt;
}

inline void clickAt(const QPoint& point) {
    runTool("xdotool", {"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
}

// Brings `window` forward, above the others, with the keyboard's focus.
inline void activate(const XWindow& window) {
    runTool("xdotool", {"windowactivate", "--sync", window.id});
}

// Brings `window` forward and gives it the keys, as xdotool names them ("ctrl+comma").
inline void pressKeys(const XWindow& window, const QStringList& keys) {
    activate(window);
    runTool("xdotool", QStringList{"key"} + keys);
}

} // namespace glimsora::testing
