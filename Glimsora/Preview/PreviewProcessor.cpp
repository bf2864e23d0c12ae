/*
 * Runs one camera frame through the preview: a resize to 1280 x 720, face tracking, the retouch
 * pipeline, a copy out of the GPU texture, a second resize, and rendering of both the retouched
 * and the unretouched image. The constructor builds the model runner, the pipeline and the
 * exporter, and builds the tracking only when its models resolve and load. Without tracking,
 * processRetouched sends every frame through the pipeline with bypass set. process times each
 * stage with a steady clock and folds the pipeline's own millisecond timings into seconds. The
 * settings are read from the shared store once per frame.
 */
#include "Glimsora/Preview/PreviewProcessor.hpp"

#include "Glimsora/Preview/PreviewModelLocations.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/RetouchGeometry.hpp"
#include "PallavornCore/Retouch/RetouchModelRunner.hpp"
#include "PallavornCore/Retouch/RetouchPipeline.hpp"
#include "PallavornCore/Retouch/RetouchPixelBufferExporter.hpp"
#include "PallavornCore/Tracking/BlazeFaceDetector.hpp"
#include "PallavornCore/Tracking/MediapipeCropCalibrator.hpp"
#include "PallavornCore/Tracking/MeshFaceLandmarker.hpp"
#include "PallavornCore/Tracking/MeshLandmarkMapping.hpp"
#include "Platform/Compute/Device.hpp"

#include <chrono>

