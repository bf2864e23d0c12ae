#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace foundation {

struct AtomicWriteOptions {
    // Mode of the written file.
    mode_t fileMode = 0600;
    // Mode of every folder created on the way to the file (existing folders keep theirs).
    mode_t directoryMode = 0700;
};

// Replaces `path` with `contents` so that readers see the old file or the new one, never a part:
// the bytes go to a temporary file in the same folder, are flushed to disk, then renamed over
// `path`. Missing parent folders are created. Failures throw std::system_error and leave any
// existing file untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         const AtomicWriteOptions& options = {});

// As writeFileAtomically, for the entry `name` of the open folder `folder`: the temporary file is
// made there and renamed over `name` there, so the folder's path is not looked up again. Creates
// no folder. `shown` names the file in errors.
void writeFileAtomicallyIn(int folder, const std::string& name, std::string_view contents,
                           const std::filesystem::path& shown, mode_t fileMode = 0600);

// The most `readFile` reads unless told otherwise.
inline constexpr std::size_t defaultReadLimit = std::size_t{64} << 20;

// The whole of a regular file as bytes. Opening never blocks (a FIFO in the file's place is
// refused, not waited on), anything but a regular file (a device such as /dev/zero, a socket, a
// folder) is refused, and a file longer than `maxBytes` is refused rather than read on. Throws
// std::system_error naming the path and the reason.
std::string readFile(const std::filesystem::path& path, std::size_t maxBytes = defaultReadLimit);

// As readFile, for the entry `name` of the open folder `folder`; a symbolic link in its place is
// refused (ELOOP), not followed. `shown` names the file in errors.
std::string readFileIn(int folder, const std::string& name, const std::filesystem::path& shown,
                       std::size_t maxBytes = defaultReadLimit);

// Creates `path` and its missing parents with `mode`; throws std::system_error on failure.
void createDirectories(const std::filesystem::path& path, mode_t mode = 0700);

} // namespace foundation
