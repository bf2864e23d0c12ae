#pragma once

#include "GlimsoraCameraExtension/FrameSource/CaptureFormatChoice.hpp"
#include "GlimsoraCameraExtension/FrameSource/CaptureIssue.hpp"
#include "GlimsoraCameraExtension/FrameSource/PublishedFrameKind.hpp"
#include "GlimsoraCameraExtension/Provider/PallavornCameraStreamSource.hpp"
#include "GlimsoraCameraExtension/Services/PallavornControlConfiguration.hpp"
#include "PallavornCore/Retouch/RetouchPipeline.hpp"
#include "PallavornCore/Retouch/RetouchPixelBufferExporter.hpp"
#include "PallavornCore/Tracking/MediapipeCropCalibrator.hpp"
#include "PallavornCore/Tracking/MeshFaceLandmarker.hpp"
#include "Platform/Capture/CameraArrivalWatch.hpp"
#include "Platform/Capture/CaptureSession.hpp"
#include "Platform/Capture/CaptureVideoDataOutput.hpp"
#include "Platform/CoreVideo/PixelBufferPool.hpp"
#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/Graphics/BitmapContext.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace pallavorn {

// A camera frame waiting to be processed.
struct CapturedFrame {
    video::PixelBufferRef pixelBuffer;
    video::MediaTime timestamp;
};

