#include "Glimsora/Desktop/Shell/InstanceLock.hpp"

#include "Platform/LocalSocket/ListeningSocket.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>

namespace glimsora {

std::optional<InstanceLock> InstanceLock::take(const std::filesystem::path& path) {
    localsocket::prepareSocketFolder(path.parent_path());
    // Close-on-exec: a program the app starts (a browser, the daemon) must not keep it.
    foundation::UniqueDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.isOpen()) {
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    }
    // A lock of the open file, not of the process: two in one process exclude each other too.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "lock " + path.string());
    }
    return InstanceLock(std::move(file));
}

} // namespace glimsora
