#include "Platform/Compute/CommandProfile.hpp"

#include <atomic>
#include <utility>
#include <mutex>

namespace gpu {

namespace {

std::atomic<bool> started{false};
std::mutex profileMutex;

std::map<std::string, CommandCost>& profile() {
    static std::map<std::string, CommandCost> costs;
    return costs;
}

} // namespace

void startCommandProfiling() {
    started = true;
}

bool commandProfilingStarted() {
    return started;
}

std::map<std::string, CommandCost> takeCommandProfile() {
    const std::lock_guard lock(profileMutex);
    return std::exchange(profile(), {});
}

void detail::addCommandCost(const std::string& label, double milliseconds) {
    const std::lock_guard lock(profileMutex);
    auto& cost = profile()[label];
    cost.milliseconds += milliseconds;
    ++cost.runs;
}

} // namespace gpu
