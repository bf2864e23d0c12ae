#pragma once

#include "PallavornCore/Retouch/RetouchModelRunning.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pallavorn {

// The layout test of half-float model outputs.
namespace Float16BufferConversion {
// True when the strides are the dense row-major ones of the shape, ignoring dimensions of size 1
// (their stride may be anything); also for an empty shape. Shape and strides have equal lengths.
bool isDense(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides);
} // namespace Float16BufferConversion

// The skin and teeth models on the model runtime: the skin model turns the 320 x 512 face crop
// and the condition (clearSkin, eyeBags, wrinkles, wrinkles) into the 10240-value skin field, the
// teeth model the 128 x 128 mouth crop into the 65536-value teeth field.
class RetouchModelRunner final : public RetouchModelRunning {
public:
    struct ModelNames {
        std::string skinInput;
        std::string skinCondInput;
        std::string skinOutput;
        std::string teethInput;
        std::string teethOutput;
    };

    // Loads the skin model, then the teeth model, both with these compute units; loader errors
    // pass through and no runner exists.
    RetouchModelRunner(const std::filesystem::path& skinModelURL, const std::filesystem::path& teethModelURL,
                       ml::MLComputeUnits computeUnits, ModelNames names);

    std::vector<float> runSkin(const video::PixelBufferRef& cropPixelBuffer, const RetouchSettings& settings) override;
    std::vector<float> runTeeth(const video::PixelBufferRef& mouthPixelBuffer) override;

    // The array's elements as 32-bit floats in row-major order of its shape, whatever its strides
    // and float type; throws RetouchError::modelOutputShape for other types. Reentrant.
    static std::vector<float> copyFloats(const ml::MLMultiArray& array);

    // The storage offset, in elements, of row-major element `index` (see ml::storageOffset).
    static std::int64_t storageOffset(std::int64_t index, const std::vector<std::int64_t>& shape,
                                      const std::vector<std::int64_t>& strides);

private:
    static std::unique_ptr<ml::MLModel> loadModel(const std::filesystem::path& url,
                                                  const ml::MLModelConfiguration& configuration);
    // The named output of a prediction as floats, of exactly `count` values.
    static std::vector<float> fieldFrom(const ml::MLFeatureProvider& prediction, const std::string& name,
                                        const char* modelName, std::size_t count);

    std::unique_ptr<ml::MLModel> skinModel_;
    std::unique_ptr<ml::MLModel> teethModel_;
    ModelNames names_;
};

} // namespace pallavorn
