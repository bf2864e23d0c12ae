#pragma once

#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"
#include "Glimsora/Preview/PreviewCamera.hpp"
#include "Glimsora/Preview/PreviewEngineLock.hpp"
#include "Glimsora/Preview/PreviewMetrics.hpp"
#include "Glimsora/Preview/PreviewTelemetryRecording.hpp"
#include "Glimsora/Preview/PreviewTypes.hpp"
#include "PallavornCore/Capture/CameraCapture.hpp"
#include "Platform/Capture/CaptureTypes.hpp"
#include "Platform/Foundation/RepeatingTimer.hpp"
#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/Foundation/ThreadSafetyAnnotations.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
    // The identifiers of the cameras connected now, which a camera that went missing waits for.
    std::function<std::vector<std::string>()> connectedCameraIDs;
    std::function<std::vector<std::filesystem::path>()> modelFolders;
    // None: nothing is reported.
    std::shared_ptr<PreviewTelemetryRecording> telemetry;

    static PreviewEngineDependencies standard();
};

// The preview engine's work, apart from Qt: the start task, the camera's frames handed one at a
// time to the processor (frames that arrive while one is processed are dropped), the camera
// watchdog and the metrics. It reports the status, frame and stand-in camera it publishes
// through sinks, in the order it publishes them. Shared with its queues, which hold it weakly.
//
// Only the current camera's frames are shown: every camera reaches the engine through a relay of
// its own, and a frame counts only while its relay is the current one, up to its publication.
// A camera that goes missing is let go; the watchdog opens the chosen camera again once a camera
// is connected, and opens the chosen one again when the library had to show another in its place.
class PreviewEngineCore final : public std::enable_shared_from_this<PreviewEngineCore> {
public:
    struct Sinks {
        std::function<void(const PreviewStatus&)> status;
        std::function<void(const std::optional<PreviewFrame>&)> frame;
        // The name of the camera shown in place of the chosen one, which is not connected; none
        // while the chosen one is shown (or nothing is).
        std::function<void(const std::optional<std::string>&)> standInCamera;
    };

    // `lockObserver`: for tests, which step in where the engine lets go of its locks.
    PreviewEngineCore(PreviewEngineDependencies dependencies, Sinks sinks,
                      std::shared_ptr<PreviewLockObserver> lockObserver = nullptr);
    ~PreviewEngineCore();

    void start(const std::optional<std::string>& cameraID, const FilterSettings& filter);
    void updateSettings(const FilterSettings& filter);
    void updatePerspectiveStrength(float strength);
    void stop(const std::string& message);
    void recordPreviewOff(const FilterSettings& filter, const std::optional<std::string>& cameraID);
    // Stops the run and publishes nothing more; for the engine's destruction. Returns once no
    // start task runs.
    void shutDown();

private:
    class CameraRelay;

    // Where start tasks run, one after the other: one queue for the whole process, whose thread
    // never ends. The OpenCL compiler that builds the retouch kernels there installs a signal
    // stack of its own in that thread, which the thread's end would leave behind (and which the
    // address sanitizer cannot release).
    static foundation::SerialQueue& startQueue();
    void runStartTask(const std::string& cameraID, const FilterSettings& filter, std::uint64_t generation);
    void ensureCameraAccess() const;

    // What the current camera's relay hands on, on the camera's queue.
    void cameraDelivered(const CameraRelay& relay, const video::PixelBufferRef& pixelBuffer, video::MediaTime timestamp);
    void cameraFailed(const CameraRelay& relay, const std::exception_ptr& failure);
    void cameraIdentified(const CameraRelay& relay, const pallavorn::CameraSourceDiagnostics& diagnostics);
    void processFrame(const std::shared_ptr<PreviewProcessor>& processor, const std::shared_ptr<CameraRelay>& relay,
                      const video::PixelBufferRef& pixelBuffer, video::MediaTime timestamp);

