/*
 * Tracks one face across frames and turns its 68 filtered points into 93 landmarks.
 * detectLandmarks first tracks from the stored points, then from the seed provider, and falls back
 * to handleMissing; each track passes through runFirst68Source, where the runner, the confidence
 * gate and a trial denoiser update all have to succeed. previousFilteredFirst68Source_,
 * missingFrameCount_ and denoiser_ are the state shared between calls, and reset clears all three.
 * Mirroring happens at the edges, so the stored points always stay in the frame's own coordinates.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorHeadLandmarker.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorHeadSynthesizer.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSeedGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pallavorn {

FaceRegressorHeadLandmarker::Configuration::Configuration(bool frontCameraMirror, bool outputMirrorX,
                                                          int maxMissingFrames, std::optional<float> minimumConfidence)
    : frontCameraMirror(frontCameraMirror), outputMirrorX(outputMirrorX),
      maxMissingFrames(std::max(maxMissingFrames, 0)), minimumConfidence(minimumConfidence) {}

FaceRegressorHeadLandmarker::FaceRegressorHeadLandmarker(std::unique_ptr<FaceRegressorRunning> runner,
                                                         FaceRegressorDenoiser denoiser,
                                                         std::unique_ptr<FaceRegressorSeedProviding> seedProvider,
                                                         const Configuration& configuration)
    : runner_(std::move(runner)), denoiser_(std::move(denoiser)), seedProvider_(std::move(seedProvider)),
      configuration_(configuration) {}

std::optional<FaceLandmarks> FaceRegressorHeadLandmarker::detectLandmarks(const video::PixelBufferRef& pixelBuffer,
                                                                          video::MediaTime timestamp) {
    if (!pixelBuffer) {
        throw std::invalid_argument("FaceRegressorHeadLandmarker needs a pixel buffer.");
    }
    // A copy is taken, so the value passed to the seed provider is the one from before this
    // frame's first track attempt.
    const std::optional<std::vector<glm::vec2>> previous = previousFilteredFirst68Source_;
    if (previous) {
        if (auto landmarks = track(*pixelBuffer, timestamp, *previous)) {
            return landmarks;
        }
    }
    const auto seeds = seedProvider_->seed68FramePoints(*pixelBuffer, timestamp, previous);
    if (seeds) {
        // Seeds equal to the stored points were already tried and failed just above, so the frame
        // counts as missing rather than being run twice.
        if (previous && *seeds == *previous) {
            return handleMissing(*pixelBuffer);
        }
        if (auto landmarks = track(*pixelBuffer, timestamp, *seeds)) {
            return landmarks;
        }
    }
    return handleMissing(*pixelBuffer);
}

void FaceRegressorHeadLandmarker::reset() {
    previousFilteredFirst68Source_.reset();
    missingFrameCount_ = 0;
    denoiser_.reset();
}

std::optional<FaceLandmarks> FaceRegressorHeadLandmarker::track(video::PixelBuffer& pixelBuffer,
                                                                video::MediaTime timestamp,
                                                                const std::vector<glm::vec2>& seed68Source) {
    auto first68 = runFirst68Source(pixelBuffer, timestamp, seed68Source);
    if (!first68) {
        return std::nullopt;
    }
    // Only a successful track stores points and clears the missing count; a failed attempt leaves
    // both as they were.
    previousFilteredFirst68Source_ = std::move(*first68);
    missingFrameCount_ = 0;
    return landmarksFrom(*previousFilteredFirst68Source_, pixelBuffer.width());
}

std::optional<std::vector<glm::vec2>> FaceRegressorHeadLandmarker::runFirst68Source(
    video::PixelBuffer& pixelBuffer, video::MediaTime timestamp, const std::vector<glm::vec2>& seed68Source) {
    const int width = pixelBuffer.width();
    const bool mirrored = configuration_.frontCameraMirror;
    // With frontCameraMirror set, the runner works in mirrored coordinates, so the seeds are
    // mirrored here and the result is mirrored back at the end.
    const std::vector<glm::vec2> seeds =
        mirrored ? FaceRegressorSeedGeometry::mirrorIBUG68Points(seed68Source, width) : seed68Source;
    const auto raw = runner_->run(pixelBuffer, seeds, timestamp);
    if (!raw) {
        return std::nullopt;
    }
    // A confidence equal to the minimum passes; only a strictly lower one rejects the face.
    if (configuration_.minimumConfidence && *configuration_.minimumConfidence > raw->confidence) {
        return std::nullopt;
    }
    // The update runs on a copy of the denoiser: wild model outputs can drive the filter beyond
    // the float range, and a step that yields no face must leave the filter as it was.
    FaceRegressorDenoiser candidate = denoiser_;
    const FaceRegressorFrameDenoiseResult denoise = candidate.update(raw->raw104FramePoints, raw->shapeTransform);
    const bool finite = std::all_of(denoise.first68Frame.begin(), denoise.first68Frame.end(), [](glm::vec2 point) {
        return std::isfinite(point.x) && std::isfinite(point.y);
    });
    if (!finite) {
        return std::nullopt;
    }
    // The trial filter replaces the real one only after every point has proved finite.
    denoiser_ = std::move(candidate);
    return mirrored ? FaceRegressorSeedGeometry::mirrorIBUG68Points(denoise.first68Frame, width) : denoise.first68Frame;
}

std::optional<FaceLandmarks> FaceRegressorHeadLandmarker::handleMissing(video::PixelBuffer& pixelBuffer) {
    // With maxMissingFrames = 2, missing frames one and two return the held points (count 1, then
    // 2); on the third, 2 < 2 fails and the face is reset.
    if (previousFilteredFirst68Source_ && missingFrameCount_ < configuration_.maxMissingFrames) {
        ++missingFrameCount_;
        return landmarksFrom(*previousFilteredFirst68Source_, pixelBuffer.width());
    }
    // This also runs when there is no stored face, which leaves the state at its initial values.
    reset();
    return std::nullopt;
}

FaceLandmarks FaceRegressorHeadLandmarker::landmarksFrom(const std::vector<glm::vec2>& first68Source,
                                                         int frameWidth) const {
    // Only the output is mirrored; the stored points stay unmirrored for the next frame's seed.
    if (configuration_.outputMirrorX) {
        return FaceRegressorHeadSynthesizer::synthesize(
            FaceRegressorSeedGeometry::mirrorIBUG68Points(first68Source, frameWidth));
    }
    return FaceRegressorHeadSynthesizer::synthesize(first68Source);
}

} // namespace pallavorn
