#include "Platform/WindowSystem/KeptNotification.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace windowing {

// One line: "<bus id> <server's unique name> <server's pid> <its start time> <id>". A line of
// another form names no server that can be told apart, and is no one's.
std::optional<ShownNotification> KeptNotification::read() const {
    QFile file(path_);
    if (path_.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QByteArray> parts = file.readLine(512).trimmed().split(' ');
    if (parts.size() != 5) return std::nullopt;
    bool pidIsNumber = false;
    bool startIsNumber = false;
    bool idIsNumber = false;
    ShownNotification kept{{QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]), parts[2].toUInt(&pidIsNumber),
                            parts[3].toULongLong(&startIsNumber)},
                           parts[4].toUInt(&idIsNumber)};
    if (!pidIsNumber || !startIsNumber || !idIsNumber || kept.id == 0 || kept.server.busId.isEmpty()) return std::nullopt;
    return kept;
}

void KeptNotification::keep(const ShownNotification& shown) const {
    if (path_.isEmpty()) return;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(shown.server.busId.toUtf8() + ' ' + shown.server.uniqueName.toUtf8() + ' ' +
               QByteArray::number(shown.server.pid) + ' ' + QByteArray::number(shown.server.startTime) + ' ' +
               QByteArray::number(shown.id) + '\n');
    file.commit();
}

void KeptNotification::forget() const {
    if (!path_.isEmpty()) QFile::remove(path_);
}

} // namespace windowing
