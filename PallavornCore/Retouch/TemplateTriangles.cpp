#include "PallavornCore/Retouch/RetouchGeometry.hpp"

#include <algorithm>
#include <span>

namespace pallavorn::RetouchGeometry {

namespace {

constexpr glm::vec2 cropSize(cropWidth, cropHeight);

// Whether `index` names both a given point and a template point.
bool hasPointAndTemplate(std::int64_t index, std::size_t pointCount) {
    return index >= 0 && static_cast<std::size_t>(index) < std::min(pointCount, skinWarpMaskCoords.size());
}

std::vector<TriangleUniform> templateTriangles(const auto& indexTriangles, const std::vector<glm::vec2>& destinations) {
    std::vector<TriangleUniform> triangles;
    triangles.reserve(indexTriangles.size());
    for (const IndexTriangle& triangle : indexTriangles) {
        if (!std::ranges::all_of(triangle, [&](std::int32_t i) { return hasPointAndTemplate(i, destinations.size()); })) {
            continue;
        }
        const auto src = [&](int corner) { return skinWarpMaskCoords[static_cast<std::size_t>(triangle[corner])]; };
        const auto dst = [&](int corner) { return destinations[static_cast<std::size_t>(triangle[corner])]; };
        triangles.push_back({src(0), src(1), src(2), dst(0), dst(1), dst(2)});
    }
    return triangles;
}

} // namespace

std::vector<TriangleUniform> eyeMeshTriangles(const std::vector<glm::vec2>& cropPoints) {
    return templateTriangles(eyeTriangleIndices, cropPoints);
}

std::vector<TriangleUniform> orderedByTop(std::vector<TriangleUniform> triangles) {
    const auto top = [](const TriangleUniform& t) { return std::min({t.dst0.y, t.dst1.y, t.dst2.y}); };
    std::ranges::stable_sort(triangles, [&](const TriangleUniform& a, const TriangleUniform& b) { return top(a) < top(b); });
    return triangles;
}

std::vector<TriangleUniform> faceMaskTriangles(const std::vector<glm::vec2>& cropPoints) {
    return templateTriangles(faceMaskTriangleIndices, cropPoints);
}

std::vector<TriangleUniform> skinMeshTriangles(const std::vector<glm::vec2>& cropPoints) {
    std::vector<glm::vec2> templateInCrop;
    std::vector<glm::vec2> anchorPoints;
    for (const auto& indices : {std::span<const int>(faceContourIndices), std::span<const int>(leftEyeIndices),
                                std::span<const int>(rightEyeIndices)}) {
        for (const int index : indices) {
            if (hasPointAndTemplate(index, cropPoints.size())) {
                templateInCrop.push_back(skinWarpMaskCoords[static_cast<std::size_t>(index)] * cropSize);
                anchorPoints.push_back(cropPoints[static_cast<std::size_t>(index)]);
            }
        }
    }
    std::vector<glm::vec2> destinations = cropPoints;
    if (anchorPoints.size() > 2) {
        if (const auto fit = leastSquaresAffine(templateInCrop, anchorPoints)) {
            const std::size_t fitted = std::min(skinWarpMaskCoords.size(), destinations.size());
            for (std::size_t i = 0; i < fitted; ++i) {
                destinations[i] = fit->apply(skinWarpMaskCoords[i] * cropSize);
            }
        }
    }
    return templateTriangles(skinTriangleIndices, destinations);
}

} // namespace pallavorn::RetouchGeometry
