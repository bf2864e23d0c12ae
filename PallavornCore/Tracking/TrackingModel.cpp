/*
 * Small helpers shared by the model-backed trackers: loading a model with chosen compute units,
 * reading a multi-array feature's element count, running a single-input prediction and fetching a
 * named multi-array output.
 */
#include "PallavornCore/Tracking/TrackingModel.hpp"

#include <functional>
#include <numeric>

namespace pallavorn::TrackingModel {

std::unique_ptr<ml::MLModel> load(const std::filesystem::path& url, ml::MLComputeUnits computeUnits) {
    return ml::MLModel::load(url, ml::MLModelConfiguration{computeUnits});
}

std::optional<std::int64_t> elementCount(const ml::MLFeatureDescription& feature) {
    if (feature.type != ml::MLFeatureType::multiArray || !feature.multiArrayConstraint ||
        feature.multiArrayConstraint->shape.empty()) {
        return std::nullopt;
    }
    const auto& shape = feature.multiArrayConstraint->shape;
    // The product of the dimensions is taken in 64 bits, starting from 1. For example, shape [1,
    // 3, 256, 256] gives 196,608.
    return std::accumulate(shape.begin(), shape.end(), std::int64_t{1}, std::multiplies<>());
}

std::unique_ptr<ml::MLFeatureProvider> predict(ml::MLModel& model, const std::string& name, ml::MLFeatureValue value) {
    const ml::MLDictionaryFeatureProvider input({{name, std::move(value)}});
    return model.prediction(input);
}

ml::MLMultiArrayRef outputArray(const ml::MLFeatureProvider& prediction, const std::string& name) {
    const auto value = prediction.featureValue(name);
    // A missing feature gives null. A present feature yields whatever its multiArrayValue returns.
    return value ? value->multiArrayValue() : nullptr;
}

} // namespace pallavorn::TrackingModel
