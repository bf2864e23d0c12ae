#include "Glimsora/Desktop/Shell/DesktopEntries.hpp"

#include "Glimsora/Desktop/Theme/ApertureMark.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Log.hpp"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QStandardPaths>

namespace glimsora {

namespace {

// Exec values quote arguments with double quotes and escape ", `, $ and \ inside them.
QString quotedExecArgument(const QString& argument) {
    QString quoted;
    for (const QChar character : argument) {
        if (character == QLatin1Char('"') || character == QLatin1Char('`') || character == QLatin1Char('$') ||
            character == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += character;
    }
    // A literal percent sign is written twice so that it is not read as a field code.
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The icon's size in the icon theme, large enough for every place a desktop shows it.
constexpr int iconSide = 256;

// Writes `contents` to `path` when the file holds something else. Failures are logged, never
// thrown: the app runs without the file.
void writeWhenChanged(const QString& path, const std::string& contents) {
    const std::string file = path.toStdString();
    try {
        if (foundation::readFile(file) == contents) return;
    } catch (const std::exception&) {
        // Missing or unreadable: write it.
    }
    try {
        foundation::writeFileAtomically(file, contents, {.fileMode = 0644, .directoryMode = 0755});
    } catch (const std::exception& error) {
        foundation::Logger("com.durnvexel.glimsora", "DesktopEntry").error("cannot install " + file + ": " + error.what());
    }
}

// The Exec command that starts `executable`. GLib refuses an entry whose first word, read before
// field codes are expanded, names no program: a path with a percent sign (written "%%") is
// handed to env instead.
QString execCommand(const QString& executable) {
    const QString program = quotedExecArgument(executable);
    return executable.contains(QLatin1Char('%')) ? QStringLiteral("env ") + program : program;
}

} // namespace

QString applicationDesktopEntry(const QString& executable) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Glimsora\n"
                          "Comment=Retouching camera for video calls\n"
                          "Icon=glimsora\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "Categories=AudioVideo;Video;\n"
                          "MimeType=x-scheme-handler/glimsora;\n"
                          "StartupWMClass=glimsora\n")
        .arg(execCommand(executable));
}

QImage applicationIcon(int side) {
    QImage icon(side, side, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    // Icons leave a margin around their shape, as the desktop's own do.
    const qreal margin = side / 16.0;
    ApertureMark::paintTile(painter, QRectF(margin, margin, side - 2 * margin, side - 2 * margin));
    return icon;
}

void installApplicationDesktopEntry(const QString& executable) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QByteArray icon;
    QBuffer buffer(&icon);
    buffer.open(QIODevice::WriteOnly);
    applicationIcon(iconSide).save(&buffer, "PNG");
    writeWhenChanged(folder + QStringLiteral("/icons/hicolor/%1x%1/apps/glimsora.png").arg(iconSide), icon.toStdString());
    writeWhenChanged(folder + QStringLiteral("/applications/glimsora.desktop"),
                     applicationDesktopEntry(executable).toStdString());
}

} // namespace glimsora
