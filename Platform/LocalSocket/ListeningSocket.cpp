/*
 * Creates Unix-domain stream sockets at filesystem paths, both for listening and for connecting.
 * The ListeningSocket constructor builds the address first, so a path too long for it fails before
 * anything is created. It then requires a folder owned by this user alone, and deals with any file
 * already at the path. A socket file that still answers a connect causes EADDRINUSE, a stale one
 * is unlinked, and anything that is not a socket causes EEXIST. Only after that does it bind and
 * listen. The destructor unlinks the path.
 */
#include "Platform/LocalSocket/ListeningSocket.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/OwnFolder.hpp"
#include "Platform/Foundation/UniqueDescriptor.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace localsocket {

namespace {

std::system_error systemError(int code, const std::string& what) {
    return std::system_error(code, std::generic_category(), what);
}

sockaddr_un socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path must fit in sun_path with its terminating NUL. An empty path is refused with the
    // same ENAMETOOLONG error.
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        throw systemError(ENAMETOOLONG, "socket path " + text);
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

} // namespace

void prepareSocketFolder(const std::filesystem::path& folder) {
    foundation::createDirectories(folder, 0700);
    if (const std::optional<std::string> problem = foundation::whyNotOwnFolder(folder)) {
        throw systemError(EPERM, "socket folder " + *problem);
    }
}

int connectLocalSocket(const std::filesystem::path& path) {
    const sockaddr_un address = socketAddress(path);
    foundation::UniqueDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection.isOpen()) {
        throw systemError(errno, "socket");
    }
    if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved before the message string is built, because building it could change
        // errno.
        const int code = errno;
        throw systemError(code, "connect to " + path.string());
    }
    // If any step above throws, the UniqueDescriptor closes the socket. release hands the open
    // descriptor to the caller, who must then close it.
    return connection.release();
}

ListeningSocket::ListeningSocket(std::filesystem::path path) : path_(std::move(path)) {
    const sockaddr_un address = socketAddress(path_);
    prepareSocketFolder(path_.parent_path());

    struct stat status {};
    if (lstat(path_.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode)) {
            throw systemError(EEXIST, "socket path " + path_.string() + " is not a socket");
        }
        try {
            const foundation::UniqueDescriptor answered(connectLocalSocket(path_));
            // Reaching this line means a live process accepted the connection. The error is thrown
            // inside the try block, so the catch below rethrows it by its code, while every other
            // connect failure marks the file as stale.
            throw systemError(EADDRINUSE, "another process serves at " + path_.string());
        } catch (const std::system_error& error) {
            if (error.code().value() == EADDRINUSE) {
                throw;
            }
            unlink(path_.c_str());
        }
    }

    descriptor_ = foundation::UniqueDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!descriptor_.isOpen()) {
        throw systemError(errno, "socket");
    }
    if (bind(descriptor_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(descriptor_.get(), 16) != 0) {
        const int code = errno;
        throw systemError(code, "listen at " + path_.string());
    }
}

ListeningSocket::~ListeningSocket() {
    // The path is unlinked unconditionally, whether or not the file there is still this object's
    // socket.
    unlink(path_.c_str());
}

} // namespace localsocket
