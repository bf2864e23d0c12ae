/*
 * Gives a test a fresh directory under /tmp, points GLIMSORA_CONTAINER at it, and deletes the
 * whole tree when the object dies; copying is deleted so that only one object removes it.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace pallavorn::testing {

// A fresh shared container in /tmp for the life of the object, announced through
// GLIMSORA_CONTAINER.
class TemporaryContainer {
public:
    TemporaryContainer() {
        // mkdtemp fills in the X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/glimsora-daemon-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
        setenv("GLIMSORA_CONTAINER", root_.c_str(), 1);
    }
    ~TemporaryContainer() {
        std::error_code error;
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::filesystem::remove_all(root_, error);
    }
    TemporaryContainer(const TemporaryContainer&) = delete;
    TemporaryContainer& operator=(const TemporaryContainer&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path supportFolder(const std::string& name = "Glimsora") const {
        return root_ / "Library" / "Application Support" / name;
    }

private:
    std::filesystem::path root_;
};

} // namespace pallavorn::testing
