#pragma once

#include "Platform/CoreVideo/FourCC.hpp"
#include "Platform/ML/MLFeatureValue.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ml {

struct MLImageConstraint {
    int pixelsWide = 0;
    int pixelsHigh = 0;
    video::OSType pixelFormatType = video::kPixelFormat32BGRA;

    friend bool operator==(const MLImageConstraint&, const MLImageConstraint&) = default;
};

struct MLMultiArrayConstraint {
    std::vector<std::int64_t> shape;
    MLMultiArrayDataType dataType = MLMultiArrayDataType::float32;

    friend bool operator==(const MLMultiArrayConstraint&, const MLMultiArrayConstraint&) = default;
};

// One input or output of a model: its name, kind and the constraint of that kind.
struct MLFeatureDescription {
    std::string name;
    MLFeatureType type = MLFeatureType::multiArray;
    std::optional<MLImageConstraint> imageConstraint;
    std::optional<MLMultiArrayConstraint> multiArrayConstraint;
};

// A model's inputs and outputs, in the order of the package's manifest.
struct MLModelDescription {
    std::vector<MLFeatureDescription> inputDescriptions;
    std::vector<MLFeatureDescription> outputDescriptions;
};

} // namespace ml
