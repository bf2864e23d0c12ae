/*
 * Holds a face's landmark points in pixel or normalized coordinates. The constructor refuses any
 * point count other than requiredPointCount. framePoints and frameInnerLips return pixel
 * positions, scaling normalized points by the frame size and returning pixel points unchanged.
 */
#include "PallavornCore/Retouch/FaceLandmarks.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"

namespace pallavorn {

const char* caseName(FaceLandmarkCoordinateSpace space) {
    return space == FaceLandmarkCoordinateSpace::framePixels ? "framePixels" : "normalized";
}

FaceLandmarks::FaceLandmarks(std::vector<glm::vec2> points, FaceLandmarkCoordinateSpace coordinateSpace)
    : points(std::move(points)), coordinateSpace(coordinateSpace) {
    // this->points must be used here because the parameter of the same name has already been moved
    // from.
    if (this->points.size() != requiredPointCount) {
        throw RetouchError::invalidLandmarkCount(static_cast<std::int64_t>(this->points.size()));
    }
}

namespace {

std::vector<glm::vec2> inFramePixels(const std::vector<glm::vec2>& points, FaceLandmarkCoordinateSpace space,
                                     int frameWidth, int frameHeight) {
    if (space == FaceLandmarkCoordinateSpace::framePixels) {
        return points;
    }
    const glm::vec2 scale(static_cast<float>(frameWidth), static_cast<float>(frameHeight));
    std::vector<glm::vec2> scaled;
    scaled.reserve(points.size());
    for (const auto& point : points) {
        // Normalized (0.5, 0.25) in a 640 x 480 frame becomes (320, 120).
        scaled.push_back(point * scale);
    }
    return scaled;
}

} // namespace

std::vector<glm::vec2> FaceLandmarks::framePoints(int frameWidth, int frameHeight) const {
    return inFramePixels(points, coordinateSpace, frameWidth, frameHeight);
}

std::vector<glm::vec2> FaceLandmarks::frameInnerLips(int frameWidth, int frameHeight) const {
    // innerLips is converted the same way, but the constructor does not check its length.
    return inFramePixels(innerLips, coordinateSpace, frameWidth, frameHeight);
}

} // namespace pallavorn
