#include "PallavornCore/Retouch/RetouchPipeline.hpp"

#include "PallavornCore/Retouch/GpuRetouchRenderer.hpp"
#include "PallavornCore/Retouch/MouthOpeningMask.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Foundation/HostClock.hpp"

#include <cmath>
#include <limits>

namespace pallavorn {

namespace {

constexpr float greatestFloat = std::numeric_limits<float>::max();

// The settings the model-input crop of a diagnostic is made with.
RetouchSettings modelInputCropSettings() {
    return {1, 0, 1, 0, 0, 0, 1, 0, RetouchTone::natural, 0, 0, false, false, RetouchDebugMode::off};
}

video::PixelBufferRef takeBuffer(const PixelBufferPool& pool) {
    auto made = pool.createPixelBuffer();
    if (made.status != video::kCVReturnSuccess || !made.buffer) {
        throw RetouchError::pixelBufferAllocationFailed(made.status != video::kCVReturnSuccess ? made.status
                                                                                              : video::kCVReturnError);
    }
    return std::move(made.buffer);
}

} // namespace

struct RetouchPipeline::ModelInputs {
    video::PixelBufferRef cropBuffer;
    std::shared_ptr<gpu::Texture> cropTexture;
    video::PixelBufferRef mouthBuffer;
    std::shared_ptr<gpu::Texture> mouthTexture;
    RetouchStageTimings timings;
};

RetouchFieldStats makeFieldStats(const std::vector<float>& field) {
    if (field.empty()) {
        return {0, 0, 0};
    }
    float minimum = greatestFloat;
    float maximum = -greatestFloat;
    float absoluteSum = 0;
    for (const float value : field) {
        if (value < minimum) {
            minimum = value;
        }
        if (!(value < maximum) && !std::isnan(value)) {
            maximum = value;
        }
        absoluteSum += std::fabs(value);
    }
    return {minimum, maximum, absoluteSum / static_cast<float>(field.size())};
}

RetouchPipeline::RetouchPipeline(const RetouchPipelineConfiguration& configuration,
                                 std::shared_ptr<FaceLandmarking> landmarker,
                                 std::shared_ptr<RetouchModelRunning> modelRunner)
    : configuration_(configuration),
      renderer_(std::make_unique<GpuRetouchRenderer>(configuration)),
      landmarker_(std::move(landmarker)),
      modelRunner_(std::move(modelRunner)),
      log_("Pallavorn", "Pipeline") {}

RetouchPipeline::RetouchPipeline(const RetouchPipelineConfiguration& configuration,
                                 std::shared_ptr<RetouchModelRunning> modelRunner)
    : RetouchPipeline(configuration, std::make_shared<NoopFaceLandmarker>(), std::move(modelRunner)) {}

RetouchPipeline::~RetouchPipeline() = default;

RetouchFrameResult RetouchPipeline::process(const video::PixelBufferRef& pixelBuffer, video::MediaTime timestamp,
                                            const RetouchSettings& settings) {
    const auto t0 = foundation::hostTimeNanoseconds();
    const foundation::SignpostInterval signpost(log_, "RetouchFrame");
    if (settings.bypass) {
        return makePassthroughResult(pixelBuffer, settings, t0);
    }
    const auto tL = foundation::hostTimeNanoseconds();
    const auto landmarks = landmarker_->detectLandmarks(pixelBuffer, timestamp);
    if (!landmarks) {
        throw RetouchError::missingLandmarks();
    }
    const double landmarksMs = foundation::millisecondsSince(tL);
    auto result = processFrameBody(pixelBuffer, settings, *landmarks, std::nullopt, std::nullopt);
    result.timings.landmarksMs = landmarksMs;
    result.timings.totalMs = foundation::millisecondsSince(t0);
    return result;
}

RetouchFrameResult RetouchPipeline::process(const video::PixelBufferRef& pixelBuffer, video::MediaTime,
                                            const RetouchSettings& settings, const FaceLandmarks& landmarks,
                                            const std::optional<CropEyePair>& cropEyeOverride,
                                            const std::optional<RetouchGeometry::PerspectiveField>& perspectiveField) {
    return processFrameBody(pixelBuffer, settings, landmarks, cropEyeOverride, perspectiveField);
}

RetouchFrameResult RetouchPipeline::makePassthroughResult(const video::PixelBufferRef& pixelBuffer,
                                                          const RetouchSettings& settings, std::uint64_t t0) {
    auto output = renderer_->renderPassthrough(pixelBuffer, settings);
    ++frameIndex_;
    output.timings.totalMs = foundation::millisecondsSince(t0);
    return {output.outputTexture, frameIndex_, output.timings, droppedFrameCount_, std::nullopt};
}

RetouchPipeline::ModelInputs RetouchPipeline::prepareModelInputs(const video::PixelBufferRef& pixelBuffer,
                                                                 const FrameGeometry& geometry,
                                                                 const RetouchSettings& settings,
                                                                 bool mirrorCropSampleX) {
    ModelInputs inputs;
    inputs.cropBuffer = takeBuffer(renderer_->cropPool());
    inputs.cropTexture = renderer_->makeTexture(inputs.cropBuffer, gpu::PixelFormat::bgra8Unorm);
    inputs.mouthBuffer = takeBuffer(renderer_->mouthPool());
    inputs.mouthTexture = renderer_->makeTexture(inputs.mouthBuffer, gpu::PixelFormat::bgra8Unorm);
    inputs.timings = renderer_->prepareModelInputs(pixelBuffer, inputs.cropTexture, inputs.mouthTexture, geometry,
                                                   settings, mirrorCropSampleX);
    return inputs;
}

std::optional<std::vector<float>> RetouchPipeline::runTeethIfDue(const ModelInputs& inputs,
                                                                 const FrameGeometry& geometry,
                                                                 const RetouchSettings& settings) {
    if (settings.teeth > 0 && geometry.mouthOpen) {
        auto field = modelRunner_->runTeeth(inputs.mouthBuffer);
        keepTeethInsideMouthOpening(field, geometry);
        return field;
    }
    return std::nullopt;
}

RetouchFrameResult RetouchPipeline::processFrameBody(
    const video::PixelBufferRef& pixelBuffer, const RetouchSettings& settings, const FaceLandmarks& landmarks,
    const std::optional<CropEyePair>& cropEyeOverride,
    const std::optional<RetouchGeometry::PerspectiveField>& perspectiveField) {
    const auto t0 = foundation::hostTimeNanoseconds();
    if (settings.bypass) {
        return makePassthroughResult(pixelBuffer, settings, t0);
    }
    const int frameWidth = pixelBuffer ? pixelBuffer->width() : 0;
    const int frameHeight = pixelBuffer ? pixelBuffer->height() : 0;
    const auto geometry = RetouchGeometry::buildFrameGeometry(landmarks, frameWidth, frameHeight, cropEyeOverride);
    const auto inputs = prepareModelInputs(pixelBuffer, geometry, settings, false);

    const auto tS = foundation::hostTimeNanoseconds();
    const auto skinField = modelRunner_->runSkin(inputs.cropBuffer, settings);
    const double skinModelMs = foundation::millisecondsSince(tS);

    glm::vec2 cropPointMin(greatestFloat, greatestFloat);
    glm::vec2 cropPointMax(-greatestFloat, -greatestFloat);
    for (const glm::vec2 point : geometry.cropPoints) {
        cropPointMin = glm::vec2(std::min(cropPointMin.x, point.x), std::min(cropPointMin.y, point.y));
        cropPointMax = glm::vec2(std::max(cropPointMax.x, point.x), std::max(cropPointMax.y, point.y));
    }
    const auto fieldStats = makeFieldStats(skinField);

    const auto tT = foundation::hostTimeNanoseconds();
    const auto teethField = runTeethIfDue(inputs, geometry, settings);
    const double teethModelMs = teethField ? foundation::millisecondsSince(tT) : 0.0;

    const auto output = renderer_->render(pixelBuffer, inputs.cropBuffer, inputs.cropTexture, inputs.mouthBuffer,
                                          inputs.mouthTexture, geometry, settings, skinField, teethField,
                                          perspectiveField, nullptr);
    ++frameIndex_;

    RetouchStageTimings timings = output.timings;
    timings.cropMs = inputs.timings.cropMs + output.timings.cropMs;
    timings.skinModelMs = skinModelMs;
    timings.teethModelMs = teethModelMs;
    timings.totalMs = foundation::millisecondsSince(t0);

    // The geometry clamps the region to the frame, so every figure fits 32 bits.
    const RetouchFrameDiagnostics diagnostics{
        .frameSize = {frameWidth, frameHeight},
        .landmarkCoordinateSpace = landmarks.coordinateSpace,
        .cropPointMin = cropPointMin,
        .cropPointMax = cropPointMax,
        .roiOrigin = {static_cast<int>(geometry.roi.x), static_cast<int>(geometry.roi.y)},
        .roiSize = {static_cast<int>(geometry.roi.width), static_cast<int>(geometry.roi.height)},
        .mouthOpen = geometry.mouthOpen,
        .ovalPointCount = static_cast<int>(geometry.ovalPolygon.size()),
        .eyeTriangleCount = static_cast<int>(geometry.eyeTriangles.size()),
        .clearSkin = settings.clearSkin,
        .eyeBags = settings.eyeBags,
        .wrinkles = settings.wrinkles,
        .gain = settings.gain,
        .skinField = fieldStats,
    };
    return {output.outputTexture, frameIndex_, timings, droppedFrameCount_, diagnostics};
}

RetouchPipelineTrace RetouchPipeline::processTraced(const video::PixelBufferRef& pixelBuffer, video::MediaTime,
                                                    const RetouchSettings& settings, const FaceLandmarks& landmarks) {
    const int frameWidth = pixelBuffer ? pixelBuffer->width() : 0;
    const int frameHeight = pixelBuffer ? pixelBuffer->height() : 0;
    const auto geometry = RetouchGeometry::buildFrameGeometry(landmarks, frameWidth, frameHeight);
    const auto inputs = prepareModelInputs(pixelBuffer, geometry, settings, false);
    const auto skinField = modelRunner_->runSkin(inputs.cropBuffer, settings);
    const auto teethField = runTeethIfDue(inputs, geometry, settings);

    RenderTraceCollector collector;
    renderer_->render(pixelBuffer, inputs.cropBuffer, inputs.cropTexture, inputs.mouthBuffer, inputs.mouthTexture,
                      geometry, settings, skinField, teethField, std::nullopt, &collector);
    if (!collector.cropInput || !collector.skinComposite || !collector.pastedFrame || !collector.finalOutput) {
        throw RetouchError::modelOutputShape("pipeline trace did not capture all required stages");
    }
    return {collector.cropInput,
            collector.ovalMask,
            skinField,
            collector.skinComposite,
            collector.teethComposite,
            collector.eyeComposite,
            collector.pastedFrame,
            collector.finalOutput,
            landmarks.framePoints(frameWidth, frameHeight),
            collector.cropQuadFrame,
            collector.roiOrigin,
            collector.roiSize,
            collector.mouthOpen};
}

video::PixelBufferRef RetouchPipeline::makeModelInputCrop(const video::PixelBufferRef& pixelBuffer,
                                                          const FaceLandmarks& landmarks, bool mirrorCropSampleX) {
    const int frameWidth = pixelBuffer ? pixelBuffer->width() : 0;
    const int frameHeight = pixelBuffer ? pixelBuffer->height() : 0;
    const auto geometry = RetouchGeometry::buildFrameGeometry(landmarks, frameWidth, frameHeight);
    return prepareModelInputs(pixelBuffer, geometry, modelInputCropSettings(), mirrorCropSampleX).cropBuffer;
}

} // namespace pallavorn
