#pragma once

#include "Platform/ML/ExecutionPlan.hpp"
#include "Platform/ML/ModelManifest.hpp"
#include "Platform/ML/TFLiteModel.hpp"

#include <cstdint>
#include <vector>

namespace ml {

// Puts the 478-point mesh of FaceMeshAssembly together after a run of the attention mesh model,
// as (x, y, z) triples in pixels of the package's image input.
class FaceMeshAssembler {
public:
    // Finds the assembly's tensors and the subset lists of the model's Landmarks2TransformMatrix
    // operators; throws MLModelError(invalidPackage) when they do not fit together or the result
    // would not have `outputCount` values.
    FaceMeshAssembler(const FaceMeshAssembly& assembly, const TFLiteModel& model, const ModelManifest& manifest,
                      std::size_t outputCount);

    void assemble(const ExecutionPlan& plan, float* output) const;

private:
    struct Part {
        std::int32_t tensor;
        std::vector<int> subset;
    };

    std::int32_t meshTensor_ = 0;
    std::size_t meshPointCount_ = 0;
    std::vector<Part> refinements_;
    std::vector<Part> irises_;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
};

} // namespace ml
