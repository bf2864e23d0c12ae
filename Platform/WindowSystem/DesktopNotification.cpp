#include "Platform/WindowSystem/DesktopNotification.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace windowing {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
// The keys the service reports the action back with: the button's, and the one a click on the
// notification itself invokes (servers that show no buttons, such as dunst, offer only that).
// The click's action has no label: servers that draw every action as a button (Xfce's) leave
// out those without one, where a label would show the button twice.
const QString actionKey = QStringLiteral("action");
const QString clickKey = QStringLiteral("default");
// What the service says it offers when it shows actions.
const QString actionsCapability = QStringLiteral("actions");
// No expiry: the notification stays until the user or the application closes it.
constexpr qint32 staysUntilClosed = 0;
constexpr uchar normalUrgency = 1;

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(service, objectPath, interfaceName, method);
}

} // namespace

DesktopNotification::DesktopNotification(QString applicationName, QString desktopEntry, QObject* parent)
    : QObject(parent), applicationName_(std::move(applicationName)), desktopEntry_(std::move(desktopEntry)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(service, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                SLOT(serviceInvokedAction(uint, QString)));
    bus.connect(service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                SLOT(serviceClosed(uint, uint)));
}

void DesktopNotification::show(const NotificationContent& content) {
    const std::uint64_t generation = ++generation_;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const QString reason = bus.lastError().isValid() ? bus.lastError().message() : QStringLiteral("no session bus");
        QMetaObject::invokeMethod(this, [this, reason] { emit failed(reason); }, Qt::QueuedConnection);
        return;
    }
    auto* capabilities = new QDBusPendingCallWatcher(bus.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(capabilities, &QDBusPendingCallWatcher::finished, this,
            [this, content, generation](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                const QDBusPendingReply<QStringList> reply = *answer;
                if (generation != generation_) return;
                if (reply.isError()) {
                    emit failed(reply.error().message());
                    return;
                }
                notify(content, reply.value().contains(actionsCapability), generation);
            });
}

void DesktopNotification::notify(const NotificationContent& content, bool offerAction, std::uint64_t generation) {
    const bool withAction = offerAction && !content.actionTitle.isEmpty();
    const QStringList actions =
        withAction ? QStringList{clickKey, QString(), actionKey, content.actionTitle} : QStringList{};
    QString body = content.body;
    if (!withAction && !content.withoutAction.isEmpty()) body += QStringLiteral(" ") + content.withoutAction;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry_},
                            {QStringLiteral("urgency"), QVariant::fromValue(normalUrgency)}};
    QDBusMessage message = call(QStringLiteral("Notify"));
    message << applicationName_ << id_ << content.icon << content.title << body << actions << hints << staysUntilClosed;
    auto* shown = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(shown, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        const QDBusPendingReply<uint> reply = *answer;
        if (reply.isError()) {
            if (generation == generation_) emit failed(reply.error().message());
            return;
        }
        // Closed, or shown again, meanwhile: what this call showed is out of date.
        if (generation != generation_) {
            if (reply.value() != id_) closeShown(reply.value());
            return;
        }
        id_ = reply.value();
        emit this->shown();
    });
}

void DesktopNotification::close() {
    ++generation_;
    if (id_ != 0) closeShown(std::exchange(id_, 0));
}

void DesktopNotification::closeShown(uint id) {
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << id;
    QDBusConnection::sessionBus().send(message);
}

void DesktopNotification::serviceInvokedAction(uint id, const QString& key) {
    if (id != 0 && id == id_ && (key == actionKey || key == clickKey)) emit actionInvoked();
}

void DesktopNotification::serviceClosed(uint id, uint) {
    if (id != 0 && id == id_) id_ = 0;
}

} // namespace windowing
