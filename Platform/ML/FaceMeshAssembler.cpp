/*
 * Builds the final face mesh from several output tensors of one run. The constructor resolves each
 * named tensor and finds each part's vertex subset in the Landmarks2TransformMatrix operator whose
 * rotation landmarks match. It also checks that the pieces add up to the caller's output size and
 * derives pixel scales from the image input. assemble copies the base mesh, overwrites x and y of
 * refined vertices, appends iris points at a depth averaged from the mesh, and scales everything
 * to pixels.
 */
#include "Platform/ML/FaceMeshAssembler.hpp"

#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/MediaPipeOperators.hpp"

#include <algorithm>

namespace ml {

namespace {

// An iris takes the mean depth of this many leading vertices of its eye's subset list.
constexpr std::size_t irisDepthVertexCount = 16;

[[noreturn]] void invalid(const std::string& why) {
    throw MLModelError(MLModelError::Code::invalidPackage, "The face mesh assembly does not fit the model: " + why + ".");
}

std::int32_t tensorIndex(const TFLiteModel& model, const std::string& name) {
    const auto index = model.tensorNamed(name);
    // Only the graph's outputs keep their values once the run is over.
    if (!index || std::find(model.outputs().begin(), model.outputs().end(), *index) == model.outputs().end()) {
        invalid("it names " + name + ", which is not an output of the model");
    }
    return *index;
}

// Returns the subset of the first matching operator in model order, comparing left and right
// rotation indices against the pair.
std::vector<int> subsetFor(const TFLiteModel& model, const std::array<int, 2>& rotationLandmarks) {
    for (const auto& op : model.operators()) {
        if (op.builtinCode != tflite::BuiltinOperator::custom || op.customCode != "Landmarks2TransformMatrix") {
            continue;
        }
        const auto options = readLandmarksToTransformMatrixOptions(op.customOptions);
        if (options.leftRotationIndex == rotationLandmarks[0] && options.rightRotationIndex == rotationLandmarks[1]) {
            return options.subsetIndices;
        }
    }
    invalid("no region turns on landmarks " + std::to_string(rotationLandmarks[0]) + " and " +
            std::to_string(rotationLandmarks[1]));
}

} // namespace

FaceMeshAssembler::FaceMeshAssembler(const FaceMeshAssembly& assembly, const TFLiteModel& model,
                                     const ModelManifest& manifest, std::size_t outputCount) {
    meshTensor_ = tensorIndex(model, assembly.meshTensor);
    // Example: 1404 values give 468 points.
    const std::size_t meshValues = model.tensors()[static_cast<std::size_t>(meshTensor_)].elementCount();
    if (meshValues % 3 != 0) {
        invalid("the mesh does not hold (x, y, z) triples");
    }
    meshPointCount_ = meshValues / 3;
    auto readPart = [&](const FaceMeshAssembly::Part& part, bool iris) {
        Part result{tensorIndex(model, part.tensor), subsetFor(model, part.rotationLandmarks)};
        const std::size_t values = model.tensors()[static_cast<std::size_t>(result.tensor)].elementCount();
        // A refinement needs exactly one (x, y) pair per subset vertex. An iris may hold any even
        // count, but needs at least 16 subset vertices for its depth mean.
        const bool fits = iris ? values % 2 == 0 && result.subset.size() >= irisDepthVertexCount
                               : values == result.subset.size() * 2;
        // Every subset vertex must index the base mesh, because assemble reads and writes through
        // these indices.
        if (!fits || std::any_of(result.subset.begin(), result.subset.end(), [&](int vertex) {
                return vertex < 0 || static_cast<std::size_t>(vertex) >= meshPointCount_;
            })) {
            invalid("part " + part.tensor + " does not fit its region");
        }
        return result;
    };
    std::size_t pointCount = meshPointCount_;
    for (const auto& part : assembly.refinements) {
        refinements_.push_back(readPart(part, false));
    }
    for (const auto& part : assembly.irises) {
        irises_.push_back(readPart(part, true));
        // Each iris adds one point per (x, y) pair.
        pointCount += model.tensors()[static_cast<std::size_t>(irises_.back().tensor)].elementCount() / 2;
    }
    // Example: 468 mesh points plus two irises of 5 points make 478 points, so outputCount must be
    // 1434.
    if (pointCount * 3 != outputCount) {
        invalid("it makes " + std::to_string(pointCount * 3) + " values where the output holds " +
                std::to_string(outputCount));
    }
    const auto input = std::find_if(manifest.inputs.begin(), manifest.inputs.end(),
                                    [&](const ManifestInput& candidate) { return candidate.name == assembly.imageInput; });
    if (input == manifest.inputs.end() || input->type != MLFeatureType::image) {
        invalid("its image input " + assembly.imageInput + " is not an image input of the package");
    }
    const auto inputTensor = model.tensorNamed(input->tensor);
    if (!inputTensor) {
        invalid("its image input's tensor is missing");
    }
    const auto& shape = model.tensors()[static_cast<std::size_t>(*inputTensor)].shape;
    if (shape.size() != 4 || shape[1] < 1 || shape[2] < 1) {
        invalid("its image input's tensor is not an image");
    }
    // The tensor is read as [N, H, W, C]. Example: a 640x480 image input over a [1, 192, 192, 3]
    // tensor gives scaleX 3.333 and scaleY 2.5.
    scaleX_ = static_cast<float>(input->image.width) / static_cast<float>(shape[2]);
    scaleY_ = static_cast<float>(input->image.height) / static_cast<float>(shape[1]);
}

// output must have room for the outputCount values checked by the constructor: three per mesh
// point and three per iris point.
void FaceMeshAssembler::assemble(const ExecutionPlan& plan, float* output) const {
    const float* mesh = plan.tensor(meshTensor_).data;
    std::copy(mesh, mesh + meshPointCount_ * 3, output);
    // Refined vertices keep the base mesh depth. A later part overwrites an earlier one on any
    // shared vertex.
    for (const auto& part : refinements_) {
        const float* points = plan.tensor(part.tensor).data;
        for (std::size_t i = 0; i < part.subset.size(); ++i) {
            float* vertex = output + static_cast<std::size_t>(part.subset[i]) * 3;
            vertex[0] = points[2 * i];
            vertex[1] = points[2 * i + 1];
        }
    }
    float* appended = output + meshPointCount_ * 3;
    for (const auto& part : irises_) {
        float depth = 0.0f;
        for (std::size_t i = 0; i < irisDepthVertexCount; ++i) {
            // Depth is read from the mesh tensor, not from the refined output.
            depth += mesh[static_cast<std::size_t>(part.subset[i]) * 3 + 2];
        }
        depth /= static_cast<float>(irisDepthVertexCount);
        const auto& view = plan.tensor(part.tensor);
        for (std::size_t i = 0; i < view.count() / 2; ++i) {
            *appended++ = view.data[2 * i];
            *appended++ = view.data[2 * i + 1];
            *appended++ = depth;
        }
    }
    // The number of points written, counting mesh and iris points, each with three values.
    const std::size_t points = static_cast<std::size_t>(appended - output) / 3;
    for (std::size_t i = 0; i < points; ++i) {
        output[3 * i] *= scaleX_;
        output[3 * i + 1] *= scaleY_;
        // Depth takes the horizontal scale, so it stays in the same units as x.
        output[3 * i + 2] *= scaleX_;
    }
}

} // namespace ml
