#include "Platform/WindowSystem/NotificationServerIdentity.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>

#include <utility>

namespace windowing {

namespace {

QDBusMessage askTheBus(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

// The start time of process `pid` (the 22nd field of /proc/<pid>/stat, after the program's name
// in parentheses, which may hold spaces); 0 where the process is not to be seen.
quint64 processStartTime(uint pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    constexpr qsizetype startTimeAfterName = 19;
    return fields.size() > startTimeAfterName ? fields[startTimeAfterName].toULongLong() : 0;
}

template <typename Value>
void whenAnswered(const QDBusConnection& bus, const QDBusMessage& question, QObject* context,
                  std::function<void(const std::optional<Value>&)> then) {
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(question), context);
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, context,
                     [then = std::move(then)](QDBusPendingCallWatcher* answer) {
                         answer->deleteLater();
                         const QDBusPendingReply<Value> reply = *answer;
                         then(reply.isError() ? std::nullopt : std::optional<Value>(reply.value()));
                     });
}

} // namespace

void identifyNotificationServer(const QDBusConnection& bus, const QString& uniqueName, QObject* context,
                                std::function<void(const std::optional<NotificationServerInstance>&)> found) {
    QDBusMessage pidQuestion = askTheBus(QStringLiteral("GetConnectionUnixProcessID"));
    pidQuestion << uniqueName;
    whenAnswered<uint>(bus, pidQuestion, context, [bus, uniqueName, context, found = std::move(found)](
                                                      const std::optional<uint>& pid) {
        if (!pid) {
            found(std::nullopt);
            return;
        }
        whenAnswered<QString>(bus, askTheBus(QStringLiteral("GetId")), context,
                              [uniqueName, pid = *pid, found](const std::optional<QString>& busId) {
                                  if (!busId) {
                                      found(std::nullopt);
                                      return;
                                  }
                                  found(NotificationServerInstance{*busId, uniqueName, pid, processStartTime(pid)});
                              });
    });
}

} // namespace windowing
