#pragma once

#include "Platform/WindowSystem/KeptNotification.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// A notification of the desktop's notification service (the user notification centre, on the
// desktops of Linux).
namespace windowing {

// What a desktop notification says.
struct NotificationContent {
    QString title;
    QString body;
    // An icon of the desktop's icon theme by its name, or a file by its path.
    QString icon;
    // The notification's one action, offered where the service offers actions (as its button, and
    // as a click on the notification): the word on its button, and what the body says instead
    // where it offers none (where else the user can act).
    QString actionTitle;
    QString withoutAction;
};

// One notification on the desktop's notification service: org.freedesktop.Notifications on the
// session bus, which the notification servers of the Linux desktops serve (GNOME Shell, Plasma,
// xfce4-notifyd, dunst, mako, ...), whether or not the desktop has a tray. Nothing waits for the
// service but the application's quit: its answers arrive as signals on this object's thread.
//
// A notification is the one server's that showed it: every close, replacement and action is
// taken from that server alone, and only for this notification's number there, never from a
// server that took the service's name over later (its numbers are its own). A server that takes
// the name over while the notification is wanted (shown or asked for, and not closed) is asked to
// show it anew.
//
// The notification lasts no longer than the application: its quit takes it off the screen, once
// the service has answered a show on its way, within the time the application's quit gives it
// (finishWithdrawing()). One that a run killed on its way left there is taken
// over by the next run, through the file `keptAt`, where it is still the same server's on the same
// bus: a click on it reaches that run, whose next show() replaces it and whose close() takes it
// off, as does its first show() or close() before the takeover.
class DesktopNotification : public QObject {
    Q_OBJECT

public:
    // `applicationName` and `desktopEntry` (the name of the application's .desktop file without
    // its extension) tell the service whose notification it is.
    DesktopNotification(QString applicationName, QString desktopEntry, QString keptAt = {}, QObject* parent = nullptr);

    // Shows `content` in place of what this notification shows now. The service is asked first
    // whether it offers actions (GetCapabilities).
    void show(const NotificationContent& content);
    // Takes the notification off the screen where the service still shows it; one whose showing
    // is under way goes as soon as the service has shown it.
    void close();
    // At the end of the application's quit, after its event loop: waits until the notification is
    // off the screen, or `deadline`. What is still shown then is left to the next run.
    void finishWithdrawing(std::chrono::steady_clock::time_point deadline);

signals:
    // The service shows the notification.
    void shown();
    // No notification service took the notification; `reason` is the bus's answer.
    void failed(const QString& reason);
    // The user chose the notification's action, or clicked the notification.
    void actionInvoked();

private slots:
    void serviceInvokedAction(uint id, const QString& key, const QDBusMessage& signal);
    void serviceClosed(uint id, uint reason, const QDBusMessage& signal);

private:
    void notify(const NotificationContent& content, const NotificationServerInstance& server, bool offerAction,
                std::uint64_t generation);
    void serverChanged(const QString& oldOwner, const QString& newOwner);
    // Whether a signal of the service is about this notification, on the server that shows it.
    bool isAboutShown(const QDBusMessage& signal, uint id) const;
    void takeOverKept();
    void beginWithdrawing();
    void advanceWithdrawal();
    void forgetShown();

    QString applicationName_;
    QString desktopEntry_;
    KeptNotification kept_;
    QDBusServiceWatcher serverWatcher_;
    // What show() asked for, until close() or the user closes it.
    std::optional<NotificationContent> wanted_;
    // What this notification shows now, and where; nothing while it shows nothing.
    std::optional<ShownNotification> shown_;
    // The one that an earlier run left behind, until this run knows whether it is still shown.
    std::optional<ShownNotification> earlier_;
    // The latest Notify on its way, the server it went to and the show() it answers: the quit
    // waits for its answer.
    std::optional<QDBusPendingCall> notifying_;
    NotificationServerInstance notifyingServer_;
    std::uint64_t notifyingGeneration_ = 0;
    // Counts the calls of show() and close(): the service's answer to an older one is out of date.
    std::uint64_t generation_ = 0;
    // The quit's withdrawal: begun, its CloseNotification on its way, and over.
    bool quitting_ = false;
    std::optional<QDBusPendingCall> closing_;
    bool withdrawn_ = false;
};

} // namespace windowing
