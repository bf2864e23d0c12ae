/*
 * Keeps a process-wide table of device time per command label. Device::makeCommandQueue reads the
 * atomic start flag when it creates a queue. CommandBuffer::reportTimes adds costs through
 * addCommandCost, and takeCommandProfile drains them; both do so under profileMutex.
 */
#include "Platform/Compute/CommandProfile.hpp"

#include "Platform/Foundation/Mutex.hpp"

#include <atomic>
#include <utility>

namespace gpu {

namespace {

std::atomic<bool> started{false};
foundation::Mutex profileMutex;

std::map<std::string, CommandCost>& profile() GLIMSORA_REQUIRES(profileMutex) {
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
    const foundation::LockGuard lock(profileMutex);
    // Returns the collected costs and leaves an empty map, so each take reports only what ran
    // since the previous one.
    return std::exchange(profile(), {});
}

void detail::addCommandCost(const std::string& label, double milliseconds) {
    const foundation::LockGuard lock(profileMutex);
    auto& cost = profile()[label];
    cost.milliseconds += milliseconds;
    ++cost.runs;
}

} // namespace gpu
