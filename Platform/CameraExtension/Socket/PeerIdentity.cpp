#include "Platform/CameraExtension/Socket/PeerIdentity.hpp"

#include "Platform/Foundation/RuntimeFolder.hpp"
#include "Platform/Foundation/UTF8Text.hpp"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace vcam {

std::optional<std::string> executableName(pid_t pid, const std::filesystem::path& procRoot) {
    const std::filesystem::path folder = procRoot / std::to_string(pid);
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink(folder / "exe", error);
    if (!error && executable.has_filename()) {
        // A replaced binary reads "/usr/bin/name (deleted)".
        std::string name = executable.filename().string();
        constexpr std::string_view deleted = " (deleted)";
        if (name.size() > deleted.size() && name.ends_with(deleted)) {
            name.resize(name.size() - deleted.size());
        }
        return foundation::replacingInvalidUTF8(name);
    }
    std::ifstream commandFile(folder / "comm");
    std::string command;
    if (std::getline(commandFile, command) && !command.empty()) {
        return foundation::replacingInvalidUTF8(command);
    }
    return std::nullopt;
}

namespace socket {

std::filesystem::path defaultSocketPath() { return foundation::userRuntimeFolder() / "glimsora" / "camera.sock"; }

} // namespace socket
} // namespace vcam
