#pragma once

#include "PallavornCore/FaceRegressor/PayloadError.hpp"
#include "PallavornCore/Retouch/FaceLandmarks.hpp"

#include <glm/vec2.hpp>

#include <vector>

namespace pallavorn {

enum class FaceRegressorHeadLandmarkerErrorCase { invalidFirst68Count };

class FaceRegressorHeadLandmarkerError final : public PayloadError<FaceRegressorHeadLandmarkerErrorCase> {
public:
    static FaceRegressorHeadLandmarkerError invalidFirst68Count(std::int64_t count);

private:
    using PayloadError::PayloadError;
};

namespace FaceRegressorHeadSynthesizer {

// The 93-point layout from 68 points (iBUG 300-W order, frame pixels): the 68 unchanged, a
// forehead arc above the face and a nine-point ring around each eye. Throws
// FaceRegressorHeadLandmarkerError::invalidFirst68Count for another count.
FaceLandmarks synthesize(const std::vector<glm::vec2>& first68);

} // namespace FaceRegressorHeadSynthesizer

} // namespace pallavorn
