#include "PallavornCore/Tracking/MeshLandmarkMapping.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"

#include <vector>

namespace pallavorn::MeshLandmarkMapping {

FaceLandmarks makeFaceLandmarks(const FaceMesh& mesh) {
    constexpr std::size_t fallbackVertex = 1;
    const std::size_t count = mesh.points.size();
    if (count <= fallbackVertex) {
        throw RetouchError::missingLandmarks();
    }
    std::vector<glm::vec2> points;
    points.reserve(meshIndexForCanonical.size());
    for (const int index : meshIndexForCanonical) {
        const bool held = index >= 0 && static_cast<std::size_t>(index) < count;
        const glm::vec3& vertex = mesh.points[held ? static_cast<std::size_t>(index) : fallbackVertex];
        points.emplace_back(vertex.x, vertex.y);
    }
    return FaceLandmarks(std::move(points), FaceLandmarkCoordinateSpace::framePixels);
}

} // namespace pallavorn::MeshLandmarkMapping
