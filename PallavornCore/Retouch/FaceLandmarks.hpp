#pragma once

#include <glm/vec2.hpp>

#include <cstddef>
#include <vector>

namespace pallavorn {

enum class FaceLandmarkCoordinateSpace {
    framePixels, // pixels of the camera frame, origin top-left, y down
    normalized,  // fractions 0..1 of the frame width and height
};

const char* caseName(FaceLandmarkCoordinateSpace space);

// The face's 93 landmarks: a 68-point face scheme, 7 forehead points and two nine-point eye
// groups, in the library's canonical order. Code that replaces `points` keeps the count at 93.
struct FaceLandmarks {
    static constexpr std::size_t requiredPointCount = 93;

    // Throws RetouchError::invalidLandmarkCount unless `points` holds exactly 93 points.
    FaceLandmarks(std::vector<glm::vec2> points, FaceLandmarkCoordinateSpace coordinateSpace);

    std::vector<glm::vec2> points;
    FaceLandmarkCoordinateSpace coordinateSpace;
    // The inner lip contour in finer detail where the landmark source has one (the face mesh's
    // twenty points, from the image-left corner along the lower lip and back along the upper
    // one), in the same coordinate space as `points`; empty otherwise.
    std::vector<glm::vec2> innerLips;

    // The points in frame pixels: unchanged for `framePixels`, scaled by the frame size for
    // `normalized`.
    std::vector<glm::vec2> framePoints(int frameWidth, int frameHeight) const;
    // `innerLips` in frame pixels, likewise.
    std::vector<glm::vec2> frameInnerLips(int frameWidth, int frameHeight) const;

    friend bool operator==(const FaceLandmarks&, const FaceLandmarks&) = default;
};

} // namespace pallavorn
