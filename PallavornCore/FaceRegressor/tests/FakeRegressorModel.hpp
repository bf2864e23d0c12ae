#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorCanonicalShape.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorModelRunning.hpp"

#include <cmath>
#include <stdexcept>

namespace pallavorn::fixtures {

// 104 patch points: the mean face centred in the patch, then 36 points on a ring. The face is as
// large as the patch shows a face seeded by the mean shape (131 pixels over 1.35 times its
// brow-to-chin height of 0.9759), so a tracker fed these points keeps the face's size.
inline std::vector<glm::vec2> knownPatchShape() {
    std::vector<glm::vec2> points;
    for (const glm::vec2 point : FaceRegressorCanonicalShape::meanShape68()) {
        points.push_back(glm::vec2(65.5f, 65.5f) + point * 99.43f);
    }
    for (int k = 0; k < 36; ++k) {
        const float angle = 0.17f * static_cast<float>(k);
        points.push_back(glm::vec2(65.5f + 50 * std::cos(angle), 65.5f + 50 * std::sin(angle)));
    }
    return points;
}

// Channel-major logits whose soft vote (whole cells, no half-cell shift) puts landmark i at
// patchPoints[i]: one dominant cell per landmark with the remainder as its offsets.
inline std::vector<float> logitsPlacing(const std::vector<glm::vec2>& patchPoints) {
    constexpr std::size_t cells = 64;
    std::vector<float> logits(3 * patchPoints.size() * cells, 0);
    for (std::size_t i = 0; i < patchPoints.size(); ++i) {
        const glm::vec2 grid = patchPoints[i] / 16.5f;
        const int x = static_cast<int>(std::floor(grid.x));
        const int y = static_cast<int>(std::floor(grid.y));
        const std::size_t cell = static_cast<std::size_t>(y * 8 + x);
        logits[3 * i * cells + cell] = 100;
        logits[(3 * i + 1) * cells + cell] = grid.x - static_cast<float>(x);
        logits[(3 * i + 2) * cells + cell] = grid.y - static_cast<float>(y);
    }
    return logits;
}

// A stand-in regressor that always "sees" the same face and remembers what it was shown.
class FakeRegressorModel final : public FaceRegressorModelRunning {
public:
    FaceRegressorModelOutput run(const std::vector<float>& normalizedPatch) override {
        ++calls;
        lastPatch = normalizedPatch;
        if (failure) {
            throw std::runtime_error(failure);
        }
        return output;
    }

    FaceRegressorModelOutput output{logitsPlacing(knownPatchShape()), 0.9f, std::nullopt};
    const char* failure = nullptr;
    int calls = 0;
    std::vector<float> lastPatch;
};

} // namespace pallavorn::fixtures
