#pragma once

#include "Platform/ML/MLFeatureValue.hpp"
#include "Platform/ML/MLModel.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the face detector and the mesh landmarker do alike with their models.
namespace pallavorn::TrackingModel {

// The model at `url` with `computeUnits`; a package is compiled first, a path ending in
// ".mlmodelc" loaded as it is. The runtime's errors pass through.
std::unique_ptr<ml::MLModel> load(const std::filesystem::path& url, ml::MLComputeUnits computeUnits);

// The element count of a multi-array feature's shape: nothing for another kind or a shape
// constraint that is missing or empty.
std::optional<std::int64_t> elementCount(const ml::MLFeatureDescription& feature);

// One image or multi-array input named `name`, run through `model`.
std::unique_ptr<ml::MLFeatureProvider> predict(ml::MLModel& model, const std::string& name, ml::MLFeatureValue value);

// The multi-array output `name`, or null when the prediction lacks it.
ml::MLMultiArrayRef outputArray(const ml::MLFeatureProvider& prediction, const std::string& name);

} // namespace pallavorn::TrackingModel
