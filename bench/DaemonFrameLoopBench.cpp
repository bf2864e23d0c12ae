// The camera daemon's frame loop as it runs for a consumer: a synthetic photo camera at 30 frames
// a second, the capture, the newest-wins hand-off, face tracking, retouch and export, up to the
// frame handed to the transports. For 1280 x 720 and 1920 x 1080 it prints the milliseconds from
// capture to hand-off (median and p95), the time between handed-off frames, the camera frames
// dropped and the process's CPU time per handed-off frame.
#include "GlimsoraCameraExtension/Provider/PallavornCameraProviderSource.hpp"
#include "GlimsoraCameraExtension/Services/PallavornActivityStore.hpp"
#include "Platform/Foundation/HostClock.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The synthetic camera's rate, used only to estimate how many frames it produced in the measured
// window; it must match the "@30" in the camera string built in run.
constexpr double cameraRate = 30;
// Frames recorded before the warm-up ends are thrown away by the take calls in run, so model
// loading and start-up do not count.
constexpr auto warmUp = 8s;
constexpr auto measured = 20s;

// Hands nothing anywhere; notes when each camera frame reached it.
class RecordingTransport final : public vcam::Transport {
public:
    std::string name() const override { return "recording"; }
    // host() dereferences this pointer, so it may only be called after start has run.
    void start(vcam::TransportHost& host) override { host_ = &host; }
    void stop() override {}
    void send(const std::string&, const std::vector<std::string>&, const video::SampleBufferRef&) override {
        // The mutex guards the list, because send adds to it while takeSent on the benchmark
        // thread may be emptying it.
        std::lock_guard lock(mutex_);
        sentNanoseconds_.push_back(foundation::hostTimeNanoseconds());
    }
    void propertiesChanged(const std::string&, const vcam::StreamProperties&) override {}
    void streamsChanged() override {}

    vcam::TransportHost& host() { return *host_; }
    // Returns the recorded times and leaves the list empty, so each call covers only the frames
    // since the previous one.
    std::vector<std::uint64_t> takeSent() {
        std::lock_guard lock(mutex_);
        return std::exchange(sentNanoseconds_, {});
    }

private:
    vcam::TransportHost* host_ = nullptr;
    std::mutex mutex_;
    std::vector<std::uint64_t> sentNanoseconds_;
};

// The frame source's debug lines "Published <kind>, <ms> ms after capture".
class PublishedFrames {
public:
    // For "Published retouched, 12.5 ms after capture", at is the index of ", ", substr(10, at -
    // 10) is "retouched" (10 is the length of "Published "), and strtod from at + 2 reads 12.5 and
    // stops at the space. Other lines are ignored.
    void record(const foundation::LogRecord& record) {
        const auto at = record.message.find(", ");
        if (!record.message.starts_with("Published ") || at == std::string::npos) {
            return;
        }
        std::lock_guard lock(mutex_);
        latencies_.push_back(std::strtod(record.message.c_str() + at + 2, nullptr));
        ++kinds_[record.message.substr(10, at - 10)];
    }
    std::vector<double> take() {
        std::lock_guard lock(mutex_);
        // The kind counts are cleared as well, so kinds() must be read before take, as run does.
        kinds_.clear();
        return std::exchange(latencies_, {});
    }
    // "retouched 200, passthroughNoFace 3" for the frames not yet taken.
    std::string kinds() {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const auto& [kind, count] : kinds_) {
            text += (text.empty() ? "" : ", ") + kind + " " + std::to_string(count);
        }
        return text;
    }

private:
    std::mutex mutex_;
    std::vector<double> latencies_;
    std::map<std::string, int> kinds_;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

// CPU time of every thread in the process, including the daemon's pipeline threads, so a
// difference of two readings is the whole process's work.
double processCPUSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

