#pragma once

#include "Platform/ML/MLMultiArray.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace pallavorn::fixtures {

// How the synthetic regressor presents its outputs.
struct SyntheticRegressorLayout {
    bool channelsLast = true;                                     // the logits tensor is [1, 8, 8, 312]
    std::vector<std::int64_t> logitsShape{1, 8, 8, 312};          // as the manifest announces it
    ml::MLMultiArrayDataType logitsType = ml::MLMultiArrayDataType::float16;
    std::int32_t confidenceCount = 1;
    bool embedding = false; // an output "embedding" of four values
};

// Writes "<folder>/FaceRegressor.mlpackage", a small TFLite model with one input "patch"
// [1, 1, 132, 132]. "confidence" is the patch's mean brightness m; "logits" are the logits that
// vote for knownPatchShape() (FakeRegressorModel.hpp) with m added to every score, which leaves
// the vote unchanged; "embedding" is m x (1, 2, 3, 4). Returns the package's path.
std::filesystem::path writeSyntheticRegressorPackage(const std::filesystem::path& folder,
                                                     const SyntheticRegressorLayout& layout = {});

} // namespace pallavorn::fixtures
