#include "Platform/Foundation/RuntimeFolder.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace foundation {

namespace {

// A folder, not a link, that belongs to this user; when `isPrivate`, one that no one else may enter.
bool isOwnFolder(const std::filesystem::path& folder, bool isPrivate) {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (!isPrivate || (status.st_mode & 077) == 0);
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return std::string(value);
}

} // namespace

RuntimeFolderPlaces RuntimeFolderPlaces::standard() {
    return {environmentValue("XDG_RUNTIME_DIR"), "/run/user", environmentValue("TMPDIR").value_or("/tmp")};
}

std::filesystem::path userRuntimeFolder(const RuntimeFolderPlaces& places) {
    if (places.declared && places.declared->starts_with('/')) return *places.declared;
    const std::string uid = std::to_string(::geteuid());
    const std::filesystem::path perUser = places.perUserRoot / uid;
    if (isOwnFolder(perUser, false)) return perUser;

    // No session gave this user a runtime folder: one of its own in the temporary folder, which
    // others can write to, so it is trusted only when it is this user's and closed to others.
    const std::filesystem::path fallback = places.temporary / ("glimsora-runtime-" + uid);
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + fallback.string());
    }
    if (!isOwnFolder(fallback, true)) {
        throw std::system_error(EPERM, std::generic_category(),
                                fallback.string() + " is not a private folder of this user's");
    }
    return fallback;
}

} // namespace foundation
