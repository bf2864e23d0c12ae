#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace workspace {

// Where installed applications and running processes are looked up. standard() is the user's
// own: the "applications" folders of $XDG_DATA_HOME (else ~/.local/share) and then of each
// $XDG_DATA_DIRS folder (else /usr/local/share and /usr/share), and /proc. Tests point both at
// folders of their own.
struct ApplicationLookup {
    std::vector<std::filesystem::path> applicationFolders;
    std::filesystem::path processRoot = "/proc";

    // Worked out from the environment at every call.
    static ApplicationLookup standard();
};

// The desktop file ID of `entry` below `folder`: its relative path with "/" turned into "-" and
// without ".desktop" ("vendor/call.desktop" gives "vendor-call").
std::string desktopFileID(const std::filesystem::path& folder, const std::filesystem::path& entry);

// The desktop entry of the listed application whose desktop file ID is `desktopFileID`
// ("org.gnome.Maps", "firefox-esr"), from the first folder that has one; nothing when the
// application is not installed.
std::optional<std::filesystem::path> urlForApplication(const std::string& desktopFileID,
                                                       const ApplicationLookup& lookup = ApplicationLookup::standard());

// Starts the program of a desktop entry's Exec line with no files, directly (never through a
// shell). Returns at once: true when the program was started; what it then does is not followed.
bool openApplication(const std::filesystem::path& desktopEntry);

// The names process `pid` goes by, lower-cased: its executable's file name, its command name and
// the file name of its argv[0]. Empty for a process that does not exist or is not readable.
std::set<std::string> processNames(std::int64_t pid, const std::filesystem::path& processRoot = "/proc");

// The processes one of whose names equals one of `programNames`, letter case aside, in no
// particular order.
std::vector<std::int64_t> processesRunning(const std::vector<std::string>& programNames,
                                           const ApplicationLookup& lookup = ApplicationLookup::standard());

// Small text files of the system (process names, command lines, desktop entries): nothing when
// missing, unreadable, not a regular file or over a megabyte.
std::optional<std::string> readSmallFile(const std::filesystem::path& path);

} // namespace workspace
