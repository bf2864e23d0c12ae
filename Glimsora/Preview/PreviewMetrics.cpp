/*
 * Counts the preview's frames in a window that opens at construction, at reset and after each
 * logged line, and logs a summary once the window is at least a second old. Only recordDelivered
 * closes a window, so lines appear only while camera frames arrive; it builds the line under lock_
 * and logs outside it. Every counter shares the one lock_, and time comes only from now_, so tests
 * drive the window with their own clock.
 */
#include "Glimsora/Preview/PreviewMetrics.hpp"

#include "Platform/Foundation/StringFormat.hpp"

#include <algorithm>
#include <chrono>

namespace glimsora {

PreviewMetrics::PreviewMetrics(std::function<double()> now)
    : logger_("com.durnvexel.glimsora", "PreviewPerf"), now_(std::move(now)), windowStart_(now_()) {}

double PreviewMetrics::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Leaves lastProducedAt_ alone, so the gap between the last frame of one window and the first of
// the next still counts.
void PreviewMetrics::clearWindowLocked(double now) {
    windowStart_ = now;
    delivered_ = 0;
    dropped_ = 0;
    processed_ = 0;
    procTimeTotal_ = 0;
    procTimeMax_ = 0;
    totals_ = {};
    maxGap_ = 0;
}

void PreviewMetrics::reset() {
    foundation::LockGuard guard(lock_);
    clearWindowLocked(now_());
    // Forgets the last processed frame too, so the first frame after a reset records no gap.
    lastProducedAt_ = 0;
}

void PreviewMetrics::recordDelivered() {
    std::optional<std::string> line;
    {
        foundation::LockGuard guard(lock_);
        ++delivered_;
        // A long pause stretches the window: after five idle seconds the next delivery logs rates
        // averaged over all six.
        line = flushLineLocked();
    }
    if (line) {
        logger_.notice("preview " + *line);
    }
}

void PreviewMetrics::recordDropped() {
    foundation::LockGuard guard(lock_);
    ++dropped_;
}

void PreviewMetrics::recordProcessed(double duration, const PreviewStageTimings& timings) {
    const double now = now_();
    foundation::LockGuard guard(lock_);
    ++processed_;
    procTimeTotal_ += duration;
    procTimeMax_ = std::max(procTimeMax_, duration);
    totals_.resize += timings.resize;
    totals_.pipeline += timings.pipeline;
    totals_.exportTime += timings.exportTime;
    totals_.cgimage += timings.cgimage;
    totals_.landmarks += timings.landmarks;
    totals_.skinModel += timings.skinModel;
    totals_.teethModel += timings.teethModel;
    totals_.metal += timings.metal;
    if (lastProducedAt_ != 0) {
        maxGap_ = std::max(maxGap_, now - lastProducedAt_);
    }
    lastProducedAt_ = now;
}

std::optional<std::string> PreviewMetrics::flushLineLocked() {
    const double now = now_();
    const double elapsed = now - windowStart_;
    if (elapsed < 1.0) {
        return std::nullopt;
    }
    // With 30 processed frames and 0.6 s of pipeline time, pipe is 0.6 / 30 * 1000 = 20 ms; with
    // none or one frame the totals are divided by 1.
    const double n = processed_ < 2 ? 1.0 : double(processed_);
    auto averageMs = [n](double total) { return total / n * 1000; };
    const double pipe = averageMs(totals_.pipeline);
    const double landmarks = averageMs(totals_.landmarks);
    const double skin = averageMs(totals_.skinModel);
    const double teeth = averageMs(totals_.teethModel);
    const double metal = averageMs(totals_.metal);
    const double other = std::max(pipe - landmarks - skin - teeth - metal, 0.0);
    std::string line = foundation::formatString(
        "in %.1ffps  out %.1ffps  drop %.1f/s | proc avg %.1fms (pipe %.1f [lm %.1f skin %.1f teeth %.1f metal "
        "%.1f other %.1f] export %.1f cg %.1f resize %.1f) max %.1fms | gap max %.0fms",
        delivered_ / elapsed, processed_ / elapsed, dropped_ / elapsed, averageMs(procTimeTotal_), pipe, landmarks,
        skin, teeth, metal, other, averageMs(totals_.exportTime), averageMs(totals_.cgimage),
        averageMs(totals_.resize), procTimeMax_ * 1000, maxGap_ * 1000);
    clearWindowLocked(now);
    return line;
}

} // namespace glimsora
