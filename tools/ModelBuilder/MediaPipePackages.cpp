#include "tools/ModelBuilder/MediaPipePackages.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/TFLiteModel.hpp"
#include "tools/TFLiteWriter/PackageWriter.hpp"

#include <stdexcept>

namespace modelbuilder {

namespace {

using ml::ImageInputFormat;
using ml::MLFeatureType;
using ml::MLMultiArrayDataType;

// The model file's bytes, checked to be a model the runtime reads.
std::vector<std::uint8_t> readModel(const std::filesystem::path& path) {
    const auto text = foundation::readFile(path);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ml::TFLiteModel check(bytes);
    return bytes;
}

ml::ManifestInput imageInput(const std::string& tensor, int size, std::array<float, 2> valueRange) {
    ml::ManifestInput input;
    input.name = "image";
    input.tensor = tensor;
    input.type = MLFeatureType::image;
    input.image = {size, size, ImageInputFormat::ChannelOrder::rgb, valueRange};
    return input;
}

ml::ManifestOutput tensorOutput(const std::string& name, const std::string& tensor, std::vector<std::int64_t> shape) {
    ml::ManifestOutput output;
    output.name = name;
    output.tensor = tensor;
    output.multiArray = {std::move(shape), MLMultiArrayDataType::float32};
    return output;
}

} // namespace

void writeFaceDetectorPackage(const std::filesystem::path& modelFolder, const std::filesystem::path& output) {
    ml::ModelManifest manifest;
    manifest.inputs = {imageInput("input", 128, {-1.0f, 1.0f})};
    manifest.outputs = {tensorOutput("regressors", "regressors", {1, 896, 16}),
                        tensorOutput("classificators", "classificators", {1, 896, 1})};
    modelwriting::writePackage(output, "BlazeFaceDetector_ane_fp16", manifest,
                 readModel(modelFolder / "face_detection_short_range.tflite"));
}

void writeFaceMeshPackage(const std::filesystem::path& modelFolder, const std::filesystem::path& output) {
    ml::ModelManifest manifest;
    // The host crops 256 x 256; the model reads 192 x 192 and the points come back in 256 pixels.
    manifest.inputs = {imageInput("input_1", 256, {0.0f, 1.0f})};
    ml::ManifestOutput landmarks;
    landmarks.name = "landmarks";
    landmarks.multiArray = {{1, 1434}, MLMultiArrayDataType::float32};
    landmarks.faceMesh = ml::FaceMeshAssembly{
        "output_mesh_identity",
        {{"output_lips", {61, 291}}, {"output_left_eye", {33, 133}}, {"output_right_eye", {362, 263}}},
        {{"output_left_iris", {33, 133}}, {"output_right_iris", {362, 263}}},
        "image"};
    manifest.outputs = {landmarks, tensorOutput("presence", "conv_faceflag", {1, 1})};
    modelwriting::writePackage(output, "FaceMeshLandmarker_fp16", manifest,
                 readModel(modelFolder / "face_landmark_with_attention.tflite"));
}

} // namespace modelbuilder
