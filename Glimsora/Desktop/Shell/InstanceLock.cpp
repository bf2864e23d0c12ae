#include "Glimsora/Desktop/Shell/InstanceLock.hpp"

#include "Platform/LocalSocket/ListeningSocket.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace glimsora {

std::optional<InstanceLock> InstanceLock::take(const std::filesystem::path& path) {
    localsocket::prepareSocketFolder(path.parent_path());
    // Close-on-exec: a program the app starts (a browser, the daemon) must not keep it.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    }
    // A lock of the open file, not of the process: two in one process exclude each other too.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(descriptor);
        if (code == EWOULDBLOCK) return std::nullopt;
        throw std::system_error(code, std::generic_category(), "lock " + path.string());
    }
    return InstanceLock(descriptor);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
}

InstanceLock::~InstanceLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

} // namespace glimsora
