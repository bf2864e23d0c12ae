/*
 * Implements the stopwatch. The environment is read once per MeshTiming, so a disabled instance
 * costs one branch per lap.
 */
#include "PallavornCore/Tracking/MeshTiming.hpp"

#include "Platform/Foundation/HostClock.hpp"

#include <cstdlib>

namespace pallavorn {

MeshTiming::MeshTiming(std::FILE* output)
    : output_(output), enabled_(std::getenv(environmentVariable) != nullptr),
      start_(foundation::hostTimeNanoseconds()) {}

void MeshTiming::lap(const char* stage) {
    if (!enabled_) {
        return;
    }
    std::fprintf(output_, "[mesh-timing] %s %.2fms\n", stage, foundation::millisecondsSince(start_));
    std::fflush(output_);
    // The restart comes after the print and flush, so each lap measures only its own stage and
    // excludes the cost of writing the line.
    start_ = foundation::hostTimeNanoseconds();
}

} // namespace pallavorn
