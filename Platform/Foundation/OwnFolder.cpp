/*
 * Checks that a folder is a directory owned by the effective user and not writable by group or
 * others, giving the reason when it is not and nothing when it is. The path form uses lstat and
 * refuses a symbolic link itself; the descriptor form examines what is already open.
 */
#include "Platform/Foundation/OwnFolder.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace {

std::string octalMode(mode_t mode) {
    char text[8];
    // The permission bits with setuid, setgid and sticky, as four octal digits: 040755 gives 0755.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why the entry of `status` is not a folder that only this user can change.
std::optional<std::string> whyNotOwn(const struct stat& status, const std::filesystem::path& shown) {
    if (!S_ISDIR(status.st_mode)) {
        return shown.string() + " is not a folder";
    }
    if (status.st_uid != ::geteuid()) {
        return shown.string() + " belongs to user " + std::to_string(status.st_uid) + ", not to user " +
               std::to_string(::geteuid());
    }
    // Either write bit fails the check, whatever the other bits are.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return shown.string() + " can be written by other users (mode " + octalMode(status.st_mode) + ")";
    }
    return std::nullopt;
}

std::optional<std::string> whyNotExamined(const std::filesystem::path& shown) {
    // Saved first, since building the message may change errno.
    const int error = errno;
    return shown.string() + " cannot be examined (" + std::strerror(error) + ")";
}

} // namespace

std::optional<std::string> whyNotOwnFolder(const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        return whyNotExamined(folder);
    }
    if (S_ISLNK(status.st_mode)) {
        return folder.string() + " is a symbolic link";
    }
    return whyNotOwn(status, folder);
}

std::optional<std::string> whyNotOwnOpenFolder(int folder, const std::filesystem::path& shown) {
    struct stat status {};
    if (::fstat(folder, &status) != 0) {
        return whyNotExamined(shown);
    }
    return whyNotOwn(status, shown);
}

} // namespace foundation
