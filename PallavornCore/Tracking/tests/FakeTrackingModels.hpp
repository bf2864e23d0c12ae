#pragma once

#include "Platform/ML/ModelManifest.hpp"
#include "Platform/ML/tests/ModelTestSupport.hpp"
#include "Platform/ML/TFLiteSchema.hpp"
#include "tools/TFLiteWriter/PackageWriter.hpp"
#include "tools/TFLiteWriter/TFLiteWriter.hpp"

#include <glm/vec3.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Small model packages that stand in for the face models, written into a temporary folder.
namespace tracking_test {

using namespace pallavorn;

using mltest::TemporaryFolder;

inline ml::MLMultiArrayConstraint floatArray(std::vector<std::int64_t> shape) {
    return {std::move(shape), ml::MLMultiArrayDataType::float32};
}

inline ml::ManifestInput arrayInput(const std::string& tensor, std::vector<std::int64_t> shape) {
    ml::ManifestInput input;
    input.name = input.tensor = tensor;
    input.multiArray = floatArray(std::move(shape));
    return input;
}

inline ml::ManifestOutput arrayOutput(const std::string& tensor, std::vector<std::int64_t> shape) {
    ml::ManifestOutput output;
    output.name = output.tensor = tensor;
    output.multiArray = floatArray(std::move(shape));
    return output;
}

// A constant layer on top of the crop's brightest red, green and blue: every output value is
// its bias, so the model "finds" whatever it was built with.
inline int constantHead(modelwriting::TFLiteWriter& writer, int pooled, const std::string& name,
                        const std::vector<float>& values) {
    const auto count = static_cast<std::int32_t>(values.size());
    const std::vector<float> zeros(values.size() * 3, 0.0f);
    const int filter = writer.addConstant(name + "_filter", {count, 1, 1, 3}, zeros);
    const int bias = writer.addConstant(name + "_bias", {count}, values);
    const int output = writer.addTensor(name, {1, 1, 1, count});
    writer.addOperator(ml::tflite::BuiltinOperator::conv2d, {pooled, filter, bias}, {output},
                       modelwriting::conv2DOptions(modelwriting::Padding::valid, 1));
    return output;
}

struct FakeMeshModel {
    std::vector<float> landmarks; // x, y, z in crop pixels of the 256 crop, 3 per vertex
    std::optional<float> presenceLogit = 4.0f;
    bool imageInput = false;
};

// A mesh model of the landmarker's input and outputs that returns fixed points and presence.
inline std::filesystem::path writeFakeMeshModel(const std::filesystem::path& folder, const std::string& name,
                                                const FakeMeshModel& model) {
    modelwriting::TFLiteWriter writer;
    const int input = writer.addTensor("input", {1, 256, 256, 3});
    // Two 16 x 16 poolings take the crop down to its brightest pixel.
    const int coarse = writer.addTensor("coarse", {1, 16, 16, 3});
    const int pooled = writer.addTensor("pooled", {1, 1, 1, 3});
    for (const auto& [from, to] : {std::pair{input, coarse}, std::pair{coarse, pooled}}) {
        writer.addOperator(ml::tflite::BuiltinOperator::maxPool2d, {from}, {to},
                           modelwriting::pool2DOptions(modelwriting::Padding::valid, 16, 16));
    }
    std::vector<std::int32_t> outputs{constantHead(writer, pooled, "landmarks", model.landmarks)};
    ml::ModelManifest manifest;
    manifest.outputs.push_back(arrayOutput("landmarks", {1, 1, 1, static_cast<std::int64_t>(model.landmarks.size())}));
    if (model.presenceLogit) {
        outputs.push_back(constantHead(writer, pooled, "presence", {*model.presenceLogit}));
        manifest.outputs.push_back(arrayOutput("presence", {1, 1, 1, 1}));
    }
    writer.setGraphInputs({input});
    writer.setGraphOutputs(outputs);
    ml::ManifestInput manifestInput = arrayInput("input", {1, 256, 256, 3});
    if (model.imageInput) {
        manifestInput.type = ml::MLFeatureType::image;
        manifestInput.image = ml::ImageInputFormat{256, 256, ml::ImageInputFormat::ChannelOrder::rgb, {0.0f, 1.0f}};
    }
    manifest.inputs.push_back(manifestInput);
    modelwriting::writePackage(folder, name, manifest, writer.serialize());
    return folder / (name + ".mlpackage");
}

// A detector model whose input is a multi-array of the regressor layout: the input comes back as
// the regressors and its first value per anchor as the logit.
inline std::filesystem::path writeArrayInputDetectorModel(const std::filesystem::path& folder, bool withClassificators) {
    modelwriting::TFLiteWriter writer;
    const int input = writer.addTensor("input", {1, 896, 1, 16});
    const std::vector<float> zero{0.0f};
    const int zeroConstant = writer.addConstant("zero", {1}, zero);
    const int regressors = writer.addTensor("regressors", {1, 896, 1, 16});
    writer.addOperator(ml::tflite::BuiltinOperator::add, {input, zeroConstant}, {regressors}, modelwriting::addOptions());
    ml::ModelManifest manifest;
    manifest.inputs.push_back(arrayInput("input", {1, 896, 1, 16}));
    manifest.outputs.push_back(arrayOutput("regressors", {1, 896, 1, 16}));
    std::vector<std::int32_t> outputs{regressors};
    if (withClassificators) {
        std::vector<float> firstValue(16, 0.0f);
        firstValue[0] = 1.0f;
        const int filter = writer.addConstant("pick", {1, 1, 1, 16}, firstValue);
        const int classificators = writer.addTensor("classificators", {1, 896, 1, 1});
        writer.addOperator(ml::tflite::BuiltinOperator::conv2d, {input, filter}, {classificators},
                           modelwriting::conv2DOptions(modelwriting::Padding::valid, 1));
        manifest.outputs.push_back(arrayOutput("classificators", {1, 896, 1, 1}));
        outputs.push_back(classificators);
    }
    writer.setGraphInputs({input});
    writer.setGraphOutputs(outputs);
    const std::string name = withClassificators ? "ArrayDetector" : "RegressorsOnlyDetector";
    modelwriting::writePackage(folder, name, manifest, writer.serialize());
    return folder / (name + ".mlpackage");
}

} // namespace tracking_test
