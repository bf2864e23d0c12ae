/*
 * Builds the 93 canonical frame-pixel landmarks from a face mesh by looking up each table entry's
 * vertex and dropping its depth. Vertex 1 stands in for any index the mesh lacks, and the inner
 * lip contour is added all or nothing.
 */
#include "PallavornCore/Tracking/MeshLandmarkMapping.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"

#include <algorithm>
#include <vector>

namespace pallavorn::MeshLandmarkMapping {

FaceLandmarks makeFaceLandmarks(const FaceMesh& mesh) {
    constexpr std::size_t fallbackVertex = 1;
    const std::size_t count = mesh.points.size();
    // A mesh of zero or one point has no vertex 1 to substitute, so it throws instead of indexing
    // past the end.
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
    FaceLandmarks landmarks(std::move(points), FaceLandmarkCoordinateSpace::framePixels);
    // Every table index is non-negative, so only the upper bound is checked. A 400-point mesh (no
    // vertex 402 or 415) leaves innerLips empty rather than partial.
    if (std::ranges::all_of(innerLipMeshIndices, [&](int index) { return static_cast<std::size_t>(index) < count; })) {
        for (const int index : innerLipMeshIndices) {
            const glm::vec3& vertex = mesh.points[static_cast<std::size_t>(index)];
            landmarks.innerLips.emplace_back(vertex.x, vertex.y);
        }
    }
    return landmarks;
}

} // namespace pallavorn::MeshLandmarkMapping
