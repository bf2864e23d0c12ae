#include "Platform/WindowSystem/DesktopNotification.hpp"

#include "Platform/WindowSystem/NotificationServerIdentity.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QThread>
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

// A call of the service, to the server `destination` (the service's name, or one server's unique
// name: only that server takes it).
QDBusMessage call(const QString& destination, const QString& method) {
    return QDBusMessage::createMethodCall(destination, objectPath, interfaceName, method);
}

void closeOn(const ShownNotification& shown) {
    QDBusMessage message = call(shown.server.uniqueName, QStringLiteral("CloseNotification"));
    message << shown.id;
    QDBusConnection::sessionBus().send(message);
}

} // namespace

DesktopNotification::DesktopNotification(QString applicationName, QString desktopEntry, QString keptAt, QObject* parent)
    : QObject(parent), applicationName_(std::move(applicationName)), desktopEntry_(std::move(desktopEntry)),
      kept_(std::move(keptAt)),
      serverWatcher_(service, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // From any sender: each signal is checked against the server that shows the notification.
    bus.connect(QString(), objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                SLOT(serviceInvokedAction(uint, QString, QDBusMessage)));
    bus.connect(QString(), objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                SLOT(serviceClosed(uint, uint, QDBusMessage)));
    connect(&serverWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) { serverChanged(oldOwner, newOwner); });
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &DesktopNotification::beginWithdrawing);
    }
    takeOverKept();
}

void DesktopNotification::takeOverKept() {
    earlier_ = kept_.read();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!earlier_ || !bus.isConnected()) return;
    QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("GetNameOwner"));
    owner << service;
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(owner), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, bus](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        const QDBusPendingReply<QString> reply = *answer;
        identifyNotificationServer(bus, reply.isError() ? QString() : reply.value(), this,
                                   [this](const std::optional<NotificationServerInstance>& current) {
                                       // A show has taken it over meanwhile.
                                       if (!earlier_) return;
                                       const ShownNotification earlier = *std::exchange(earlier_, std::nullopt);
                                       const bool stillShown = current == earlier.server;
                                       if (stillShown && !shown_ && (generation_ == 0 || wanted_)) {
                                           shown_ = earlier;
                                           return;
                                       }
                                       // This run shows its own, or has closed it, meanwhile.
                                       if (stillShown) closeOn(earlier);
                                       if (!shown_) kept_.forget();
                                   });
    });
}

void DesktopNotification::show(const NotificationContent& content) {
    // Quitting, the application shows nothing more.
    if (quitting_) return;
    wanted_ = content;
    const std::uint64_t generation = ++generation_;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const QString reason = bus.lastError().isValid() ? bus.lastError().message() : QStringLiteral("no session bus");
        QMetaObject::invokeMethod(this, [this, reason] { emit failed(reason); }, Qt::QueuedConnection);
        return;
    }
    // Asked by the service's name, which starts a server that the bus can start; what follows goes
    // to the server that answered.
    auto* capabilities =
        new QDBusPendingCallWatcher(bus.asyncCall(call(service, QStringLiteral("GetCapabilities"))), this);
    connect(capabilities, &QDBusPendingCallWatcher::finished, this,
            [this, bus, content, generation](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                const QDBusPendingReply<QStringList> reply = *answer;
                if (generation != generation_) return;
                if (reply.isError()) {
                    emit failed(reply.error().message());
                    return;
                }
                const bool offerAction = reply.value().contains(actionsCapability);
                identifyNotificationServer(
                    bus, reply.reply().service(), this,
                    [this, content, offerAction, generation](const std::optional<NotificationServerInstance>& server) {
                        if (generation != generation_) return;
                        if (!server) {
                            emit failed(QStringLiteral("The notification server left the bus."));
                            return;
                        }
                        notify(content, *server, offerAction, generation);
                    });
            });
}

