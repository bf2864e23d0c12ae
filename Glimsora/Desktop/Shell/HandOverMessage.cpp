#include "Glimsora/Desktop/Shell/HandOverMessage.hpp"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace glimsora {

QByteArray encodeHandOver(const QStringList& arguments) {
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact).append('\n');
}

std::optional<QStringList> decodeHandOver(const QByteArray& line) {
    if (line.size() > HandOverLimits::messageBytes) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isArray() || document.array().size() > HandOverLimits::arguments) return std::nullopt;
    QStringList arguments;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString()) return std::nullopt;
        arguments.append(value.toString());
    }
    const bool withinLimits = std::all_of(arguments.begin(), arguments.end(), [](const QString& argument) {
        return argument.toUtf8().size() <= HandOverLimits::argumentBytes;
    });
    if (!withinLimits) return std::nullopt;
    return arguments;
}

} // namespace glimsora
