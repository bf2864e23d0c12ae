#pragma once

#include <optional>
#include <sys/types.h>

namespace localsocket {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

// The process and user at the other end of a connected local socket, as the kernel recorded
// them when it connected; nothing when the kernel does not say.
std::optional<PeerCredentials> peerCredentials(int descriptor);

} // namespace localsocket
