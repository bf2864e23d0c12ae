#pragma once

#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"
#include "Glimsora/Preview/PreviewCamera.hpp"
#include "Glimsora/Preview/PreviewMetrics.hpp"
#include "Glimsora/Preview/PreviewTelemetryRecording.hpp"
#include "Glimsora/Preview/PreviewTypes.hpp"
#include "PallavornCore/Capture/CameraCapture.hpp"
#include "Platform/Capture/CaptureTypes.hpp"
#include "Platform/Foundation/RepeatingTimer.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace glimsora {

class PreviewProcessor;
class PreviewSettingsStore;

// What the preview engine is built on; `standard()` gives the application's.
struct PreviewEngineDependencies {
    std::function<capture::AuthorizationStatus()> cameraAuthorization;
    MakePreviewCamera makeCamera;
    std::function<std::vector<std::filesystem::path>()> modelFolders;
    // None: nothing is reported.
    std::shared_ptr<PreviewTelemetryRecording> telemetry;

    static PreviewEngineDependencies standard();
};

// The preview engine's work, apart from Qt: the start task, the camera's frames handed one at a
// time to the processor (frames that arrive while one is processed are dropped), the stall
// watchdog and the metrics. It reports the status and frame it publishes through two sinks, in
// the order it publishes them. Shared with its queues, which hold it weakly.
class PreviewEngineCore final : public pallavorn::CameraCaptureDelegate,
                                public std::enable_shared_from_this<PreviewEngineCore> {
public:
    struct Sinks {
        std::function<void(const PreviewStatus&)> status;
        std::function<void(const std::optional<PreviewFrame>&)> frame;
    };

    PreviewEngineCore(PreviewEngineDependencies dependencies, Sinks sinks);
    ~PreviewEngineCore() override;

    void start(const std::optional<std::string>& cameraID, const FilterSettings& filter);
    void updateSettings(const FilterSettings& filter);
    void updatePerspectiveStrength(float strength);
    void stop(const std::string& message);
    void recordPreviewOff(const FilterSettings& filter, const std::optional<std::string>& cameraID);
    // Stops the run and publishes nothing more; for the engine's destruction. Returns once no
    // start task runs.
    void shutDown();

    void cameraCapture(pallavorn::CameraCapture& capture, const video::PixelBufferRef& didOutput,
                       video::MediaTime timestamp) override;
    void cameraCapture(pallavorn::CameraCapture& capture, std::exception_ptr didFail) override;

private:
    // Where start tasks run, one after the other: one queue for the whole process, whose thread
    // never ends. The OpenCL compiler that builds the retouch kernels there installs a signal
    // stack of its own in that thread, which the thread's end would leave behind (and which the
    // address sanitizer cannot release).
    static foundation::SerialQueue& startQueue();
    void runStartTask(const std::string& cameraID, const FilterSettings& filter, std::uint64_t generation);
    void ensureCameraAccess() const;
    void processFrame(const std::shared_ptr<PreviewProcessor>& processor, const video::PixelBufferRef& pixelBuffer,
                      video::MediaTime timestamp, std::uint64_t generation);
    void stopCaptureOnly();
    void startWatchdogLocked();
    void checkForStall();

    void publishStatus(const PreviewStatus& status);
    void publishFrame(const std::optional<PreviewFrame>& frame);
    // Publishes `status` (and, with `clearFrame`, no frame) only while the published state is
    // one of `states`; the test and the publication are one step.
    void publishStatusIfState(std::initializer_list<PreviewStatusState> states, const PreviewStatus& status,
                              bool clearFrame);

    PreviewEngineDependencies dependencies_;
    PreviewMetrics metrics_;

    // Publication: the sinks, and the state last published, which the queues test.
    std::mutex publishMutex_;
    Sinks sinks_;
    PreviewStatusState publishedState_ = PreviewStatusState::idle;

    // The run and its bookkeeping.
    std::mutex stateLock_;
    std::uint64_t generation_ = 0; // identity of the latest start or stop
    float perspectiveStrength_ = 0;
    std::shared_ptr<PreviewCamera> camera_;
    std::shared_ptr<PreviewProcessor> processor_;
    std::shared_ptr<PreviewSettingsStore> settingsStore_;
    bool isProcessing_ = false;
    double captureStartedAt_ = 0;
    double lastFrameAt_ = 0; // 0: no frame yet
    std::optional<std::string> telemetryCameraID_;
    std::optional<FilterSettings> telemetryFilter_;

    // Declared before the timer, which schedules its ticks on the watchdog queue.
    foundation::SerialQueue processingQueue_{"Glimsora.NativePreview.Processing"};
    foundation::SerialQueue watchdogQueue_{"Glimsora.NativePreview.Watchdog"};
    std::unique_ptr<foundation::RepeatingTimer> watchdog_;
};

} // namespace glimsora
