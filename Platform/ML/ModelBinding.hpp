#pragma once

#include "Platform/ML/ExecutionPlan.hpp"
#include "Platform/ML/FaceMeshAssembler.hpp"
#include "Platform/ML/MLFeatureValue.hpp"
#include "Platform/ML/ModelManifest.hpp"
#include "Platform/ML/TFLiteModel.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace ml {

// A package's manifest tied to its model: which tensor each input fills and each output reads,
// checked when made; with an execution plan, it turns feature values into a run and back.
class ModelBinding {
public:
    // Throws MLModelError(invalidPackage) when the manifest and the model do not fit together:
    // a named tensor missing or not a graph input or output, an image tensor that is not
    // [1, H, W, 3], or an output whose declared shape does not hold the tensor's values.
    ModelBinding(ModelManifest manifest, std::vector<std::uint8_t> modelBytes);
    ~ModelBinding();

    // Builds the execution plan; throws MLModelError(unsupported) for what the runtime lacks.
    void buildPlan(std::size_t threadCount);

    const ModelManifest& manifest() const { return manifest_; }

    std::unique_ptr<MLFeatureProvider> predict(const MLFeatureProvider& input);

private:
    struct InputBinding {
        const ManifestInput* input;
        std::int32_t tensor;
    };
    struct OutputBinding {
        const ManifestOutput* output;
        std::int32_t tensor = -1;
        std::optional<FaceMeshAssembler> assembler;
    };

    void writeInput(const InputBinding& binding, const MLFeatureValue& value);
    MLMultiArrayRef readOutput(const OutputBinding& binding);

    ModelManifest manifest_;
    std::unique_ptr<TFLiteModel> model_;
    std::vector<InputBinding> inputs_;
    std::vector<OutputBinding> outputs_;
    std::unique_ptr<ExecutionPlan> plan_;
    std::vector<float> scratch_;
};

} // namespace ml
