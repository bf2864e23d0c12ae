#pragma once

#include "PallavornCore/Retouch/FaceLandmarking.hpp"
#include "PallavornCore/Retouch/FrameGeometry.hpp"
#include "PallavornCore/Retouch/RetouchFrameResult.hpp"
#include "PallavornCore/Retouch/RetouchGeometry.hpp"
#include "PallavornCore/Retouch/RetouchModelRunning.hpp"
#include "PallavornCore/Retouch/RetouchPipelineConfiguration.hpp"
#include "PallavornCore/Retouch/RetouchPipelineTrace.hpp"
#include "PallavornCore/Retouch/RetouchSettings.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"
#include "Platform/Foundation/Log.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace pallavorn {

class GpuRetouchRenderer;

// One BGRA camera frame, the settings and the face's landmarks in; a retouched frame out: face
// geometry, model-input crops, the skin model, the teeth model when the mouth is open and teeth
// whitening is on, then the GPU pass chain. A frame with `bypass` set gets only the finishing
// passes. Every call completes its GPU work before it returns. Not thread-safe: one caller at a
// time; a failed frame leaves the pipeline usable.
class RetouchPipeline {
public:
    // Throws the renderer's set-up errors (RetouchError).
    RetouchPipeline(const RetouchPipelineConfiguration& configuration, std::shared_ptr<FaceLandmarking> landmarker,
                    std::shared_ptr<RetouchModelRunning> modelRunner);
    // With a NoopFaceLandmarker.
    RetouchPipeline(const RetouchPipelineConfiguration& configuration, std::shared_ptr<RetouchModelRunning> modelRunner);
    ~RetouchPipeline();
    RetouchPipeline(const RetouchPipeline&) = delete;
    RetouchPipeline& operator=(const RetouchPipeline&) = delete;

    // One frame with the pipeline's own landmarker; throws RetouchError::missingLandmarks when it
    // finds no face. Records one "RetouchFrame" interval on the log.
    RetouchFrameResult process(const video::PixelBufferRef& pixelBuffer, video::MediaTime timestamp,
                               const RetouchSettings& settings);

    // One frame with the caller's landmarks, crop-eye pair and perspective field.
    RetouchFrameResult process(const video::PixelBufferRef& pixelBuffer, video::MediaTime timestamp,
                               const RetouchSettings& settings, const FaceLandmarks& landmarks,
                               const std::optional<CropEyePair>& cropEyeOverride,
                               const std::optional<RetouchGeometry::PerspectiveField>& perspectiveField);

    // The stage images of one frame, for diagnostics; does not count as a frame.
    RetouchPipelineTrace processTraced(const video::PixelBufferRef& pixelBuffer, video::MediaTime timestamp,
                                       const RetouchSettings& settings, const FaceLandmarks& landmarks);

    // The 320 x 512 BGRA crop the skin model would see.
    video::PixelBufferRef makeModelInputCrop(const video::PixelBufferRef& pixelBuffer, const FaceLandmarks& landmarks,
                                             bool mirrorCropSampleX);

private:
    // The crop and mouth buffers of one frame with their texture views, prepared for the models.
    struct ModelInputs;

    RetouchFrameResult makePassthroughResult(const video::PixelBufferRef& pixelBuffer, const RetouchSettings& settings,
                                             std::uint64_t t0);
    RetouchFrameResult processFrameBody(const video::PixelBufferRef& pixelBuffer, const RetouchSettings& settings,
                                        const FaceLandmarks& landmarks, const std::optional<CropEyePair>& cropEyeOverride,
                                        const std::optional<RetouchGeometry::PerspectiveField>& perspectiveField);
    ModelInputs prepareModelInputs(const video::PixelBufferRef& pixelBuffer, const FrameGeometry& geometry,
                                   const RetouchSettings& settings, bool mirrorCropSampleX);
    std::optional<std::vector<float>> runTeethIfDue(const ModelInputs& inputs, const FrameGeometry& geometry,
                                                    const RetouchSettings& settings);

    RetouchPipelineConfiguration configuration_;
    std::unique_ptr<GpuRetouchRenderer> renderer_;
    std::shared_ptr<FaceLandmarking> landmarker_;
    std::shared_ptr<RetouchModelRunning> modelRunner_;
    foundation::Logger log_;
    std::uint64_t frameIndex_ = 0;
    std::uint64_t droppedFrameCount_ = 0;
};

// Statistics of a skin field: minimum, maximum (NaN values skipped) and mean absolute value.
RetouchFieldStats makeFieldStats(const std::vector<float>& field);

} // namespace pallavorn
