#pragma once

#include "Glimsora/Preview/PreviewTypes.hpp"
#include "Platform/Foundation/Log.hpp"

#include <functional>
#include <mutex>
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
    // window after a line. The caller holds the lock.
    std::optional<std::string> flushLineLocked();
    void clearWindowLocked(double now);

    foundation::Logger logger_;
    std::function<double()> now_;
    std::mutex lock_;
    double windowStart_ = 0;
    int delivered_ = 0;
    int dropped_ = 0;
    int processed_ = 0;
    double procTimeTotal_ = 0;
    double procTimeMax_ = 0;
    PreviewStageTimings totals_;
    double lastProducedAt_ = 0; // 0: none since the last reset
    double maxGap_ = 0;
};

} // namespace glimsora
