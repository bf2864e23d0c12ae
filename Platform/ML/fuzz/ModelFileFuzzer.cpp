// Fuzz driver: a model file read, planned and run as the runtime does when it loads a package.

#include "Platform/ML/ExecutionPlan.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/TFLiteModel.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const ml::TFLiteModel model(std::vector<std::uint8_t>(data, data + size));
        // The reader lets each tensor reach 2^26 elements; a plan of many such is legitimate but
        // too large to build thousands of times a second.
        std::size_t elements = 0;
        for (const auto& tensor : model.tensors()) {
            elements += tensor.elementCount();
        }
        if (elements > (std::size_t{1} << 20)) {
            return 0;
        }
        ml::ExecutionPlan plan(model, 1);
        plan.run();
    } catch (const ml::MLModelError&) {
        // Refusing a damaged or unsupported model is the expected outcome.
    }
    return 0;
}
