#pragma once

#include "Glimsora/Desktop/TestSupport/XDesktop.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryFile>
#include <QTest>

namespace glimsora::testing {

// Debian's dunst serving desktop notifications on the test's session bus (or the bus at
// `busAddress`) and X display, as a window manager's desktop has it, with dunstctl to count what
// it shows and to act as the user. It ends with the object.
class DunstServer {
public:
    explicit DunstServer(const QString& busAddress = {})
        : bus_(busAddress.isEmpty() ? QDBusConnection::sessionBus()
                                    : QDBusConnection::connectToBus(busAddress, QStringLiteral("dunst-") + busAddress)) {
        if (!busAddress.isEmpty()) environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    }
    // False when dunst does not take the bus name within a while.
    bool start() {
        // Each notification on its own, as most servers show them: by default dunst stacks
        // notifications of the same text into one.
        if (!config_.open()) return false;
        config_.write("[global]\nstack_duplicates = false\n");
        config_.flush();
        dunst_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        dunst_.setProcessEnvironment(environment_);
        dunst_.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config_.fileName()});
        return QTest::qWaitFor([this] { return !uniqueName().isEmpty(); }, 10000);
    }
    ~DunstServer() {
        dunst_.terminate();
        dunst_.waitForFinished(5000);
        if (bus_.name() != QDBusConnection::sessionBus().name()) QDBusConnection::disconnectFromBus(bus_.name());
    }

    // How many notifications are on the screen.
    int displayed() const { return tool(QStringLiteral("dunstctl"), {"count", "displayed"}).trimmed().toInt(); }
    // Chooses the default action of the topmost notification, as a click on it does.
    void invokeTopmost() const { tool(QStringLiteral("dunstctl"), {"action", "0"}); }
    // What it has taken off the screen, as dunstctl lists it (JSON).
    QString history() const { return tool(QStringLiteral("dunstctl"), {"history"}); }
    // Its unique name on the bus; empty while it has not taken the service's name.
    QString uniqueName() const {
        return bus_.interface()->serviceOwner(QStringLiteral("org.freedesktop.Notifications")).value();
    }
    // The unique name of the connection through which this object asks the bus (the last one the
    // bus gave out before dunst's, on a bus of the test's own).
    QString askingAs() const { return bus_.baseService(); }
    // The environment of its bus, for other programs that use it.
    const QProcessEnvironment& environment() const { return environment_; }

private:
    QString tool(const QString& program, const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.start(program, arguments);
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QDBusConnection bus_;
    QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
    QTemporaryFile config_;
    QProcess dunst_;
};

} // namespace glimsora::testing
