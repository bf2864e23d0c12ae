#pragma once

#include "Platform/WindowSystem/KeptNotification.hpp"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace windowing {

// Finds out which server answers as `uniqueName` on `bus` (the bus's id and the process behind
// the name), without waiting: `found` is called on `context`'s thread, with nothing where the bus
// does not say (the name has gone meanwhile).
void identifyNotificationServer(const QDBusConnection& bus, const QString& uniqueName, QObject* context,
                                std::function<void(const std::optional<NotificationServerInstance>&)> found);

} // namespace windowing