// The engine behind one streaming run of the virtual camera: it opens the chosen real camera at
// the stream's size and rate, retouches every frame and sends it on the stream. While the camera
// is silent it sends status cards that say why; when a frame cannot be retouched it passes the
// camera frame through, and when that fails too it sends black.
//
// Queues: the capture queue owns the session and the capture's health; the state queue owns the
// hand-off of frames (one in processing, the newest one waiting); the processing queue owns the
// engine, the face tracking, the card image and the buffer pools.
class PallavornCameraFrameSource : public capture::SampleBufferDelegate,
                                   public std::enable_shared_from_this<PallavornCameraFrameSource> {
public:
    using Clock = std::chrono::steady_clock;

    // Why a capture configuration failed.
    class CaptureConfigurationError : public std::runtime_error {
    public:
        enum class Case { cameraBusy, setup, permissionDenied, noCamera };

        static CaptureConfigurationError cameraBusy(const std::string& text);
        static CaptureConfigurationError setup(const std::string& message);
        static CaptureConfigurationError permissionDenied();
        static CaptureConfigurationError noCamera();

        Case errorCase() const { return case_; }

    private:
        CaptureConfigurationError(Case errorCase, const std::string& text);
        Case case_;
    };

    // Loads the models and builds the engine; a failure is recorded, not thrown, and turns every
    // frame of the run into the missing-models card. Made with std::make_shared: its queued work
    // holds it.
    explicit PallavornCameraFrameSource(std::shared_ptr<PallavornCameraStreamSource> streamSource);

    ~PallavornCameraFrameSource() override;

    // Each queues its work on the capture queue and returns at once.
    void start();
    void requestReconfigure();
    // Ends the run and returns once none of its work is left: no frame, card, status or log of it
    // comes after. Never call it from the frame source's own queues.
    void stop();

    void captureOutput(capture::CaptureVideoDataOutput& output, const video::SampleBufferRef& sampleBuffer,
                       capture::CaptureConnection& connection) override;

    // Logs `message` unless it is the last message logged.
    void logOnce(const std::string& message);

    // The text that kept the engine from being built, if it was not.
    const std::optional<std::string>& modelFailureMessage() const { return modelFailureMessage_; }

    // The card for `copy` at `width` x `height`, drawn as described in StatusCardImage.hpp.
    static std::optional<graphics::BitmapImage> makeStatusCardImage(const StatusCardCopy& copy, int width, int height);
    // Pools of BGRA buffers for cards and black frames, at least two buffers each.
    static video::PixelBufferPoolRef makeBlackPixelBufferPool(std::int32_t width, std::int32_t height);

private:
    void buildEngine();
    void buildFaceTracking();

    // Capture (capture queue).
    void attemptCaptureConfiguration();
    void configureIfNeeded();
    static CaptureIssue captureIssue(const std::exception& error);
    void scheduleStatusPump();
    void statusPumpTick();
    void scheduleCaptureConfigurationPoll();
    void capturePollTick();
    void watchForCameraArrivals();
    void cameraMayHaveArrived();
    // Runs `tick` on the capture queue after `seconds` if the frame source still exists and its
    // flag `keepGoing` is still set.
    void scheduleWhile(double seconds, bool PallavornCameraFrameSource::*keepGoing,
                       std::function<void(PallavornCameraFrameSource&)> tick);

    // Hand-off (state queue).
    void startProcessingPendingFrameIfNeeded();
    void finishProcessing();

    // Processing and publishing (processing queue).
    void process(const CapturedFrame& frame);
    RetouchFrameResult processRetouched(const CapturedFrame& frame, const RetouchSettings& settings,
                                        RetouchPipeline& pipeline);
    // Publishes the camera frame as it is, at `output` (the format in effect when its processing
    // began, so that a change meanwhile does not tear it).
    bool publishPassthrough(const CapturedFrame& frame, const RetouchSettings& settings,
                            const PallavornOutputSelection& output);
    void publish(const video::PixelBufferRef& pixelBuffer, const PallavornOutputSelection& output);
    // Reports how a published frame was made; with debug logging on, the log gets the kind and
    // the time since capture.
    void reportPublishedFrame(const PallavornControlConfiguration& configuration, const PallavornOutputSelection& output,
                              PublishedFrameKind kind, video::MediaTime captureTime = video::MediaTime::invalid());

    // Status cards and black frames (processing queue).
    void publishStalledCaptureFrame(CaptureIssue issue);
    void publishStatusFrame(const StatusCardCopy& copy);
    void publishBlackFrame();
    static video::PixelBufferRef takeBuffer(const video::PixelBufferPoolRef& pool);

    using Dimensions = std::pair<std::int32_t, std::int32_t>;

    const std::shared_ptr<PallavornCameraStreamSource> streamSource_;
    const std::shared_ptr<vcam::Stream> stream_;
    const std::shared_ptr<capture::CaptureSession> session_;
    const capture::CaptureVideoDataOutputRef output_;
    const std::shared_ptr<foundation::SerialQueue> captureQueue_;
    const std::shared_ptr<foundation::SerialQueue> processQueue_;
    const std::shared_ptr<foundation::SerialQueue> stateQueue_;

    // Processing queue.
    std::unique_ptr<RetouchPipeline> pipeline_;
    std::unique_ptr<RetouchPixelBufferExporter> exporter_;
    std::unique_ptr<MeshFaceLandmarker> meshLandmarker_;
    std::unique_ptr<MediapipeCropCalibrator> calibrator_;
    video::PixelBufferPoolRef blackPool_;
    std::optional<Dimensions> blackPoolDimensions_;
    video::PixelBufferPoolRef noticePool_;
    std::optional<Dimensions> noticePoolDimensions_;
    std::optional<graphics::BitmapImage> noticeImage_;
    std::optional<Dimensions> noticeImageDimensions_;
    std::optional<std::string> noticeImageKey_;

    // Written during construction only.
    std::optional<std::string> modelFailureMessage_;

    // State queue.
    std::optional<CapturedFrame> pendingFrame_;
    bool isProcessing_ = false;
    std::optional<std::string> lastLoggedError_;

    // Capture queue.
    std::optional<PallavornCaptureSelection> configuredCaptureSelection_;
    bool shouldPollCaptureConfiguration_ = false;
    // Counts the chains of configuration polls; a tick of an older chain does nothing.
    std::uint64_t capturePollChain_ = 0;
    std::unique_ptr<capture::CameraArrivalWatch> cameraArrivals_;
    int captureFailureStreak_ = 0;
    // None stands for the distant past.
    std::optional<Clock::time_point> lastCapturedFrameAt_;
    std::optional<Clock::time_point> lastCaptureRebuildAt_;
    std::optional<CaptureIssue> currentIssue_;
    bool statusPumpActive_ = false;
};

} // namespace pallavorn
