/*
 * Turns the largest confident face rectangle found in a frame into 68 seed points for the face
 * regressor. The detection is first mapped into a frame box using the buffer's size, and the seed
 * is then laid out over that box. The request handler is owned and can be supplied, so another
 * handler can take the place of the default one.
 */
#include "PallavornCore/FaceRegressor/VisionFaceRegressorSeedProvider.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorSeedGeometry.hpp"
#include "PallavornCore/Tracking/VisionSequenceRequestHandler.hpp"

namespace pallavorn {

VisionFaceRegressorSeedProvider::VisionFaceRegressorSeedProvider(vision::ImageOrientation orientation,
                                                                 float boxScale, float minimumConfidence)
    : VisionFaceRegressorSeedProvider(std::make_unique<vision::SequenceRequestHandler>(), orientation, boxScale,
                                      minimumConfidence) {}

VisionFaceRegressorSeedProvider::VisionFaceRegressorSeedProvider(
    std::unique_ptr<vision::SequenceRequestHandling> sequenceHandler, vision::ImageOrientation orientation,
    float boxScale, float minimumConfidence)
    : sequenceHandler_(std::move(sequenceHandler)), orientation_(orientation), boxScale_(boxScale),
      minimumConfidence_(minimumConfidence) {}

std::optional<std::vector<glm::vec2>> VisionFaceRegressorSeedProvider::seed68FramePoints(
    video::PixelBuffer& pixelBuffer, video::MediaTime, const std::optional<std::vector<glm::vec2>>&) {
    const std::vector<vision::FaceObservation> faces =
        sequenceHandler_->detectFaceRectangles(pixelBuffer, orientation_);
    // The predicate uses >=, so a NaN confidence never passes; when no face passes, best is null.
    const vision::FaceObservation* best = vision::largestFace(
        faces, [this](const vision::FaceObservation& face) { return face.confidence >= minimumConfidence_; });
    if (best == nullptr) {
        return std::nullopt;
    }
    // The box depends on the pixel buffer's width and height, so the same detection gives
    // different boxes at different frame sizes.
    const FaceRegressorFrameBox box =
        FaceRegressorSeedGeometry::frameBox(best->boundingBox, pixelBuffer.width(), pixelBuffer.height());
    return FaceRegressorSeedGeometry::seed68(box, boxScale_);
}

} // namespace pallavorn
