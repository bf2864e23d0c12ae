#pragma once

#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <vector>

// The records of the face-observation source that stands in for the platform's face-rectangle
// and face-landmark requests.
namespace pallavorn::vision {

// A rectangle in normalised image coordinates (0..1) with the origin at the bottom left, y up.
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxY() const { return y + height; }
    double midX() const { return x + width * 0.5; }
    double midY() const { return y + height * 0.5; }

    friend bool operator==(const NormalizedRect&, const NormalizedRect&) = default;
};

// How the image's rows and columns relate to its upright view, with the EXIF values.
enum class ImageOrientation : std::uint32_t {
    up = 1,
    upMirrored = 2,
    down = 3,
    downMirrored = 4,
    leftMirrored = 5,
    right = 6,
    rightMirrored = 7,
    left = 8,
};

// A face region's outline: points normalised to the face's bounding box (0..1 across it), origin at
// the box's bottom left, y up.
struct FaceLandmarkRegion {
    std::vector<glm::vec2> normalizedPoints;

    friend bool operator==(const FaceLandmarkRegion&, const FaceLandmarkRegion&) = default;
};

// The regions of a face that the landmark sources read; a region the source did not find is absent.
struct FaceLandmarkRegions {
    std::optional<FaceLandmarkRegion> faceContour; // image left, over the chin, to image right
    std::optional<FaceLandmarkRegion> leftEye;
    std::optional<FaceLandmarkRegion> rightEye;
    std::optional<FaceLandmarkRegion> innerLips;
    std::optional<FaceLandmarkRegion> outerLips;

    friend bool operator==(const FaceLandmarkRegions&, const FaceLandmarkRegions&) = default;
};

// One face found in an image, in the coordinates of the image as `orientation` makes it upright.
struct FaceObservation {
    NormalizedRect boundingBox;
    float confidence = 0;
    std::optional<FaceLandmarkRegions> landmarks; // only from a landmark request

    friend bool operator==(const FaceObservation&, const FaceObservation&) = default;
};

// The face with the largest box area among those `keep` accepts (the first of equal areas), or
// null when none is accepted.
template <typename Keep>
const FaceObservation* largestFace(const std::vector<FaceObservation>& faces, Keep keep) {
    const FaceObservation* largest = nullptr;
    double largestArea = 0;
    for (const FaceObservation& face : faces) {
        const double area = face.boundingBox.width * face.boundingBox.height;
        if (keep(face) && (largest == nullptr || area > largestArea)) {
            largest = &face;
            largestArea = area;
        }
    }
    return largest;
}

// The face requests that the alternative landmark sources make of the platform, performed on one
// frame at a time by one caller.
class SequenceRequestHandling {
public:
    virtual ~SequenceRequestHandling() = default;

    // The faces' rectangles and confidences, in no particular order. May throw.
    virtual std::vector<FaceObservation> detectFaceRectangles(video::PixelBuffer& pixelBuffer,
                                                              ImageOrientation orientation) = 0;

    // The faces with their landmark regions. `revision` names the layout of the regions the
    // caller expects; see the implementation for the revisions it serves. May throw.
    virtual std::vector<FaceObservation> detectFaceLandmarks(video::PixelBuffer& pixelBuffer,
                                                             ImageOrientation orientation, int revision) = 0;
};

} // namespace pallavorn::vision
