#include "Platform/Foundation/SharedContainerCheck.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/OwnFolder.hpp"

#include <array>
#include <system_error>

namespace foundation {

namespace {

// The folders of the container that the app and the daemon read and write, outermost first.
constexpr std::array usedFolders{
    "Library",
    "Library/Application Support",
    "Library/Application Support/Glimsora",
    "Library/Application Support/Glimsora/Telemetry",
    "Library/Application Support/PallavornControl",
};

bool isThere(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::optional<std::string> firstForeignFolder(const std::filesystem::path& container) {
    if (!isThere(container)) {
        // It could not be made: there is nothing to write into, and nothing was planted.
        return std::nullopt;
    }
    if (auto problem = whyNotOwnFolder(container)) {
        return problem;
    }
    for (const char* folder : usedFolders) {
        if (!isThere(container / folder)) {
            continue;
        }
        if (auto problem = whyNotOwnFolder(container / folder)) {
            return problem;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> sharedContainerProblem(const HeldContainer& held) {
    const std::filesystem::path& container = held.path();
    try {
        createDirectories(container, 0700);
    } catch (const std::system_error&) {
        // Nothing can be written there then; the writers say so when they try.
    }
    std::optional<std::string> problem = firstForeignFolder(container);
    if (!problem && isThere(container)) {
        // From now on its files are reached through this very folder, whatever becomes of its path.
        try {
            held.hold();
        } catch (const std::system_error& error) {
            problem = error.what();
        }
    }
    if (!problem) {
        return std::nullopt;
    }
    return "The shared folder " + container.string() + " is not safe to use: " + *problem +
           ". Other users could change what Glimsora reads and writes there. Make it and the folders in it "
           "yours alone (chmod go-w; no symbolic links), or remove it, and start Glimsora again.";
}

} // namespace foundation
