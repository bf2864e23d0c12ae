#pragma once

// Running a process out of descriptors, for tests of listeners that must survive it.

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace localsocket::testing {

// One above the highest descriptor open now.
inline rlim_t nextDescriptor() {
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    return static_cast<rlim_t>(highest + 1);
}

// The descriptor limit lowered for the life of the object.
class LoweredDescriptorLimit {
public:
    explicit LoweredDescriptorLimit(rlim_t limit) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const rlimit lowered{limit, saved_.rlim_max};
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LoweredDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
    LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// Every descriptor the process may still open, taken until the object ends; `leaving` of them
// are given back at once.
class DescriptorHoard {
public:
    explicit DescriptorHoard(std::size_t leaving = 0) {
        for (int descriptor; (descriptor = ::dup(STDIN_FILENO)) >= 0;) taken_.push_back(descriptor);
        for (; leaving > 0 && !taken_.empty(); --leaving) {
            ::close(taken_.back());
            taken_.pop_back();
        }
    }
    ~DescriptorHoard() {
        for (const int descriptor : taken_) ::close(descriptor);
    }
    DescriptorHoard(const DescriptorHoard&) = delete;
    DescriptorHoard& operator=(const DescriptorHoard&) = delete;

private:
    std::vector<int> taken_;
};

} // namespace localsocket::testing
