#pragma once

#include "Glimsora/Desktop/TestSupport/XDesktop.hpp"

#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

namespace glimsora::testing {

// Debian's dunst serving desktop notifications on the test's session bus and X display, as a
// window manager's desktop has it, with dunstctl to count what it shows and to act as the user.
// It ends with the object.
class DunstServer {
public:
    // False when dunst does not take the bus name within a while.
    bool start() {
        // Each notification on its own, as most servers show them: by default dunst stacks
        // notifications of the same text into one.
        if (!config_.open()) return false;
        config_.write("[global]\nstack_duplicates = false\n");
        config_.flush();
        dunst_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        dunst_.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config_.fileName()});
        return QTest::qWaitFor([] {
            return runTool("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                         "string:org.freedesktop.Notifications"})
                .contains("boolean true");
        }, 10000);
    }
    ~DunstServer() {
        dunst_.terminate();
        dunst_.waitForFinished(5000);
    }

    // How many notifications are on the screen.
    static int displayed() { return runTool("dunstctl", {"count", "displayed"}).trimmed().toInt(); }
    // Chooses the default action of the topmost notification, as a click on it does.
    static void invokeTopmost() { runTool("dunstctl", {"action", "0"}); }

private:
    QTemporaryFile config_;
    QProcess dunst_;
};

} // namespace glimsora::testing
