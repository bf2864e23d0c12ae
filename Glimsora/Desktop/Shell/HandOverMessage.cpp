#include "Glimsora/Desktop/Shell/HandOverMessage.hpp"

#include <QJsonArray>
#include <QJsonDocument>

namespace glimsora {

namespace {

QString kibibytes(qsizetype bytes) { return QString::number((bytes + 1023) / 1024); }

std::optional<QString> argumentsOverLimits(const QStringList& arguments) {
    if (arguments.size() > HandOverLimits::arguments) {
        return QStringLiteral("Glimsora cannot open the %1 arguments of this start: it takes at most %2 at a time.")
            .arg(arguments.size())
            .arg(HandOverLimits::arguments);
    }
    for (const QString& argument : arguments) {
        const qsizetype bytes = argument.toUtf8().size();
        if (bytes > HandOverLimits::argumentBytes) {
            return QStringLiteral("Glimsora cannot open this link: it is %1 KiB long, and Glimsora takes links of "
                                  "up to %2 KiB.")
                .arg(kibibytes(bytes), kibibytes(HandOverLimits::argumentBytes));
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> handOverOverLimits(const QStringList& arguments) {
    if (auto problem = argumentsOverLimits(arguments)) return problem;
    const qsizetype bytes = encodeHandOver(arguments).size();
    if (bytes > HandOverLimits::messageBytes) {
        return QStringLiteral("Glimsora cannot open these links: together they are %1 KiB long, and Glimsora takes "
                              "up to %2 KiB at a time.")
            .arg(kibibytes(bytes), kibibytes(HandOverLimits::messageBytes));
    }
    return std::nullopt;
}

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
    if (argumentsOverLimits(arguments)) return std::nullopt;
    return arguments;
}

} // namespace glimsora
