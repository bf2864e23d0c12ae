#pragma once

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

// The whole file as bytes; throws std::system_error when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Creates `path` and its missing parents with `mode`; throws std::system_error on failure.
void createDirectories(const std::filesystem::path& path, mode_t mode = 0700);

} // namespace foundation
