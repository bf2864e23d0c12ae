#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace glimsora::testing {

// A desktop notification server on the session bus, as the desktops' own serve it
// (org.freedesktop.Notifications at /org/freedesktop/Notifications): it keeps every notification it
// is asked to show and every close, and reports the choice of an action as a server does when the
// user clicks its button. It answers on a bus connection of its own, so that the application it
// serves (this process or another) reaches it through the bus daemon; moved to a thread of its
// own, it answers while the application's thread is held, as a server process does.
class NotificationServer : public QDBusVirtualObject {
public:
    struct Notification {
        QString applicationName;
        uint replacesId;
        QString icon;
        QString title;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
    };

    // Serves with `capabilities` ("actions" for a server that shows action buttons); false when the
    // bus has no session or the name is taken.
    bool start(const QStringList& capabilities) {
        capabilities_ = capabilities;
        return bus_.isConnected() && bus_.registerVirtualObject(path(), this) &&
               bus_.registerService(interfaceName());
    }
    ~NotificationServer() override {
        bus_.unregisterService(interfaceName());
        bus_.unregisterObject(path());
        QDBusConnection::disconnectFromBus(bus_.name());
    }

    const std::vector<Notification>& notifications() const { return notifications_; }
    const std::vector<uint>& closed() const { return closed_; }
    // Its unique name on the bus.
    QString uniqueName() const { return bus_.baseService(); }

    // Leaves every Notify unanswered until answerHeld(), as a busy server does.
    void holdNotifyAnswers() { holding_ = true; }
    void answerHeld() {
        holding_ = false;
        for (const QDBusMessage& answer : held_) bus_.send(answer);
        held_.clear();
    }

    // The user chose the action `key` of notification `id`.
    void invokeAction(uint id, const QString& key) {
        QDBusMessage invoked = QDBusMessage::createSignal(path(), interfaceName(), QStringLiteral("ActionInvoked"));
        invoked << id << key;
        bus_.send(invoked);
    }
    // The user closed notification `id`.
    void dismiss(uint id) {
        QDBusMessage gone = QDBusMessage::createSignal(path(), interfaceName(), QStringLiteral("NotificationClosed"));
        gone << id << uint{2}; // dismissed by the user
        bus_.send(gone);
    }

    QString introspect(const QString&) const override {
        return QStringLiteral(
            R"(<interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface>)");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList arguments = message.arguments();
        const QString method = message.member();
        if (method == "GetCapabilities") {
            return connection.send(message.createReply(QVariant(capabilities_)));
        }
        if (method == "GetServerInformation") {
            return connection.send(message.createReply(
                QVariantList{QStringLiteral("test server"), QStringLiteral("glimsora"), QStringLiteral("1"),
                             QStringLiteral("1.2")}));
        }
        if (method == "Notify" && arguments.size() == 8) {
            Notification shown{arguments[0].toString(),
                               arguments[1].toUInt(),
                               arguments[2].toString(),
                               arguments[3].toString(),
                               arguments[4].toString(),
                               arguments[5].toStringList(),
                               qdbus_cast<QVariantMap>(arguments[6]),
                               arguments[7].toInt()};
            notifications_.push_back(shown);
            const uint id = shown.replacesId != 0 ? shown.replacesId : static_cast<uint>(notifications_.size());
            if (holding_) {
                held_.push_back(message.createReply(QVariant(id)));
                return true;
            }
            return connection.send(message.createReply(QVariant(id)));
        }
        if (method == "CloseNotification" && arguments.size() == 1) {
            const uint id = arguments[0].toUInt();
            closed_.push_back(id);
            QDBusMessage gone = QDBusMessage::createSignal(path(), interfaceName(), QStringLiteral("NotificationClosed"));
            gone << id << uint{3}; // closed by a call of CloseNotification
            bus_.send(gone);
            return connection.send(message.createReply());
        }
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, method));
    }

private:
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }
    static QString interfaceName() { return QStringLiteral("org.freedesktop.Notifications"); }

    QDBusConnection bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notification-server"));
    QStringList capabilities_;
    std::vector<Notification> notifications_;
    std::vector<uint> closed_;
    bool holding_ = false;
    std::vector<QDBusMessage> held_;
};

} // namespace glimsora::testing