void DesktopNotification::notify(const NotificationContent& content, const NotificationServerInstance& server,
                                 bool offerAction, std::uint64_t generation) {
    // Only the server that showed the one left behind knows its number: another has the number
    // for one of its own notifications.
    if (earlier_ && !shown_ && earlier_->server == server) shown_ = std::exchange(earlier_, std::nullopt);
    // What another server shows is not this one's to replace.
    if (shown_ && shown_->server != server) {
        closeOn(*shown_);
        forgetShown();
    }
    const bool withAction = offerAction && !content.actionTitle.isEmpty();
    const QStringList actions =
        withAction ? QStringList{clickKey, QString(), actionKey, content.actionTitle} : QStringList{};
    QString body = content.body;
    if (!withAction && !content.withoutAction.isEmpty()) body += QStringLiteral(" ") + content.withoutAction;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry_},
                            {QStringLiteral("urgency"), QVariant::fromValue(normalUrgency)}};
    QDBusMessage message = call(server.uniqueName, QStringLiteral("Notify"));
    message << applicationName_ << (shown_ ? shown_->id : 0u) << content.icon << content.title << body << actions
            << hints << staysUntilClosed;
    notifying_ = QDBusConnection::sessionBus().asyncCall(message);
    notifyingServer_ = server;
    notifyingGeneration_ = generation;
    auto* answer = new QDBusPendingCallWatcher(*notifying_, this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, server, generation](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        const QDBusPendingReply<uint> reply = *answer;
        if (quitting_) {
            // The quit takes off what the latest show put up; an older show's is out of date.
            if (generation == notifyingGeneration_) {
                advanceWithdrawal();
            } else if (!reply.isError()) {
                closeOn({server, reply.value()});
            }
            return;
        }
        if (generation == notifyingGeneration_) notifying_.reset();
        if (reply.isError()) {
            if (generation == generation_) emit failed(reply.error().message());
            return;
        }
        const ShownNotification now{server, reply.value()};
        // Closed, or shown again, meanwhile: what this call showed is out of date.
        if (generation != generation_) {
            if (shown_ != now) closeOn(now);
            return;
        }
        shown_ = now;
        kept_.keep(now);
        emit this->shown();
    });
}

void DesktopNotification::close() {
    ++generation_;
    wanted_.reset();
    if (!shown_) return;
    closeOn(*shown_);
    forgetShown();
}

// A server that restarts, or starts after the application, has none of its notifications.
void DesktopNotification::serverChanged(const QString& oldOwner, const QString& newOwner) {
    if (quitting_) return;
    if (shown_ && shown_->server.uniqueName == oldOwner) {
        // Handing the name over, the server may still show it.
        closeOn(*shown_);
        forgetShown();
    }
    if (wanted_ && !newOwner.isEmpty()) show(*wanted_);
}

// The process may end as soon as the quit is over, before a message merely sent has left it: the
// quit takes the notification off once the service has answered a show on its way, and the
// application gives it until the quit's end to answer (finishWithdrawing()).
void DesktopNotification::beginWithdrawing() {
    ++generation_;
    quitting_ = true;
    advanceWithdrawal();
}

void DesktopNotification::finishWithdrawing(std::chrono::steady_clock::time_point deadline) {
    // No event loop runs here any more, but the bus's own thread takes the answers in.
    for (advanceWithdrawal(); !withdrawn_ && std::chrono::steady_clock::now() < deadline; advanceWithdrawal()) {
        QThread::msleep(10);
    }
}

// Each step goes as soon as the one before it was answered.
void DesktopNotification::advanceWithdrawal() {
    if (!quitting_ || withdrawn_) return;
    if (notifying_) {
        if (!notifying_->isFinished()) return;
        const QDBusPendingReply<uint> reply = *std::exchange(notifying_, std::nullopt);
        if (!reply.isError()) {
            shown_ = ShownNotification{notifyingServer_, reply.value()};
            kept_.keep(*shown_);
        }
    }
    if (!shown_) {
        withdrawn_ = true;
        return;
    }
    if (!closing_) {
        QDBusMessage message = call(shown_->server.uniqueName, QStringLiteral("CloseNotification"));
        message << shown_->id;
        closing_ = QDBusConnection::sessionBus().asyncCall(message);
        auto* answer = new QDBusPendingCallWatcher(*closing_, this);
        connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
            answer->deleteLater();
            advanceWithdrawal();
        });
    }
    if (!closing_->isFinished()) return;
    // Unanswered or refused, it is left to the next run, which the record tells of it.
    if (!closing_->isError()) forgetShown();
    withdrawn_ = true;
}

void DesktopNotification::forgetShown() {
    shown_.reset();
    kept_.forget();
}

bool DesktopNotification::isAboutShown(const QDBusMessage& signal, uint id) const {
    return shown_ && id == shown_->id && signal.service() == shown_->server.uniqueName;
}

void DesktopNotification::serviceInvokedAction(uint id, const QString& key, const QDBusMessage& signal) {
    if (isAboutShown(signal, id) && (key == actionKey || key == clickKey)) emit actionInvoked();
}

void DesktopNotification::serviceClosed(uint id, uint, const QDBusMessage& signal) {
    if (!isAboutShown(signal, id)) return;
    wanted_.reset();
    forgetShown();
}

} // namespace windowing