    // Makes the run's camera, with a new relay, the current one; the caller holds the state lock
    // and then starts it with startCamera.
    std::shared_ptr<PreviewCamera> openCameraLocked() GLIMSORA_REQUIRES(stateLock_);
    void startCamera(const std::shared_ptr<PreviewCamera>& camera);
    // Lets the current camera go: its frames show nothing more. Returns it for the caller to stop
    // outside the lock.
    std::shared_ptr<PreviewCamera> releaseCameraLocked() GLIMSORA_REQUIRES(stateLock_);
    // Ends the run: a start task still building installs nothing, and nothing of the run's
    // camera shows any more. Returns the generation of what comes next.
    std::uint64_t stopCaptureOnly();
    void startWatchdogLocked() GLIMSORA_REQUIRES(stateLock_);
    void watchCamera();
    void checkForStall(double time);
    void reopenCameraIfBack();

    void publishStatus(const PreviewStatus& status) GLIMSORA_EXCLUDES(publishMutex_);
    void publishFrame(const std::optional<PreviewFrame>& frame) GLIMSORA_EXCLUDES(publishMutex_);
    void publishStandInCamera(const std::optional<std::string>& name) GLIMSORA_EXCLUDES(publishMutex_);
    // Publishes `status` (and, with `clearFrame`, no frame) only while the published state is
    // one of `states`; the test and the publication are one step.
    void publishStatusIfState(std::initializer_list<PreviewStatusState> states, const PreviewStatus& status,
                              bool clearFrame) GLIMSORA_EXCLUDES(publishMutex_);
    // The same, for a caller that holds publishMutex_.
    void publishStatusLocked(const PreviewStatus& status) GLIMSORA_REQUIRES(publishMutex_);
    void publishStatusIfStateLocked(std::initializer_list<PreviewStatusState> states, const PreviewStatus& status,
                                    bool clearFrame) GLIMSORA_REQUIRES(publishMutex_);

    PreviewEngineDependencies dependencies_;
    std::shared_ptr<PreviewLockObserver> lockObserver_;
    PreviewMetrics metrics_;

    // Publication: the sinks, and the state last published, which the queues test. Taken before
    // stateLock_ where a publication depends on the run's state.
    PreviewEngineLock publishMutex_{lockObserver_.get()};
    Sinks sinks_ GLIMSORA_GUARDED_BY(publishMutex_);
    PreviewStatusState publishedState_ GLIMSORA_GUARDED_BY(publishMutex_) = PreviewStatusState::idle;

    // The run and its bookkeeping.
    PreviewEngineLock stateLock_{lockObserver_.get()};
    std::uint64_t generation_ GLIMSORA_GUARDED_BY(stateLock_) = 0; // identity of the latest start or stop
    float perspectiveStrength_ GLIMSORA_GUARDED_BY(stateLock_) = 0;
    std::string cameraID_ GLIMSORA_GUARDED_BY(stateLock_); // the camera the run was started for
    std::shared_ptr<PreviewCamera> camera_ GLIMSORA_GUARDED_BY(stateLock_);
    std::shared_ptr<CameraRelay> cameraRelay_ GLIMSORA_GUARDED_BY(stateLock_); // none while no camera is open
    // The camera went missing; waiting for one to connect.
    bool cameraMissing_ GLIMSORA_GUARDED_BY(stateLock_) = false;
    // The library opened another camera than the chosen one.
    bool showingStandIn_ GLIMSORA_GUARDED_BY(stateLock_) = false;
    std::shared_ptr<PreviewProcessor> processor_ GLIMSORA_GUARDED_BY(stateLock_);
    std::shared_ptr<PreviewSettingsStore> settingsStore_ GLIMSORA_GUARDED_BY(stateLock_);
    bool isProcessing_ GLIMSORA_GUARDED_BY(stateLock_) = false;
    double captureStartedAt_ GLIMSORA_GUARDED_BY(stateLock_) = 0;
    double lastFrameAt_ GLIMSORA_GUARDED_BY(stateLock_) = 0; // 0: no frame yet
    std::optional<std::string> telemetryCameraID_ GLIMSORA_GUARDED_BY(stateLock_);
    std::optional<FilterSettings> telemetryFilter_ GLIMSORA_GUARDED_BY(stateLock_);

    // Declared before the timer, which schedules its ticks on the watchdog queue.
    foundation::SerialQueue processingQueue_{"Glimsora.NativePreview.Processing"};
    foundation::SerialQueue watchdogQueue_{"Glimsora.NativePreview.Watchdog"};
    std::unique_ptr<foundation::RepeatingTimer> watchdog_ GLIMSORA_GUARDED_BY(stateLock_);
};

} // namespace glimsora
