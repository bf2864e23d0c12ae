#pragma once

#include "Platform/WindowSystem/KeptNotification.hpp"

#include <QObject>
#include <QString>

#include <cstdint>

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
// The notification lasts no longer than the application: its quit takes it off the screen. One
// that a run killed on its way left there is taken over by the next run, through the file
// `keptAt`: a click on it reaches that run, whose next show() replaces it and whose close() takes
// it off, as does its first show() or close() before the takeover.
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

signals:
    // The service shows the notification.
    void shown();
    // No notification service took the notification; `reason` is the bus's answer.
    void failed(const QString& reason);
    // The user chose the notification's action, or clicked the notification.
    void actionInvoked();

private slots:
    void serviceInvokedAction(uint id, const QString& key);
    void serviceClosed(uint id, uint reason);

private:
    void notify(const NotificationContent& content, bool offerAction, std::uint64_t generation);
    void closeShown(uint id);
    void takeOverKept();
    void withdrawBeforeQuit();
    void forgetShown();

    QString applicationName_;
    QString desktopEntry_;
    KeptNotification kept_;
    // The service's number for what this notification shows; 0 while it shows nothing.
    uint id_ = 0;
    // Counts the calls of show() and close(): the service's answer to an older one is out of date.
    std::uint64_t generation_ = 0;
};

} // namespace windowing
