#include "Platform/Foundation/RuntimeFolder.hpp"

#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/OwnFolder.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace foundation {

namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return std::string(value);
}

// `folder` when only this user can change it: no one else can then listen in our place.
std::filesystem::path ownFolder(const std::filesystem::path& folder) {
    if (const auto problem = whyNotOwnFolder(folder)) {
        throw std::system_error(EPERM, std::generic_category(), "runtime folder " + *problem);
    }
    return folder;
}

} // namespace

RuntimeFolderPlaces RuntimeFolderPlaces::standard() {
    return {environmentValue("XDG_RUNTIME_DIR"), "/run/user", homeDirectory()};
}

std::filesystem::path userRuntimeFolder(const RuntimeFolderPlaces& places) {
    if (places.declared && places.declared->starts_with('/')) return ownFolder(*places.declared);
    const std::string uid = std::to_string(::geteuid());
    const std::filesystem::path perUser = places.perUserRoot / uid;
    struct stat status {};
    if (::lstat(perUser.c_str(), &status) == 0) return ownFolder(perUser);

    // No session gave this user a runtime folder. One in the temporary folder could be made
    // first by another user; the user's own home is closed to them.
    const std::filesystem::path fallback = places.home / ".cache" / ("glimsora-runtime-" + uid);
    createDirectories(fallback.parent_path(), 0700);
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot create runtime folder " + fallback.string());
    }
    return ownFolder(fallback);
}

} // namespace foundation
