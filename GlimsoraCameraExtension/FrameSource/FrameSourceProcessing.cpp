/*
 * Turns each captured frame into a published one on the processing queue. Frames whose size no
 * longer matches the output are dropped, and the rest are retouched. When retouching fails the
 * frame falls back to passthrough, and when passthrough fails it falls back to black. A missing
 * face is routine and publishes the untouched frame as no-face, while any other error is logged
 * once and passes through with error settings. Every path ends in finishProcessing, which hands
 * control back to the state queue so that the next waiting frame can start.
 */
#include "GlimsoraCameraExtension/FrameSource/PallavornCameraFrameSource.hpp"
#include "GlimsoraCameraExtension/Services/PallavornCameraTelemetry.hpp"

#include "GlimsoraCameraExtension/FrameSource/FrameSettings.hpp"
#include "GlimsoraCameraExtension/Services/PallavornActivityStore.hpp"
#include "GlimsoraCameraExtension/Services/PallavornControlConfigurationStore.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/RetouchGeometry.hpp"
#include "PallavornCore/Tracking/MeshLandmarkMapping.hpp"
#include "Platform/CoreVideo/SampleBuffer.hpp"
#include "Platform/Foundation/HostClock.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/StringFormat.hpp"

#include <string>

namespace pallavorn {

namespace {

// dynamic_cast yields null for exceptions that are not RetouchError, so those always take the
// generic error branch.
bool isMissingLandmarks(const std::exception& error) {
    const auto* retouch = dynamic_cast<const RetouchError*>(&error);
    return retouch != nullptr && retouch->errorCase() == RetouchError::Case::missingLandmarks;
}

} // namespace

// Must reach finishProcessing on every path, the early return included; otherwise isProcessing_
// stays set and no later frame is ever started.
void PallavornCameraFrameSource::process(const CapturedFrame& frame) {
    // The capture scales every frame to the format in effect when it was configured: a frame of
    // another size was captured before the format changed, and the stream has moved on.
    const PallavornOutputSelection output = streamSource_->outputSelection();
    if (frame.pixelBuffer->width() != output.width || frame.pixelBuffer->height() != output.height) {
        finishProcessing();
        return;
    }
    // One snapshot of the configuration feeds both the retouch settings and the report of the
    // published frame.
    const PallavornControlConfiguration configuration = PallavornControlConfigurationStore::shared().current();
    PallavornActivityStore::shared().setStreamStatus("live");
    const RetouchSettings settings = retouchSettings(configuration.filter);
    try {
        // Without the engine, this throw lands in the generic branch. Its passthrough then finds
        // no pipeline, publishes black and reports nothing.
        if (!pipeline_ || !exporter_) {
            throw RetouchError::modelNotConfigured(modelFailureMessage_.value_or("Retouch pipeline unavailable."));
        }
        const RetouchFrameResult result = processRetouched(frame, settings, *pipeline_);
        // A size mismatch inside publish throws modelOutputShape, which is caught below and turns
        // into an error passthrough.
        publish(exporter_->exportTexture(result.outputTexture), output);
        reportPublishedFrame(configuration, output, renderedFrameKind(settings), frame.timestamp);
    } catch (const std::exception& error) {
        if (isMissingLandmarks(error)) {
            RetouchSettings noFace = settings;
            // With bypass set, the pipeline's own path passes the frame through instead of needing
            // a face.
            noFace.bypass = true;
            // Reported only when the passthrough was sent; on failure publishPassthrough has
            // already sent black.
            if (publishPassthrough(frame, noFace, output)) {
                reportPublishedFrame(configuration, output, PublishedFrameKind::passthroughNoFace, frame.timestamp);
            }
        } else {
            logOnce(std::string("Processing failed: ") + error.what());
            if (publishPassthrough(frame, errorPassthroughSettings(), output)) {
                reportPublishedFrame(configuration, output, PublishedFrameKind::passthroughProcessError,
                                     frame.timestamp);
            }
        }
    }
    finishProcessing();
}

RetouchFrameResult PallavornCameraFrameSource::processRetouched(const CapturedFrame& frame,
                                                                const RetouchSettings& settings,
                                                                RetouchPipeline& pipeline) {
    if (!meshLandmarker_ || !calibrator_) {
        // The pipeline's own landmarker finds no face: the bypass when it is set, else no face.
        return pipeline.process(frame.pixelBuffer, frame.timestamp, settings);
    }
    // No mesh is raised as missingLandmarks, so process sends the no-face passthrough instead of
    // logging an error.
    const std::optional<FaceMesh> mesh = meshLandmarker_->detectMesh(frame.pixelBuffer, frame.timestamp);
    if (!mesh) {
        throw RetouchError::missingLandmarks();
    }
    const FaceLandmarks landmarks = MeshLandmarkMapping::makeFaceLandmarks(*mesh);
    const CropEyePair eyes = calibrator_->calibratedEyes(mesh->points);
    // Built at the frame's own size, which process has already checked equals the output size.
    const auto field = RetouchGeometry::buildPerspectiveField(*mesh, frame.pixelBuffer->width(),
                                                              frame.pixelBuffer->height(), settings);
    return pipeline.process(frame.pixelBuffer, frame.timestamp, settings, landmarks, eyes, field);
}

bool PallavornCameraFrameSource::publishPassthrough(const CapturedFrame& frame, const RetouchSettings& settings,
                                                    const PallavornOutputSelection& output) {
    // With no engine there is nothing to pass through. Black keeps the stream fed, and false stops
    // the caller from reporting a passthrough.
    if (!pipeline_ || !exporter_) {
        publishBlackFrame();
        return false;
    }
    try {
        const RetouchFrameResult result = pipeline_->process(frame.pixelBuffer, frame.timestamp, settings);
        publish(exporter_->exportTexture(result.outputTexture), output);
        return true;
    } catch (const std::exception& error) {
        // Not rethrown: this is already the fallback path, so black is sent and the caller skips
        // its report.
        logOnce(std::string("Passthrough fallback failed: ") + error.what());
        publishBlackFrame();
        return false;
    }
}

void PallavornCameraFrameSource::publish(const video::PixelBufferRef& pixelBuffer,
                                         const PallavornOutputSelection& output) {
    // Catches a buffer made for another format. For example, a 1280x720 buffer against a 1920x1080
    // output throws "Publish buffer 1280x720 did not match active output 1920x1080."
    if (pixelBuffer->width() != output.width || pixelBuffer->height() != output.height) {
        throw RetouchError::modelOutputShape("Publish buffer " + std::to_string(pixelBuffer->width()) + "x" +
                                             std::to_string(pixelBuffer->height()) + " did not match active output " +
                                             std::to_string(output.width) + "x" + std::to_string(output.height) + ".");
    }
    // Stamped with the host clock when sent, not with the camera's capture time.
    const auto presentationTime = video::MediaTime::fromHostNanoseconds(foundation::hostTimeNanoseconds());
    stream_->send(video::makeSampleBuffer(pixelBuffer, presentationTime, output.frameDuration));
}

void PallavornCameraFrameSource::reportPublishedFrame(const PallavornControlConfiguration& config,
                                                      const PallavornOutputSelection& output, PublishedFrameKind kind,
                                                      video::MediaTime captureTime) {
    recordPublishedFrame(config, output, kind);
    // Function-local static, created on first use and shared by every frame source.
    static const foundation::Logger log("com.durnvexel.glimsora.Extension", "FrameSource");
    // The frame is already recorded above; only the string work is skipped when debug logging is
    // off.
    if (!log.isEnabled(foundation::LogLevel::debug)) {
        return;
    }
    std::string line = std::string("Published ") + caseName(kind);
    // Capture times are on the host clock, so their age is the frame's way through the daemon.
    if (captureTime.isValid()) {
        // Both terms are in milliseconds. For example, a host time of 5,000,020,000,000 ns gives
        // 5,000,020 ms, and a capture at 5000.0 s gives 5,000,000 ms, so the age reads 20.000 ms.
        const double age = static_cast<double>(foundation::hostTimeNanoseconds()) / 1e6 - captureTime.seconds() * 1e3;
        line += foundation::formatString(", %.3f ms after capture", age);
    }
    log.debug(line);
}

} // namespace pallavorn
