#pragma once

#include "PallavornCore/Retouch/FaceLandmarking.hpp"
#include "PallavornCore/Tracking/EyeCalibration.hpp"
#include "PallavornCore/Tracking/VisionTypes.hpp"
#include "Platform/CoreVideo/PixelBufferPool.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace pallavorn {

// A landmark source that needs no model of its own: it asks the face-landmark request for the
// largest face and builds the 93-point layout from its contour, eye and lip outlines; brows and
// nose get fixed placeholders, the forehead and the eye groups are placed geometrically, and the
// whole set is finally moved by the eye calibration. No tracking between frames; one caller at a
// time.
class VisionFaceLandmarker final : public FaceLandmarking {
public:
    // On our face requests (vision::SequenceRequestHandler), which load their models on the first
    // frame. `maxDetectionDimension` bounds the longer side of the copy the request sees (0, or a
    // negative value, sends the frame as it is).
    VisionFaceLandmarker(vision::ImageOrientation orientation, bool mirrorOutput, const EyeCalibration& calibration,
                         int maxDetectionDimension);
    VisionFaceLandmarker(std::unique_ptr<vision::SequenceRequestHandling> sequenceHandler,
                         vision::ImageOrientation orientation, bool mirrorOutput, const EyeCalibration& calibration,
                         int maxDetectionDimension);

    // Landmarks in pixels of the full frame, or nothing without a face. Throws the request's
    // errors. The timestamp is not used.
    std::optional<FaceLandmarks> detectLandmarks(const video::PixelBufferRef& pixelBuffer,
                                                 video::MediaTime timestamp) override;

    int maxDetectionDimension() const { return maxDetectionDimension_; }

private:
    // The frame scaled down for the request, or nothing when it is small enough or no copy can be
    // made.
    video::PixelBufferRef scaledBufferForDetection(video::PixelBuffer& pixelBuffer, int width, int height);
    FaceLandmarks synthesizeHeadLandmarks(const vision::FaceObservation& face, int width, int height) const;
    std::vector<glm::vec2> converted(const std::optional<vision::FaceLandmarkRegion>& region,
                                     const vision::FaceObservation& face, int width, int height) const;

    std::unique_ptr<vision::SequenceRequestHandling> sequenceHandler_;
    vision::ImageOrientation orientation_;
    bool mirrorOutput_;
    EyeCalibration calibration_;
    int maxDetectionDimension_;
    video::PixelBufferPoolRef scalePool_;
    std::optional<std::pair<int, int>> scalePoolDims_;
};

} // namespace pallavorn
