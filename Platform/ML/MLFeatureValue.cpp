/*
 * Builds feature values of either kind, leaving the other reference empty. The dictionary provider
 * answers name lookups from its map: names come in the map's sorted key order, and a lookup
 * returns the stored value, or nothing when the name is absent.
 */
#include "Platform/ML/MLFeatureValue.hpp"

namespace ml {

MLFeatureValue MLFeatureValue::image(video::PixelBufferRef pixelBuffer) {
    MLFeatureValue value;
    value.type_ = MLFeatureType::image;
    value.image_ = std::move(pixelBuffer);
    return value;
}

MLFeatureValue MLFeatureValue::multiArray(MLMultiArrayRef array) {
    MLFeatureValue value;
    value.type_ = MLFeatureType::multiArray;
    value.array_ = std::move(array);
    return value;
}

std::vector<std::string> MLDictionaryFeatureProvider::featureNames() const {
    std::vector<std::string> names;
    for (const auto& [name, value] : values_) {
        names.push_back(name);
    }
    return names;
}

std::optional<MLFeatureValue> MLDictionaryFeatureProvider::featureValue(const std::string& name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace ml
