#include "Platform/LocalSocket/PeerCredentials.hpp"

#include <sys/socket.h>

namespace localsocket {

// Returns nothing unless getsockopt succeeds and fills the whole ucred structure. The group ID it
// reports is dropped, and only the pid and uid are returned.
std::optional<PeerCredentials> peerCredentials(int descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return std::nullopt;
    }
    return PeerCredentials{credentials.pid, credentials.uid};
}

} // namespace localsocket
