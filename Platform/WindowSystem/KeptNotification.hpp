#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace windowing {

// One process serving the desktop's notifications on one bus. Its unique name alone does not tell
// it apart: a new bus (the next login, a second desktop of the same user) gives the same names
// out again. With the bus's own id and the process (its number and start time) it is that server
// and no other, whose numbers for notifications are its own.
struct NotificationServerInstance {
    QString busId;
    QString uniqueName;
    uint pid = 0;
    // In clock ticks since the system's start; 0 where the process is not to be seen.
    quint64 startTime = 0;

    bool operator==(const NotificationServerInstance&) const = default;
};

// A notification on the desktop's notification service: the server that shows it and its number
// for the notification there.
struct ShownNotification {
    NotificationServerInstance server;
    uint id = 0;

    bool operator==(const ShownNotification&) const = default;
};

// Which notification a run of the application shows, kept in a file so that the next run can
// take over one that a run killed on its way left on the screen. An empty path keeps nothing.
class KeptNotification {
public:
    explicit KeptNotification(QString path) : path_(std::move(path)) {}

    std::optional<ShownNotification> read() const;
    void keep(const ShownNotification& shown) const;
    void forget() const;

private:
    QString path_;
};

} // namespace windowing
