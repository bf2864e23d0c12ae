#pragma once

#include <QImage>
#include <QString>

namespace glimsora {

// The freedesktop entry that lists Glimsora, with its icon, among the applications and makes it
// the handler of "glimsora:" links (MimeType=x-scheme-handler/glimsora); Exec starts
// `executable` with the link.
QString applicationDesktopEntry(const QString& executable);

// The application's icon: the brand's tile on a transparent square of `side` pixels.
QImage applicationIcon(int side);

// Writes that entry to $XDG_DATA_HOME/applications/glimsora.desktop (~/.local/share when the
// variable is unset), and the icon it names to icons/hicolor/256x256/apps/glimsora.png there,
// each when its content differs. Failures are logged, never thrown: the app runs without them,
// only links from the browser do not reach it.
void installApplicationDesktopEntry(const QString& executable);

} // namespace glimsora
