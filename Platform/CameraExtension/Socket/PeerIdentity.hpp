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

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

// The process and user at the other end of a connected local socket, as the kernel recorded
// them when it connected; nothing when the kernel does not say.
std::optional<PeerCredentials> peerCredentials(int descriptor);

// Where the daemon listens: "glimsora/camera.sock" in the user's runtime folder
// (foundation::userRuntimeFolder). Throws std::system_error, naming the folder, when the user
// has no runtime folder that is theirs alone.
std::filesystem::path defaultSocketPath();

} // namespace socket
} // namespace vcam
