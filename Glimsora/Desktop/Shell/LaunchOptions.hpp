#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace glimsora {

// What a start's command line asks for.
struct LaunchOptions {
    // Started at login (--login-item): the main window closes right after start, leaving the
    // tray; without a tray it stays, minimised.
    bool loginItem = false;
    // "glimsora:" links handed over by the browser or the desktop, in order, exactly as they came:
    // the model's checks (the scheme's letter case among them) must see what was sent.
    std::vector<QString> urls;

    // Reads the arguments that follow the program name.
    static LaunchOptions parse(const QStringList& arguments);
};

// The identifier prefix of main windows, closed after a login start.
inline constexpr const char* mainWindowIdentifier = "main";

// One event-loop turn from now, closes every top-level window whose object name begins with
// "main" (the main window and any other of its kind); other windows stay.
void closeMainWindowsSoon();

} // namespace glimsora
