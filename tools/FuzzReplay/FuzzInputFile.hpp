#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// For fuzz drivers whose code under test reads a file: a private folder made once and removed at
// exit, and the input written into a file of it.
namespace fuzzing {

inline const std::filesystem::path& scratchFolder() {
    // Never destroyed, so that the removal at exit can still name it.
    static const std::filesystem::path* const folder = [] {
        // Drivers write a file per input: TMPDIR may name a folder in memory.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/glimsora-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return new std::filesystem::path(pattern);
    }();
    static const bool removedAtExit = std::atexit([] { std::filesystem::remove_all(scratchFolder()); }) == 0;
    (void)removedAtExit;
    return *folder;
}

inline void writeInput(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace fuzzing
