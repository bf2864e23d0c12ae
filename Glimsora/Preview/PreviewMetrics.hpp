#pragma once

#include "Glimsora/Preview/PreviewTypes.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <functional>
#include <optional>
#include <string>

namespace glimsora {

// Counts what the preview does and writes one line a second (while camera frames arrive) to
// the log category "PreviewPerf": input and output rates, drops, the average processing time
// by stage, the longest processing time and the longest gap between processed frames.
// Thread-safe.
class PreviewMetrics {
public:
    // `now` gives seconds on a steady clock; tests pass their own.
    explicit PreviewMetrics(std::function<double()> now = steadySeconds);

    void reset();
    // One camera frame reached the preview; writes the line when the window is a second old.
    void recordDelivered();
    // One frame was dropped because another was being processed.
    void recordDropped();
    // One frame was processed successfully in `duration` seconds.
    void recordProcessed(double duration, const PreviewStageTimings& timings);

    static double steadySeconds();

private:
    // The window's line, or none while the window is younger than a second; starts a new
    // window after a line.
    std::optional<std::string> flushLineLocked() GLIMSORA_REQUIRES(lock_);
    void clearWindowLocked(double now) GLIMSORA_REQUIRES(lock_);

    foundation::Logger logger_;
    std::function<double()> now_;
    foundation::Mutex lock_;
    double windowStart_ GLIMSORA_GUARDED_BY(lock_) = 0;
    int delivered_ GLIMSORA_GUARDED_BY(lock_) = 0;
    int dropped_ GLIMSORA_GUARDED_BY(lock_) = 0;
    int processed_ GLIMSORA_GUARDED_BY(lock_) = 0;
    double procTimeTotal_ GLIMSORA_GUARDED_BY(lock_) = 0;
    double procTimeMax_ GLIMSORA_GUARDED_BY(lock_) = 0;
    PreviewStageTimings totals_ GLIMSORA_GUARDED_BY(lock_);
    double lastProducedAt_ GLIMSORA_GUARDED_BY(lock_) = 0; // 0: none since the last reset
    double maxGap_ GLIMSORA_GUARDED_BY(lock_) = 0;
};

} // namespace glimsora
