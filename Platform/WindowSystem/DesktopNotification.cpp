#include "Platform/WindowSystem/DesktopNotification.hpp"

#include <QCoreApplication>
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
// How long the application's quit waits for the service to take the notification off.
constexpr int quitWaitMilliseconds = 1000;

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(service, objectPath, interfaceName, method);
}

} // namespace

DesktopNotification::DesktopNotification(QString applicationName, QString desktopEntry, QString keptAt, QObject* parent)
    : QObject(parent), applicationName_(std::move(applicationName)), desktopEntry_(std::move(desktopEntry)),
      kept_(std::move(keptAt)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(service, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                SLOT(serviceInvokedAction(uint, QString)));
    bus.connect(service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                SLOT(serviceClosed(uint, uint)));
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &DesktopNotification::withdrawBeforeQuit);
    }
    takeOverKept();
}

void DesktopNotification::takeOverKept() {
    const std::optional<ShownNotification> earlier = kept_.read();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!earlier || !bus.isConnected()) return;
    // Only the service process that showed it knows its number: another would take the number for
    // one of its own notifications.
    QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("GetNameOwner"));
    owner << service;
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(owner), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, earlier = *earlier](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        const QDBusPendingReply<QString> reply = *answer;
        const bool stillShown = !reply.isError() && reply.value() == earlier.server;
        if (stillShown && generation_ == 0) {
            id_ = earlier.id;
            return;
        }
        // This run has shown or closed its own meanwhile.
        if (stillShown) closeShown(earlier.id);
        if (id_ == 0) kept_.forget();
    });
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
        kept_.keep({reply.reply().service(), id_});
        emit this->shown();
    });
}

void DesktopNotification::close() {
    ++generation_;
    if (id_ == 0) return;
    closeShown(id_);
    forgetShown();
}

// The process may end as soon as the quit is over, before a message merely sent has left it: the
// quit waits for the service's answer.
void DesktopNotification::withdrawBeforeQuit() {
    ++generation_;
    if (id_ == 0) return;
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << id_;
    const QDBusMessage answer = QDBusConnection::sessionBus().call(message, QDBus::Block, quitWaitMilliseconds);
    // Unanswered, it is left to the next run.
    if (answer.type() == QDBusMessage::ReplyMessage) forgetShown();
}

void DesktopNotification::forgetShown() {
    id_ = 0;
    kept_.forget();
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
    if (id != 0 && id == id_) forgetShown();
}

} // namespace windowing
