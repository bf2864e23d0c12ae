#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace windowing {

// A notification on the desktop's notification service: the service's unique name on the bus
// (which no later process of a service ever has) and its number for the notification there.
struct ShownNotification {
    QString server;
    uint id = 0;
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
