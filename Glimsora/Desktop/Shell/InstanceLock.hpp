#pragma once

#include "Platform/Foundation/UniqueDescriptor.hpp"

#include <filesystem>
#include <optional>
#include <utility>

namespace glimsora {

// The lock that the running Glimsora holds on a file beside its socket for as long as it runs.
// The kernel lets go of it only when the holder releases it or its process ends, however it ends:
// a start that cannot take it knows that a Glimsora process still lives, even when that one cannot
// answer (stopped, busy, or ending after its last event loop).
class InstanceLock {
public:
    // Takes the lock at `path`, in a folder that only we can change (made 0700 when missing);
    // none when another holder has it. Throws std::system_error when the folder is not ours alone
    // or the file cannot be opened.
    static std::optional<InstanceLock> take(const std::filesystem::path& path);

private:
    explicit InstanceLock(foundation::UniqueDescriptor file) : file_(std::move(file)) {}

    foundation::UniqueDescriptor file_;
};

} // namespace glimsora
