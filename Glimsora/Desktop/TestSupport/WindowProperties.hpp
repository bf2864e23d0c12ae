#pragma once

#include <QProcess>
#include <QString>
#include <QWindow>

namespace glimsora::testing {

// A property of an X window as xprop prints it (the window manager's view of the window).
inline QString windowProperty(WId window, const char* name) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window), name});
    xprop.waitForFinished(10000);
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

} // namespace glimsora::testing
