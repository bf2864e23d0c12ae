#pragma once

#include "Platform/Foundation/UniqueDescriptor.hpp"

#include <filesystem>

namespace localsocket {

// A non-blocking listening local stream socket at a path, in a folder that only our user may
// change (made 0700 when missing; a symbolic link, another user's folder, or one that others may
// write to is refused: foundation::whyNotOwnFolder). A socket file left by a process that died is
// replaced; one that a running process still answers on is not. The file is removed with the
// object.
class ListeningSocket {
public:
    // Throws std::system_error when the folder or the socket cannot be made, when the folder is
    // not ours alone (EPERM, saying why), or (EADDRINUSE) when another process serves at `path`.
    explicit ListeningSocket(std::filesystem::path path);
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    int descriptor() const { return descriptor_.get(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    foundation::UniqueDescriptor descriptor_;
};

// Makes `folder` (0700) when missing; throws std::system_error (EPERM, saying why) when it is not
// one that only our user can change, for then someone else could replace what we put there.
void prepareSocketFolder(const std::filesystem::path& folder);

// A connected, blocking local stream socket to `path`; throws std::system_error when nothing
// answers there.
int connectLocalSocket(const std::filesystem::path& path);

} // namespace localsocket
