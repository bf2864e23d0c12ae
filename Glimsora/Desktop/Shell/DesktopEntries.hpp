#pragma once

#include <QString>

namespace glimsora {

// The freedesktop entry that lists Glimsora among the applications and makes it the handler of
// "glimsora:" links (MimeType=x-scheme-handler/glimsora); Exec starts `executable` with the link.
QString applicationDesktopEntry(const QString& executable);

// Writes that entry to $XDG_DATA_HOME/applications/glimsora.desktop (~/.local/share when the
// variable is unset) when its content differs. Failures are logged, never thrown: the app runs
// without the entry, only links from the browser do not reach it.
void installApplicationDesktopEntry(const QString& executable);

} // namespace glimsora
