/*
 * Builds and drives the frame source. The constructor loads the retouch engine and the optional
 * face tracking, and start and stop bracket a run on the capture queue. Captured frames pass
 * through a one-slot hand-off on the state queue to the processing queue, so at most one frame is
 * processed at a time and only the newest waiting frame is kept. Queued work captures
 * shared_from_this, so the object must be owned by a shared_ptr and lives until its blocks finish.
 * stop drains the queues in a set order so that nothing of a run happens after it returns.
 */
#include "GlimsoraCameraExtension/FrameSource/PallavornCameraFrameSource.hpp"
#include "GlimsoraCameraExtension/Services/PallavornCameraTelemetry.hpp"

#include "GlimsoraCameraExtension/FrameSource/FrameSourceModels.hpp"
#include "GlimsoraCameraExtension/FrameSource/PreparedModels.hpp"
#include "GlimsoraCameraExtension/Services/PallavornActivityStore.hpp"
#include "PallavornCore/Retouch/LibraryBundle.hpp"
#include "PallavornCore/Retouch/RetouchModelRunner.hpp"
#include "PallavornCore/Tracking/BlazeFaceDetector.hpp"
#include "Platform/Compute/Device.hpp"
#include "Platform/Foundation/Log.hpp"

namespace pallavorn {

namespace {

// Function-local static, created on first use and shared by every instance.
const foundation::Logger& defaultLog() {
    static const foundation::Logger log("com.durnvexel.glimsora.Extension", "default");
    return log;
}

} // namespace

// The case is kept with the text so that callers can branch on it without parsing the message.
PallavornCameraFrameSource::CaptureConfigurationError::CaptureConfigurationError(Case errorCase,
                                                                                 const std::string& text)
    : std::runtime_error(text), case_(errorCase) {}

auto PallavornCameraFrameSource::CaptureConfigurationError::cameraBusy(const std::string& text)
    -> CaptureConfigurationError {
    return CaptureConfigurationError(Case::cameraBusy, text);
}

auto PallavornCameraFrameSource::CaptureConfigurationError::setup(const std::string& message)
    -> CaptureConfigurationError {
    return CaptureConfigurationError(Case::setup, message);
}

auto PallavornCameraFrameSource::CaptureConfigurationError::permissionDenied() -> CaptureConfigurationError {
    return CaptureConfigurationError(Case::permissionDenied, "Camera access is not allowed.");
}

auto PallavornCameraFrameSource::CaptureConfigurationError::noCamera() -> CaptureConfigurationError {
    return CaptureConfigurationError(Case::noCamera, "No camera is available.");
}

// stream_ is initialised from streamSource_, which is declared before it and so is already set.
PallavornCameraFrameSource::PallavornCameraFrameSource(std::shared_ptr<PallavornCameraStreamSource> streamSource)
    : streamSource_(std::move(streamSource)),
      stream_(streamSource_->stream()),
      session_(std::make_shared<capture::CaptureSession>()),
      output_(capture::CaptureVideoDataOutput::create()),
      captureQueue_(std::make_shared<foundation::SerialQueue>("Pallavorn.CameraExtension.Capture")),
      processQueue_(std::make_shared<foundation::SerialQueue>("Pallavorn.CameraExtension.Process")),
      stateQueue_(std::make_shared<foundation::SerialQueue>("Pallavorn.CameraExtension.State")) {
    if (!stream_) {
        throw std::logic_error("The frame source needs a stream source whose stream is set.");
    }
    // An engine failure is recorded in modelFailureMessage_, not thrown, so construction still
    // succeeds and start later reads the record.
    buildEngine();
    buildFaceTracking();
}

PallavornCameraFrameSource::~PallavornCameraFrameSource() {
    // Queued blocks hold shared references, so this runs only after they have all been released.
    session_->stopRunning();
}

void PallavornCameraFrameSource::buildEngine() {
    try {
        // Throws when either package is missing; the catch below records that instead.
        const auto [skinURL, teethURL] = FrameSourceModels::resolveModelURLs(libraryBundle());
        auto runner = std::make_shared<RetouchModelRunner>(
            PreparedModels::shared().compiled(skinURL), PreparedModels::shared().compiled(teethURL),
            ml::MLComputeUnits::all,
            RetouchModelRunner::ModelNames{"data", "cond", "output_0", "data", "output_0"});
        auto pipeline = std::make_unique<RetouchPipeline>(
            RetouchPipelineConfiguration(1920, 1080, 3, RetouchCompositePath::fused, false, true), std::move(runner));
        exporter_ = std::make_unique<RetouchPixelBufferExporter>(gpu::Device::systemDefault(), 3);
        // Assigned only after the exporter was built, so a throw at any earlier step leaves both
        // members empty.
        pipeline_ = std::move(pipeline);
    } catch (const std::exception& error) {
        pipeline_.reset();
        exporter_.reset();
        // start checks this text to skip opening the camera, and process quotes it when the engine
        // is missing.
        modelFailureMessage_ = error.what();
    }
}

void PallavornCameraFrameSource::buildFaceTracking() {
    const auto bundle = libraryBundle();
    const auto meshURL = FrameSourceModels::resolveMeshModelURL(bundle);
    const auto detectorURL = FrameSourceModels::resolveDetectorModelURL(bundle);
    std::unique_ptr<MeshFaceLandmarker> landmarker;
    // The detector and the mesh are both needed; if either is missing, face tracking stays off.
    if (meshURL && detectorURL) {
        try {
            auto detector = std::make_shared<BlazeFaceDetector>(PreparedModels::shared().compiled(*detectorURL),
                                                                ml::MLComputeUnits::cpuAndNeuralEngine, 0.5f);
            landmarker = std::make_unique<MeshFaceLandmarker>(PreparedModels::shared().compiled(*meshURL),
                                                              std::move(detector),
                                                              ml::MLComputeUnits::cpuAndNeuralEngine, 0.5f);
        } catch (const std::exception&) {
            // A model that fails to load leaves face tracking off instead of failing construction.
            landmarker.reset();
        }
    }
    std::unique_ptr<MediapipeCropCalibrator> calibrator;
    try {
        calibrator = std::make_unique<MediapipeCropCalibrator>();
    } catch (const std::exception&) {
        calibrator.reset();
    }
    // The mesh is of no use without the eye calibration, nor the other way round.
    if (landmarker && calibrator) {
        meshLandmarker_ = std::move(landmarker);
        calibrator_ = std::move(calibrator);
    }
}

void PallavornCameraFrameSource::start() {
    sharedTelemetryClient().startSession();
    // The block holds a shared reference, so the object outlives it even when the caller drops its
    // own.
    captureQueue_->async([self = shared_from_this()] {
        PallavornActivityStore::shared().setStreamStatus("starting");
        // The silence clock starts now, so the first card can come two seconds after the start.
        self->lastCapturedFrameAt_ = Clock::now();
        self->statusPumpActive_ = true;
        self->scheduleStatusPump();
        // Only a run with an engine opens the camera, watches for new cameras and starts the
        // configuration poll.
        if (!self->modelFailureMessage_) {
            self->shouldPollCaptureConfiguration_ = true;
            self->watchForCameraArrivals();
            self->attemptCaptureConfiguration();
            self->scheduleCaptureConfigurationPoll();
            return;
        }
        // Without the engine the camera is never opened: the missing-models card from the first
        // pump tick on.
        self->lastCapturedFrameAt_.reset();
        self->currentIssue_ = CaptureIssue::modelResources;
        self->logOnce("Retouch pipeline unavailable: " + *self->modelFailureMessage_);
    });
}

void PallavornCameraFrameSource::stop() {
    sharedTelemetryClient().endSession();
    captureQueue_->sync([this] {
        // Cleared flags stop the pump and poll chains at their next tick, since scheduleWhile
        // checks them.
        statusPumpActive_ = false;
        shouldPollCaptureConfiguration_ = false;
        cameraArrivals_.reset();
        session_->stopRunning();
        // Frames still on their way to this queue are dropped, not processed for a run that ended.
        output_->setSampleBufferDelegate({}, nullptr);
    });
    // Wait out what the run queued already: the hand-off, the frame or card in processing, and
    // the hand-off and logs that processing queues in turn. Work that outlived the stop would
    // publish into a stream nobody reads and reach process-wide services after they are gone.
    stateQueue_->sync([this] { pendingFrame_.reset(); });
    // Waits for any frame in processing. Its finishProcessing and logOnce queue onto the state
    // queue, which is why that queue is synced once more afterwards.
    processQueue_->sync([] {});
    stateQueue_->sync([] {});
    // Last, so that no card of the run brings its status back.
    PallavornActivityStore::shared().setStreamStatus(std::nullopt);
}

void PallavornCameraFrameSource::requestReconfigure() {
    captureQueue_->async([self = shared_from_this()] { self->attemptCaptureConfiguration(); });
}

void PallavornCameraFrameSource::logOnce(const std::string& message) {
    stateQueue_->async([self = shared_from_this(), message] {
        // Compares only with the last message, so A, B, A logs three times, while A, A logs once.
        if (self->lastLoggedError_ == message) {
            return;
        }
        self->lastLoggedError_ = message;
        defaultLog().error(message);
    });
}

void PallavornCameraFrameSource::captureOutput(capture::CaptureVideoDataOutput&,
                                               const video::SampleBufferRef& sampleBuffer,
                                               capture::CaptureConnection&) {
    // A sample without an image buffer is ignored and does not count as a captured frame.
    if (!sampleBuffer || !sampleBuffer->imageBuffer) {
        return;
    }
    lastCapturedFrameAt_ = Clock::now();
    // A real frame ends the stall: the issue and the failure streak are cleared, so the next
    // silence starts counting from zero.
    if (currentIssue_) {
        currentIssue_.reset();
        captureFailureStreak_ = 0;
    }
    CapturedFrame frame{sampleBuffer->imageBuffer, sampleBuffer->presentationTimeStamp};
    stateQueue_->async([self = shared_from_this(), frame = std::move(frame)]() mutable {
        // The newest frame wins: one that still waits is dropped.
        self->pendingFrame_ = std::move(frame);
        self->startProcessingPendingFrameIfNeeded();
    });
}

void PallavornCameraFrameSource::startProcessingPendingFrameIfNeeded() {
    // At most one frame is processed at a time; a frame that arrives meanwhile stays in
    // pendingFrame_.
    if (isProcessing_ || !pendingFrame_) {
        return;
    }
    CapturedFrame frame = std::move(*pendingFrame_);
    pendingFrame_.reset();
    // Set before the dispatch, so frames that arrive while this one is processed wait instead of
    // starting in parallel.
    isProcessing_ = true;
    processQueue_->async([self = shared_from_this(), frame = std::move(frame)] { self->process(frame); });
}

void PallavornCameraFrameSource::finishProcessing() {
    // Runs on the state queue, so isProcessing_ and pendingFrame_ are only ever touched there.
    stateQueue_->async([self = shared_from_this()] {
        self->isProcessing_ = false;
        self->startProcessingPendingFrameIfNeeded();
    });
}

} // namespace pallavorn
