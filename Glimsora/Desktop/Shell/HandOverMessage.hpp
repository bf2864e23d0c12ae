#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace glimsora {

// What a later start may hand to the running Glimsora: its arguments (a sign-in link,
// "--login-item"), as one line of JSON, an array of texts ended by a newline. A start has one or
// two; a sign-in link needs a few KiB at most. The limits keep any program from making the
// running app work through, and log, thousands of links at a time.
struct HandOverLimits {
    static constexpr qsizetype arguments = 8;
    static constexpr qsizetype argumentBytes = 16 * 1024;
    static constexpr qsizetype messageBytes = 64 * 1024;
};

// Why `arguments` are more than one hand-over carries, in words for the user; nothing when they
// fit.
std::optional<QString> handOverOverLimits(const QStringList& arguments);

// The line that hands `arguments` over.
QByteArray encodeHandOver(const QStringList& arguments);

// The arguments of a received line, its newline taken off; nothing when it is not an array of
// texts within the limits.
std::optional<QStringList> decodeHandOver(const QByteArray& line);

} // namespace glimsora
