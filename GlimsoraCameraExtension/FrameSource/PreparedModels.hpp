#pragma once

#include "Platform/Foundation/Mutex.hpp"

#include <filesystem>
#include <map>
#include <cstdint>
#include <string>
#include <vector>

namespace pallavorn {

// The model packages compiled once per daemon run. Every frame source loads its models from these
// compiled copies, so a client that starts and stops the stream over and over costs a load each
// time, not a compile and a copy of the files as well. The copies live in the temporary folder,
// which cleaners may empty while the daemon runs: a copy found gone, or changed since it was made
// (a file emptied in place, say), is compiled again.
class PreparedModels {
public:
    // The daemon's models, prepared on first use.
    static PreparedModels& shared();

    PreparedModels() = default;
    ~PreparedModels();
    PreparedModels(const PreparedModels&) = delete;
    PreparedModels& operator=(const PreparedModels&) = delete;

    // The compiled form ("<name>.mlmodelc") of `packageURL`, made at the first call for that
    // package and again when a copy is no longer whole (one log line names those found so). Throws
    // ml::MLModelError as the compiler does; a failed package is tried again at the next call.
    std::filesystem::path compiled(const std::filesystem::path& packageURL);

    // Removes every compiled copy (the daemon does so as it ends); the next call compiles again.
    void removeAll();

private:
    // A file the compiler wrote, as it was then.
    struct CopiedFile {
        std::filesystem::path path;
        std::uintmax_t size = 0;
        std::string checksum;
    };
    struct Copy {
        std::filesystem::path compiled;
        std::vector<CopiedFile> files;
    };

    static bool isWhole(const Copy& copy, bool checksums);
    // Forgets (and removes) each copy no longer whole; checksums only that of `packageInUse`.
    void forgetCopiesNotWhole(const std::filesystem::path& packageInUse) GLIMSORA_REQUIRES(mutex_);

    foundation::Mutex mutex_;
    std::map<std::filesystem::path, Copy> copies_ GLIMSORA_GUARDED_BY(mutex_);
};

} // namespace pallavorn
