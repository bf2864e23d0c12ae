#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace workspace {

// A running process as the desktop lists it.
struct RunningApplication {
    // The desktop file ID of its entry: the entry's path below "applications" with "/" turned
    // into "-" and without ".desktop" ("org.mozilla.firefox", "us.zoom.Zoom", "google-chrome").
    std::string bundleIdentifier;
    std::string localizedName;
};

// The application that process `pid` runs, found as runningApplicationName() finds it. Each
// process is looked up once: the answer holds while it runs, whatever entries are installed or
// removed meanwhile.
std::optional<RunningApplication> runningApplication(std::int64_t pid);

// The name under which the desktop lists the application that process `pid` runs: the localised
// Name of the first listed desktop entry (searched in $XDG_DATA_HOME, then $XDG_DATA_DIRS) whose
// program or window class matches the process's executable, command name or argv[0]. Nothing
// for a process that does not exist, is not readable, or belongs to no listed application
// (services and helpers without a desktop entry).
std::optional<std::string> runningApplicationName(std::int64_t pid);

} // namespace workspace
