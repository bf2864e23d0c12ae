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
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::optional<std::string> whyNotOwnFolder(const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        return folder.string() + " cannot be examined (" + std::strerror(errno) + ")";
    }
    if (S_ISLNK(status.st_mode)) {
        return folder.string() + " is a symbolic link";
    }
    if (!S_ISDIR(status.st_mode)) {
        return folder.string() + " is not a folder";
    }
    if (status.st_uid != ::geteuid()) {
        return folder.string() + " belongs to user " + std::to_string(status.st_uid) + ", not to user " +
               std::to_string(::geteuid());
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return folder.string() + " can be written by other users (mode " + octalMode(status.st_mode) + ")";
    }
    return std::nullopt;
}

} // namespace foundation