void run(int width, int height, PublishedFrames& published) {
    // For example "photo:1280x720@30:" followed by the photo's path; it is set before the provider
    // source is made.
    const std::string camera = "photo:" + std::to_string(width) + "x" + std::to_string(height) + "@30:" +
                               graphics::graceHopperPhotoPath.string();
    setenv("GLIMSORA_SYNTHETIC_CAMERAS", camera.c_str(), 1);
    auto transport = std::make_unique<RecordingTransport>();
    // The reference is kept before ownership moves into the list, so run can still drain the
    // timestamps.
    RecordingTransport& recorder = *transport;
    std::vector<std::unique_ptr<vcam::Transport>> transports;
    transports.push_back(std::move(transport));
    auto providerSource = pallavorn::PallavornCameraProviderSource::make(nullptr, std::move(transports));
    vcam::Provider::startService(providerSource->provider());

    vcam::TransportHost& host = recorder.host();
    const std::string streamID = host.devices().front().streams.front().streamID;
    // The client name "BENCH" ties together the connect, start, stop and disconnect calls.
    host.connectClient({"BENCH", getpid(), "bench"});
    host.startStream(streamID, "BENCH");

    std::this_thread::sleep_for(warmUp);
    published.take();
    recorder.takeSent();
    const double cpuStart = processCPUSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(measured);
    const double cpu = processCPUSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // Read before take, because take clears the counts.
    const std::string kinds = published.kinds();
    const std::vector<double> latencies = published.take();
    const std::vector<std::uint64_t> sent = recorder.takeSent();

    host.stopStream(streamID, "BENCH");
    host.disconnectClient("BENCH");
    vcam::Provider::stopService(providerSource->provider());

    std::vector<double> intervals;
    // Gaps in milliseconds between consecutive hand-offs; n sends give n - 1 gaps.
    for (std::size_t i = 1; i < sent.size(); ++i) {
        intervals.push_back(static_cast<double>(sent[i] - sent[i - 1]) / 1e6);
    }
    // An estimate from wall time: 20 s at 30 fps is 600 frames, so 560 published frames count as
    // 40 dropped (6.7 %).
    const double captured = cameraRate * wall;
    const auto frames = static_cast<double>(latencies.size());
    std::printf("%dx%d: %zu camera frames handed off in %.1f s (%.1f fps): %s\n", width, height, latencies.size(),
                wall, frames / wall, kinds.c_str());
    std::printf("  capture to hand-off: median %.1f ms, p95 %.1f ms\n", percentile(latencies, 0.5),
                percentile(latencies, 0.95));
    std::printf("  between hand-offs:   median %.1f ms, p95 %.1f ms\n", percentile(intervals, 0.5),
                percentile(intervals, 0.95));
    std::printf("  camera frames dropped at 30 fps: %.0f of %.0f (%.0f%%)\n", captured - frames, captured,
                100 * (captured - frames) / captured);
    // Cores busy is CPU over wall time: 30 s of CPU in 20 s is 1.5 cores.
    std::printf("  CPU time per handed-off frame: %.1f ms (%.1f cores busy)\n", frames > 0 ? cpu * 1e3 / frames : 0,
                cpu / wall);
}

} // namespace

int main() {
    // The folder name carries the process id, so concurrent runs do not share a container; it is
    // removed at the end.
    const auto container = std::filesystem::temp_directory_path() / ("glimsora-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(container);
    setenv("GLIMSORA_CONTAINER", container.c_str(), 1);
    // Debug level is needed because the "Published" lines the sink parses are debug lines.
    setenv("GLIMSORA_LOG_LEVEL", "debug", 1);
    PublishedFrames published;
    // The sink holds published by reference, so it is reset to an empty sink before published goes
    // out of scope.
    foundation::Logger::setSink([&](const foundation::LogRecord& record) { published.record(record); });
    run(1280, 720, published);
    run(1920, 1080, published);
    foundation::Logger::setSink({});
    // The activity file's last write is done once the store answers.
    pallavorn::PallavornActivityStore::shared().currentStreamingClients();
    // Removed only after the activity store has answered, so its last write is done before the
    // folder goes.
    std::filesystem::remove_all(container);
    return 0;
}