namespace glimsora {

using namespace pallavorn;

namespace {

// Seconds on the steady clock. Its epoch is arbitrary, so only the difference between two calls,
// as used in process, means anything.
double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A strength counts as an effect above this.
constexpr float effectThreshold = 0.01f;

// True when any of the six effect strengths exceeds the threshold; the perspective strength is not
// checked. For example, only eyeSharp at 0.02 gives true, while all six at exactly 0.01 give
// false.
bool anyEffect(const RetouchSettings& settings) {
    for (float strength : {settings.clearSkin, settings.eyeBags, settings.wrinkles, settings.teeth,
                           settings.eyeWhite, settings.eyeSharp}) {
        if (strength > effectThreshold) {
            return true;
        }
    }
    return false;
}

} // namespace

PreviewProcessor::PreviewProcessor(std::shared_ptr<PreviewSettingsStore> settingsStore,
                                   const std::vector<std::filesystem::path>& modelFolders)
    : settingsStore_(std::move(settingsStore)) {
    const RetouchModelURLs models = resolveRetouchModelURLs(modelFolders);
    auto modelRunner = std::make_shared<RetouchModelRunner>(
        models.skin, models.teeth, ml::MLComputeUnits::all,
        RetouchModelRunner::ModelNames{"data", "cond", "output_0", "data", "output_0"});
    setUpFaceTracking(modelFolders);
    // The pipeline works at the preview size, because every frame is first brought to 1280 x 720
    // by the resizer.
    pipeline_ = std::make_unique<RetouchPipeline>(
        RetouchPipelineConfiguration(PreviewPixelBufferResizer::previewWidth, PreviewPixelBufferResizer::previewHeight,
                                     3, RetouchCompositePath::fused, true, true),
        std::move(modelRunner));
    exporter_ = std::make_unique<RetouchPixelBufferExporter>(gpu::Device::systemDefault(), 3);
}

// Defined here, where the pipeline, exporter, landmarker and calibrator types are complete,
// because the unique_ptr members need complete types to delete them.
PreviewProcessor::~PreviewProcessor() = default;

void PreviewProcessor::setUpFaceTracking(const std::vector<std::filesystem::path>& modelFolders) {
    const auto meshModel = resolveMeshModelURL(modelFolders);
    const auto detectorModel = resolveDetectorModelURL(modelFolders);
    // Either model missing leaves both members null, so hasFaceTracking() is false and
    // processRetouched passes every frame through.
    if (!meshModel || !detectorModel) {
        return;
    }
    try {
        auto detector = std::make_shared<BlazeFaceDetector>(*detectorModel, ml::MLComputeUnits::cpuAndNeuralEngine, 0.5f);
        auto landmarker = std::make_unique<MeshFaceLandmarker>(*meshModel, std::move(detector),
                                                               ml::MLComputeUnits::cpuAndNeuralEngine, 0.5f);
        // Both members are assigned only after both models have loaded, so they are set together
        // or not at all.
        calibrator_ = std::make_unique<MediapipeCropCalibrator>();
        meshLandmarker_ = std::move(landmarker);
    } catch (const std::exception&) {
        // Without every piece of the tracking there is none: frames pass through.
        calibrator_.reset();
    }
}

PreviewProcessor::Output PreviewProcessor::process(const video::PixelBufferRef& pixelBuffer,
                                                   video::MediaTime timestamp) {
    const double t0 = secondsNow();
    // This is the same buffer when the camera already gives 1280 x 720 BGRA. It is also rendered
    // below as the raw image.
    const video::PixelBufferRef input = resizer_.makePreviewBuffer(pixelBuffer, false);
    const double t1 = secondsNow();
    Retouched retouched = processRetouched(input, timestamp);
    const double t2 = secondsNow();
    const video::PixelBufferRef exported = exporter_->exportTexture(retouched.result.outputTexture);
    const double t3 = secondsNow();
    // Brings the exported buffer to 1280 x 720 BGRA; when it already has that size, the resizer
    // hands it back unchanged.
    const video::PixelBufferRef output = resizer_.makePreviewBuffer(exported, false);
    const double t4 = secondsNow();
    auto processed = imageRenderer_.render(*output);
    auto raw = imageRenderer_.render(*input);
    // Either failed render fails the whole frame, so no frame with only one image is returned.
    if (!processed || !raw) {
        throw RetouchError::modelOutputShape("Could not render preview image.");
    }
    PreviewFrame frame{std::move(*processed), std::move(*raw), PreviewPixelBufferResizer::previewWidth,
                       PreviewPixelBufferResizer::previewHeight, std::chrono::system_clock::now()};
    const double t5 = secondsNow();

    const RetouchStageTimings& stages = retouched.result.timings;
    PreviewStageTimings timings;
    // Both resizes count as one stage: the camera frame on the way in and the exported buffer on
    // the way out.
    timings.resize = (t1 - t0) + (t4 - t3);
    timings.pipeline = t2 - t1;
    timings.exportTime = t3 - t2;
    timings.cgimage = t5 - t4;
    // The face is tracked here, before the pipeline, whose own landmark time is then 0.
    timings.landmarks = stages.landmarksMs / 1000 + retouched.trackingSeconds;
    // The pipeline reports milliseconds, while the preview's timings are in seconds; for example,
    // 12 ms becomes 0.012.
    timings.skinModel = stages.skinModelMs / 1000;
    timings.teethModel = stages.teethModelMs / 1000;
    // Sums every GPU pass of the retouch: the crop, the two composites, the eye effects and the
    // paste back.
    timings.metal = (stages.cropMs + stages.skinCompositeMs + stages.teethCompositeMs + stages.eyeEffectsMs +
                     stages.pasteMs) / 1000;
    return {std::move(frame), timings, retouched.outputKind};
}

PreviewProcessor::Retouched PreviewProcessor::processRetouched(const video::PixelBufferRef& pixelBuffer,
                                                               video::MediaTime timestamp) {
    // One copy per frame, so a settings change made on the main thread in the middle of a frame
    // takes effect on the next frame.
    const RetouchSettings settings = settingsStore_->frameSettings();
    // Runs the pipeline with bypass set, keeps the rest of the frame's settings, and tags the
    // result with the given kind. trackingSeconds stays 0 unless the caller sets it.
    auto passThrough = [&](PreviewTelemetryOutput kind) {
        RetouchSettings bypass = settings;
        bypass.bypass = true;
        return Retouched{pipeline_->process(pixelBuffer, timestamp, bypass), kind};
    };
    // No tracking was loaded; this case is reported as a process error rather than as no face.
    if (!meshLandmarker_ || !calibrator_) {
        return passThrough(PreviewTelemetryOutput::passthroughProcessError);
    }
    const double trackingStart = secondsNow();
    const auto mesh = meshLandmarker_->detectMesh(pixelBuffer, timestamp);
    // No face was found, but the time spent looking still counts as tracking.
    if (!mesh) {
        const double trackingSeconds = secondsNow() - trackingStart;
        Retouched retouched = passThrough(PreviewTelemetryOutput::passthroughNoFace);
        retouched.trackingSeconds = trackingSeconds;
        return retouched;
    }
    const FaceLandmarks landmarks = MeshLandmarkMapping::makeFaceLandmarks(*mesh);
    const CropEyePair eyes = calibrator_->calibratedEyes(mesh->points);
    const auto field =
        RetouchGeometry::buildPerspectiveField(*mesh, pixelBuffer->width(), pixelBuffer->height(), settings);
    // Tracking time covers the mesh, the landmark mapping, the eye calibration and the perspective
    // field, but not the pipeline.
    const double trackingSeconds = secondsNow() - trackingStart;
    RetouchFrameResult result = pipeline_->process(pixelBuffer, timestamp, settings, landmarks, eyes, field);
    // Bypass takes priority over the strengths. With neither bypass nor any strength above 0.01,
    // the frame is counted as zero strength, even though the pipeline still ran with full
    // tracking.
    PreviewTelemetryOutput kind = PreviewTelemetryOutput::passthroughZeroStrength;
    if (settings.bypass) {
        kind = PreviewTelemetryOutput::passthroughBypass;
    } else if (anyEffect(settings)) {
        kind = PreviewTelemetryOutput::retouched;
    }
    return {std::move(result), kind, trackingSeconds};
}

} // namespace glimsora
