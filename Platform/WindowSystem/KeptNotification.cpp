#include "Platform/WindowSystem/KeptNotification.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace windowing {

// One line: the server's name and the number, "<server> <id>".
std::optional<ShownNotification> KeptNotification::read() const {
    QFile file(path_);
    if (path_.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QByteArray> parts = file.readLine(256).trimmed().split(' ');
    bool isNumber = false;
    const uint id = parts.size() == 2 ? parts[1].toUInt(&isNumber) : 0;
    if (!isNumber || id == 0) return std::nullopt;
    return ShownNotification{QString::fromUtf8(parts[0]), id};
}

void KeptNotification::keep(const ShownNotification& shown) const {
    if (path_.isEmpty()) return;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(shown.server.toUtf8() + ' ' + QByteArray::number(shown.id) + '\n');
    file.commit();
}

void KeptNotification::forget() const {
    if (!path_.isEmpty()) QFile::remove(path_);
}

} // namespace windowing
