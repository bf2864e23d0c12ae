#include "Platform/Foundation/SharedContainerCheck.hpp"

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

std::optional<std::string> firstForeignFolder(const HeldContainer& container) {
    if (auto problem = whyNotOwnOpenFolder(container.openFolder({}).get(), container.path())) {
        return problem;
    }
    for (const char* folder : usedFolders) {
        try {
            if (auto problem = whyNotOwnOpenFolder(container.openFolder(folder).get(), container.pathOf(folder))) {
                return problem;
            }
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::no_such_file_or_directory) {
                return error.what();
            }
        }
    }
    return std::nullopt;
}

bool isThere(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace

std::optional<std::string> sharedContainerProblem(const HeldContainer& container) {
    std::optional<std::string> problem;
    try {
        container.hold();
        problem = firstForeignFolder(container);
    } catch (const std::system_error& error) {
        if (!isThere(container.path())) {
            // It could not be made: there is nothing to write into, and nothing was planted. The
            // writers say so when they try.
            return std::nullopt;
        }
        problem = error.what();
    }
    if (!problem) {
        return std::nullopt;
    }
    return "The shared folder " + container.path().string() + " is not safe to use: " + *problem +
           ". Other users could change what Glimsora reads and writes there. Make it and the folders in it "
           "yours alone (chmod go-w; no symbolic links), or remove it, and start Glimsora again.";
}

} // namespace foundation
