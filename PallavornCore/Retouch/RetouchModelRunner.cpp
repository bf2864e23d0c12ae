#include "PallavornCore/Retouch/RetouchModelRunner.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/ML/Float16.hpp"

#include <cstring>

namespace pallavorn {

namespace {

std::string bracketedList(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(values[i]);
    }
    return text + "]";
}

template <typename Element>
Element elementAt(const std::byte* data, std::int64_t offset) {
    Element element;
    std::memcpy(&element, data + static_cast<std::size_t>(offset) * sizeof(Element), sizeof(Element));
    return element;
}

} // namespace

bool Float16BufferConversion::isDense(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides) {
    std::int64_t expected = 1;
    for (std::size_t d = shape.size(); d-- > 0;) {
        if (shape[d] == 1) {
            continue;
        }
        if (strides[d] != expected) {
            return false;
        }
        expected *= shape[d];
    }
    return true;
}

RetouchModelRunner::RetouchModelRunner(const std::filesystem::path& skinModelURL,
                                       const std::filesystem::path& teethModelURL, ml::MLComputeUnits computeUnits,
                                       ModelNames names) {
    const ml::MLModelConfiguration configuration{computeUnits};
    skinModel_ = loadModel(skinModelURL, configuration);
    teethModel_ = loadModel(teethModelURL, configuration);
    names_ = std::move(names);
}

std::unique_ptr<ml::MLModel> RetouchModelRunner::loadModel(const std::filesystem::path& url,
                                                           const ml::MLModelConfiguration& configuration) {
    // A compiled model (".mlmodelc") loads as it is; a package is compiled first, every time.
    return ml::MLModel::load(url, configuration);
}

std::vector<float> RetouchModelRunner::runSkin(const video::PixelBufferRef& cropPixelBuffer,
                                               const RetouchSettings& settings) {
    auto condition = std::make_shared<ml::MLMultiArray>(std::vector<std::int64_t>{1, 4, 1, 1},
                                                        ml::MLMultiArrayDataType::float32);
    condition->setValue(0, settings.clearSkin);
    condition->setValue(1, settings.eyeBags);
    condition->setValue(2, settings.wrinkles);
    condition->setValue(3, settings.wrinkles);
    const ml::MLDictionaryFeatureProvider input({
        {names_.skinInput, ml::MLFeatureValue::image(cropPixelBuffer)},
        {names_.skinCondInput, ml::MLFeatureValue::multiArray(condition)},
    });
    const auto prediction = skinModel_->prediction(input);
    return fieldFrom(*prediction, names_.skinOutput, "Skin", skinFieldValueCount);
}

std::vector<float> RetouchModelRunner::runTeeth(const video::PixelBufferRef& mouthPixelBuffer) {
    const ml::MLDictionaryFeatureProvider input({{names_.teethInput, ml::MLFeatureValue::image(mouthPixelBuffer)}});
    const auto prediction = teethModel_->prediction(input);
    return fieldFrom(*prediction, names_.teethOutput, "Teeth", teethFieldValueCount);
}

std::vector<float> RetouchModelRunner::fieldFrom(const ml::MLFeatureProvider& prediction, const std::string& name,
                                                 const char* modelName, std::size_t count) {
    const auto value = prediction.featureValue(name);
    if (!value || !value->multiArrayValue()) {
        throw RetouchError::modelOutputShape(std::string(modelName) + " output " + name + " was not an MLMultiArray.");
    }
    auto floats = copyFloats(*value->multiArrayValue());
    if (floats.size() != count) {
        throw RetouchError::modelOutputShape(std::string(modelName) + " output count " + std::to_string(floats.size()) +
                                             ", expected " + std::to_string(count) + ".");
    }
    return floats;
}

std::int64_t RetouchModelRunner::storageOffset(std::int64_t index, const std::vector<std::int64_t>& shape,
                                               const std::vector<std::int64_t>& strides) {
    return ml::storageOffset(index, shape, strides);
}

std::vector<float> RetouchModelRunner::copyFloats(const ml::MLMultiArray& array) {
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    if (shape.size() != strides.size()) {
        throw RetouchError::modelOutputShape("Shape/stride rank mismatch: shape=" + bracketedList(shape) +
                                             ", strides=" + bracketedList(strides));
    }
    std::int64_t count = 1;
    for (const auto dimension : shape) {
        count *= dimension;
    }
    std::vector<float> result(static_cast<std::size_t>(count), 0.0f);
    const auto* data = static_cast<const std::byte*>(array.dataPointer());
    switch (array.dataType()) {
    case ml::MLMultiArrayDataType::float16:
        if (count != 0 && Float16BufferConversion::isDense(shape, strides)) {
            // The normal case: one vectorised conversion of the whole buffer.
            std::vector<std::uint16_t> halves(result.size());
            std::memcpy(halves.data(), data, halves.size() * sizeof(std::uint16_t));
            ml::convertHalfToFloat(halves.data(), result.data(), result.size());
        } else {
            for (std::int64_t i = 0; i < count; ++i) {
                result[static_cast<std::size_t>(i)] =
                    ml::halfToFloat(elementAt<std::uint16_t>(data, storageOffset(i, shape, strides)));
            }
        }
        break;
    case ml::MLMultiArrayDataType::float32:
        for (std::int64_t i = 0; i < count; ++i) {
            result[static_cast<std::size_t>(i)] = elementAt<float>(data, storageOffset(i, shape, strides));
        }
        break;
    case ml::MLMultiArrayDataType::float64:
        for (std::int64_t i = 0; i < count; ++i) {
            result[static_cast<std::size_t>(i)] =
                static_cast<float>(elementAt<double>(data, storageOffset(i, shape, strides)));
        }
        break;
    default:
        throw RetouchError::modelOutputShape("Unsupported MLMultiArray data type " +
                                             std::to_string(static_cast<std::int32_t>(array.dataType())) + ".");
    }
    return result;
}

} // namespace pallavorn
