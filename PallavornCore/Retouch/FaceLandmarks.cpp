#include "PallavornCore/Retouch/FaceLandmarks.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"

namespace pallavorn {

const char* caseName(FaceLandmarkCoordinateSpace space) {
    return space == FaceLandmarkCoordinateSpace::framePixels ? "framePixels" : "normalized";
}

FaceLandmarks::FaceLandmarks(std::vector<glm::vec2> points, FaceLandmarkCoordinateSpace coordinateSpace)
    : points(std::move(points)), coordinateSpace(coordinateSpace) {
    if (this->points.size() != requiredPointCount) {
        throw RetouchError::invalidLandmarkCount(static_cast<std::int64_t>(this->points.size()));
    }
}

std::vector<glm::vec2> FaceLandmarks::framePoints(int frameWidth, int frameHeight) const {
    if (coordinateSpace == FaceLandmarkCoordinateSpace::framePixels) {
        return points;
    }
    const glm::vec2 scale(static_cast<float>(frameWidth), static_cast<float>(frameHeight));
    std::vector<glm::vec2> scaled;
    scaled.reserve(points.size());
    for (const auto& point : points) {
        scaled.push_back(point * scale);
    }
    return scaled;
}

} // namespace pallavorn
