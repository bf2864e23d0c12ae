#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace workspace {

// The name under which the desktop lists the application that process `pid` runs: the localised
// Name of the first listed desktop entry (searched in $XDG_DATA_HOME, then $XDG_DATA_DIRS) whose
// program or window class matches the process's executable, command name or argv[0]. Nothing
// for a process that does not exist, is not readable, or belongs to no listed application
// (services and helpers without a desktop entry).
std::optional<std::string> runningApplicationName(std::int64_t pid);

} // namespace workspace
