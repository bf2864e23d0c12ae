#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vcam {

// The name of the program a process runs: the file name of /proc/<pid>/exe, or its command name
// when the link cannot be read, as valid UTF-8 (any program may name itself with any bytes; those
// that make no character are replaced). Nothing when the process is gone. `procRoot` is /proc
// except in tests.
std::optional<std::string> executableName(pid_t pid, const std::filesystem::path& procRoot = "/proc");

namespace socket {

// Where the daemon listens: "glimsora/camera.sock" in the user's runtime folder
// (foundation::userRuntimeFolder). Throws std::system_error, naming the folder, when the user
// has no runtime folder that is theirs alone.
std::filesystem::path defaultSocketPath();

} // namespace socket
} // namespace vcam
