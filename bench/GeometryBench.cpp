// Cost of the per-frame geometry: the face-crop geometry from 93 landmarks, and the perspective
// field from a 478-point mesh, at the extension's (1920 x 1080) and the preview's (1280 x 720)
// frame sizes.
#include "PallavornCore/Retouch/RetouchGeometry.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace pallavorn;

namespace {

// The face template at a typical call distance, about 40 % of the frame height.
FaceLandmarks benchLandmarks(float frameWidth, float frameHeight) {
    // The crop height scaled to 40 % of the frame height: at 1080 the face spans 432 pixels.
    const float scale = frameHeight * 0.4f / RetouchGeometry::cropHeight;
    const glm::vec2 cropSize(RetouchGeometry::cropWidth, RetouchGeometry::cropHeight);
    // The origin places the scaled crop centred in the frame.
    const glm::vec2 origin = glm::vec2(frameWidth, frameHeight) * 0.5f - cropSize * scale * 0.5f;
    // Every point starts at the crop's centre; only the first skinWarpMaskCoords.size() points are
    // then moved to template positions.
    std::vector<glm::vec2> points(FaceLandmarks::requiredPointCount, origin + cropSize * scale * 0.5f);
    for (std::size_t i = 0; i < RetouchGeometry::skinWarpMaskCoords.size(); ++i) {
        points[i] = origin + RetouchGeometry::skinWarpMaskCoords[i] * cropSize * scale;
    }
    return FaceLandmarks(points, FaceLandmarkCoordinateSpace::framePixels);
}

// 478 points spread over an elliptic face (sunflower pattern), nearest at the middle.
FaceMesh benchMesh(float frameWidth, float frameHeight) {
    const glm::vec2 centre(frameWidth * 0.5f, frameHeight * 0.5f);
    const glm::vec2 radius(frameHeight * 0.15f, frameHeight * 0.2f);
    // The golden angle, π(3 − √5), about 2.4 radians; paired with r = sqrt((i + 0.5) / n), it
    // spreads the points evenly by area.
    const float goldenAngle = std::numbers::pi_v<float> * (3 - std::sqrt(5.0f));
    FaceMesh mesh{{}, 0.98f};
    for (std::size_t i = 0; i < FaceMesh::pointCount; ++i) {
        const float r = std::sqrt((static_cast<float>(i) + 0.5f) / FaceMesh::pointCount);
        const float angle = goldenAngle * static_cast<float>(i);
        const glm::vec2 unit(r * std::cos(angle), r * std::sin(angle));
        // The depth is −40 at the centre (r near 0) and near 0 at the rim, so the middle points
        // are the nearest.
        mesh.points.emplace_back(centre + unit * radius, -40 * std::sqrt(1 - r * r));
    }
    return mesh;
}

void BM_buildFrameGeometry(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto landmarks = benchLandmarks(static_cast<float>(width), static_cast<float>(height));
    for (auto _ : state) {
        benchmark::DoNotOptimize(RetouchGeometry::buildFrameGeometry(landmarks, width, height));
    }
}
BENCHMARK(BM_buildFrameGeometry)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

void BM_buildPerspectiveField(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const auto mesh = benchMesh(static_cast<float>(width), static_cast<float>(height));
    const RetouchSettings settings{0, 0, 0, 0, 0, 0, 1, 0, RetouchTone::natural, 0.55f, 0, false, false,
                                   RetouchDebugMode::off};
    // Checked once before timing, so a mesh that gives no field skips the benchmark instead of
    // timing the empty path.
    if (!RetouchGeometry::buildPerspectiveField(mesh, width, height, settings)) {
        state.SkipWithError("the bench mesh gives no field");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(RetouchGeometry::buildPerspectiveField(mesh, width, height, settings));
    }
}
BENCHMARK(BM_buildPerspectiveField)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

} // namespace
