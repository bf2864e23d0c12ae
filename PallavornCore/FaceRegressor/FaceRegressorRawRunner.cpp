/*
 * Runs one regressor pass per call. The region of interest is derived from the 68 seeds and mapped
 * to a fixed-size patch. The patch is sampled from the frame or from its packed luma descriptor
 * and passed to the model. If the confidence clears the optional gate, the output is decoded back
 * to frame points and the mean shape is fitted to them. The configuration is copied at
 * construction and only read afterwards, and the model runner is owned by this object.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorRawRunner.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorCanonicalShape.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorGeometry.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorLumaProducer.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorPackedLumaSampler.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorPatchSampler.hpp"
#include "PallavornCore/Retouch/CameraSourceContract.hpp"

namespace pallavorn {

FaceRegressorRawRunner::FaceRegressorRawRunner(std::unique_ptr<FaceRegressorModelRunning> modelRunner,
                                               const Configuration& configuration)
    : modelRunner_(std::move(modelRunner)), configuration_(configuration) {}

std::vector<float> FaceRegressorRawRunner::samplePackedLuma(video::PixelBuffer& pixelBuffer,
                                                            const FaceRegressorAffine2D& patchToFrame) {
    // The descriptor is rebuilt from the buffer on every call; errors from producing it or from
    // the sampler pass through unchanged.
    return samplePackedLumaPatch(FaceRegressorLumaProducer::makeLumaDescriptor(pixelBuffer), patchToFrame);
}

std::optional<FaceRegressorRawOutput> FaceRegressorRawRunner::run(video::PixelBuffer& pixelBuffer,
                                                                  const std::vector<glm::vec2>& seed68FramePoints,
                                                                  video::MediaTime) {
    const Configuration& c = configuration_;
    const FaceRegressorROI roi = FaceRegressorGeometry::fixed68ROI(seed68FramePoints, c.scaleFactor);
    const FaceRegressorPatchGeometry geometry = FaceRegressorGeometry::patchGeometry(roi, FaceRegressorGeometry::patchSize);

    // Only the sampling transform is mirrored, using the buffer's own width. geometry.patchToFrame
    // stays unmirrored and is used below, so output points come out in tracking coordinates.
    const FaceRegressorAffine2D sampling =
        c.sourceMirrorX
            ? CameraSourceContract::faceRegressorSourceMirrorPatchToFrame(geometry.patchToFrame, pixelBuffer.width())
            : geometry.patchToFrame;
    const std::vector<float> patch =
        c.sourceMode == SourceMode::packedLuma
            ? samplePackedLuma(pixelBuffer, sampling)
            : FaceRegressorPatchSampler::sampleNearestNormalizedFloats(pixelBuffer, sampling,
                                                                       FaceRegressorGeometry::patchSize);

    const FaceRegressorModelOutput output = modelRunner_->run(patch);
    // A NaN confidence fails this comparison and so passes the gate, and with no minimum every
    // output is accepted. Example: with a minimum of 0.5, a confidence of 0.4 returns nothing.
    if (c.minimumConfidence && *c.minimumConfidence > output.confidence) {
        return std::nullopt;
    }
    const FaceRegressorVotingOutput voting = output.decodeVoting(c.halfCell);

    std::vector<glm::vec2> framePoints;
    framePoints.reserve(voting.points104Patch.size());
    for (const glm::vec2 point : voting.points104Patch) {
        // Voting points are in patch pixels; the unmirrored patchToFrame brings each one back to
        // frame pixels.
        framePoints.push_back(geometry.patchToFrame.transform(point));
    }
    // The shape fit uses only the first seedPointCount points, so voting must produce at least
    // that many.
    const std::vector<glm::vec2> first68(framePoints.begin(),
                                         framePoints.begin() + FaceRegressorGeometry::seedPointCount);
    const FaceRegressorShapeTransform shapeTransform =
        FaceRegressorShapeTransform::fit(FaceRegressorCanonicalShape::meanShape68(), first68);
    // The debug record stores the region's origin and size with the scale factor in the fourth
    // slot, followed by both affine maps.
    FaceRegressorDebugInfo debug{glm::vec4(roi.x, roi.y, roi.size, c.scaleFactor), geometry.frameToPatch.values(),
                                 geometry.patchToFrame.values()};
    return FaceRegressorRawOutput{std::move(framePoints), output.confidence, shapeTransform, std::move(debug)};
}

} // namespace pallavorn
