/*
 * Resolves the user's home folder, from the environment, then the password database, then "/", and
 * the shared group folder, from an override variable, then XDG_DATA_HOME, then the home folder's
 * .local/share.
 */
#include "Platform/Foundation/AppGroupContainer.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace foundation {

namespace {

// An unset variable and an empty one count alike, so HOME= still falls through to the password
// entry.
const char* nonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

} // namespace

std::filesystem::path homeDirectory() {
    if (const char* home = nonEmptyVariable("HOME")) {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::filesystem::path appGroupContainerURL(const std::string& groupIdentifier) {
    if (const char* container = nonEmptyVariable("GLIMSORA_CONTAINER")) {
        return container;
    }
    if (const char* dataHome = nonEmptyVariable("XDG_DATA_HOME")) {
        return std::filesystem::path(dataHome) / groupIdentifier;
    }
    return homeDirectory() / ".local" / "share" / groupIdentifier;
}

} // namespace foundation
