#include "Glimsora/Desktop/Shell/DesktopEntries.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Log.hpp"

#include <QDir>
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

} // namespace

QString applicationDesktopEntry(const QString& executable) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Glimsora\n"
                          "Comment=Retouching camera for video calls\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "Categories=AudioVideo;Video;\n"
                          "MimeType=x-scheme-handler/glimsora;\n"
                          "StartupWMClass=glimsora\n")
        .arg(quotedExecArgument(executable));
}

void installApplicationDesktopEntry(const QString& executable) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/applications");
    const std::string path = (folder + QStringLiteral("/glimsora.desktop")).toStdString();
    const std::string contents = applicationDesktopEntry(executable).toStdString();
    try {
        if (foundation::readFile(path) == contents) return;
    } catch (const std::exception&) {
        // Missing or unreadable: write it.
    }
    try {
        foundation::writeFileAtomically(path, contents, {.fileMode = 0644, .directoryMode = 0755});
    } catch (const std::exception& error) {
        foundation::Logger("com.durnvexel.glimsora", "DesktopEntry")
            .error(std::string("cannot install the desktop entry: ") + error.what());
    }
}

} // namespace glimsora
