#pragma once

#include <map>
#include <string>

// Time the device spends running each kind of command, gathered for benchmarks. Off until
// started; only queues made after the start record their commands.
namespace gpu {

// What one kind of command cost since profiling started or was last taken.
struct CommandCost {
    double milliseconds = 0;
    int runs = 0;
};

void startCommandProfiling();
bool commandProfilingStarted();

// The costs by command label (a kernel's function name, or "copy WxH" for a blit), emptied.
std::map<std::string, CommandCost> takeCommandProfile();

namespace detail {
void addCommandCost(const std::string& label, double milliseconds);
}

} // namespace gpu
