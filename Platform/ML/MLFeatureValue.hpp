#pragma once

#include "Platform/CoreVideo/PixelBuffer.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ml {

enum class MLFeatureType { image, multiArray };

// One input or output value of a model: an image (a pixel buffer) or a multi-array.
class MLFeatureValue {
public:
    static MLFeatureValue image(video::PixelBufferRef pixelBuffer);
    static MLFeatureValue multiArray(MLMultiArrayRef array);

    MLFeatureType type() const { return type_; }
    // The pixel buffer of an image value, null for other values.
    const video::PixelBufferRef& imageBufferValue() const { return image_; }
    // The array of a multi-array value, null for other values.
    const MLMultiArrayRef& multiArrayValue() const { return array_; }

private:
    MLFeatureType type_ = MLFeatureType::multiArray;
    video::PixelBufferRef image_;
    MLMultiArrayRef array_;
};

// Named feature values: what a prediction reads and what it returns.
class MLFeatureProvider {
public:
    virtual ~MLFeatureProvider() = default;
    virtual std::vector<std::string> featureNames() const = 0;
    virtual std::optional<MLFeatureValue> featureValue(const std::string& name) const = 0;
};

class MLDictionaryFeatureProvider final : public MLFeatureProvider {
public:
    MLDictionaryFeatureProvider() = default;
    explicit MLDictionaryFeatureProvider(std::map<std::string, MLFeatureValue> values) : values_(std::move(values)) {}

    std::vector<std::string> featureNames() const override;
    std::optional<MLFeatureValue> featureValue(const std::string& name) const override;

private:
    std::map<std::string, MLFeatureValue> values_;
};

} // namespace ml
