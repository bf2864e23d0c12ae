/*
 * Sends "READY=1" as one datagram to the local socket named in $NOTIFY_SOCKET; true when that
 * variable is unset or empty, false when its name is unusable or the send fails.
 */
#include "Platform/SystemExtensions/ServiceNotification.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sysext {

bool notifyServiceManagerReady() {
    const char* socketName = std::getenv("NOTIFY_SOCKET");
    if (socketName == nullptr || socketName[0] == '\0') return true;
    const std::string_view name(socketName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Only absolute or "@"-prefixed names fit; a name filling all of sun_path is refused too.
    if ((name.front() != '/' && name.front() != '@') || name.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.data(), name.size());
    // A name that begins with "@" is in the abstract namespace, which starts with a zero byte.
    if (name.front() == '@') address.sun_path[0] = '\0';
    // The length counts only the name's bytes, so an abstract name gets no trailing zero byte.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());

    const int descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return false;
    constexpr std::string_view message = "READY=1";
    // Succeeds only when the whole message went out; MSG_NOSIGNAL keeps a failed send from raising
    // SIGPIPE.
    const bool sent = ::sendto(descriptor, message.data(), message.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&address), length) == static_cast<ssize_t>(message.size());
    ::close(descriptor);
    return sent;
}

} // namespace sysext
