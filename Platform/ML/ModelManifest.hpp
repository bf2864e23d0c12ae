#pragma once

#include "Platform/ML/MLModelDescription.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ml {

// How an image input becomes the model's tensor: the BGRA pixels are resized to the tensor's
// size, put in `channelOrder` and mapped from 0..255 onto `valueRange`.
struct ImageInputFormat {
    int width = 0;  // the size the model description announces
    int height = 0;
    enum class ChannelOrder { rgb, bgr } channelOrder = ChannelOrder::rgb;
    std::array<float, 2> valueRange{0.0f, 1.0f};
};

// The 478-point face mesh put together from the attention mesh model's outputs: the 468 mesh
// points, the refined lip and eye contours written over the vertices of their region's subset
// list, and the two five-point irises appended with the mean depth of their eye.
struct FaceMeshAssembly {
    struct Part {
        std::string tensor;
        // The rotation landmarks of the Landmarks2TransformMatrix operator whose subset list
        // says which mesh vertices this part refines (for an iris: its eye's list).
        std::array<int, 2> rotationLandmarks{};
    };
    std::string meshTensor;
    std::vector<Part> refinements;
    std::vector<Part> irises;
    // The image input whose pixels the points are given in.
    std::string imageInput;
};

struct ManifestInput {
    std::string name;
    std::string tensor;
    MLFeatureType type = MLFeatureType::multiArray;
    ImageInputFormat image;          // for image inputs
    MLMultiArrayConstraint multiArray; // for multi-array inputs
};

struct ManifestOutput {
    std::string name;
    MLMultiArrayConstraint multiArray;
    std::string tensor;                      // a tensor copied out as it is, or
    std::optional<FaceMeshAssembly> faceMesh; // an assembly of several tensors
};

// The most elements an input or output of a manifest may have.
inline constexpr std::int64_t maximumElementCount = std::int64_t{1} << 24;

// The number of elements of an array of `shape`; nothing when a dimension is negative or the
// product does not fit in 64 bits.
std::optional<std::int64_t> elementCount(const std::vector<std::int64_t>& shape);

// A model package's Manifest.json: the inputs and outputs the model presents and how they map
// onto the tensors of its model.tflite.
struct ModelManifest {
    static constexpr int kFormatVersion = 1;

    std::vector<ManifestInput> inputs;
    std::vector<ManifestOutput> outputs;

    // Throws MLModelError(invalidPackage) when the text is not a manifest of this format.
    static ModelManifest parse(const std::string& json);
    std::string serialize() const;

    MLModelDescription description() const;
};

} // namespace ml
