/*
 * Builds a tiny TFLite test model whose outputs all follow from one number: the mean brightness of
 * the 132 x 132 patch. Two valid average pools reduce the patch to that mean, since 132 = 11 x 12
 * and a mean of equal-sized block means is the overall mean. The mean is then multiplied by a
 * channel mask and added to fixed logits, multiplied by ones for the confidence, and optionally
 * multiplied by a four-value scale for an embedding. The layout picks the logits tensor's order,
 * while the manifest's announced logits shape and type come from the layout separately. The graph
 * and manifest are handed to writeTestPackage, whose returned path is passed back.
 */
#include "SyntheticRegressorModel.hpp"

#include "FakeRegressorModel.hpp"

#include "Platform/ML/tests/ModelTestSupport.hpp"
#include "tools/TFLiteWriter/TFLiteWriter.hpp"

namespace pallavorn::fixtures {

namespace {

using ml::tflite::Padding;
namespace op = ml::tflite::BuiltinOperator;

// The known shape's logits in the tensor's own order.
std::vector<float> baseLogits(bool channelsLast) {
    // The loops below assume 312 channels of 8 x 8 = 64 cells, the same counts the logits tensor
    // is declared with.
    const std::vector<float> chw = logitsPlacing(knownPatchShape());
    if (!channelsLast) {
        return chw;
    }
    std::vector<float> hwc(chw.size());
    // Transposes channel-major values into cell-major ones: channel 5 of cell 10 moves from 5 * 64
    // + 10 = 330 to 10 * 312 + 5 = 3125.
    for (std::size_t c = 0; c < 312; ++c) {
        for (std::size_t cell = 0; cell < 64; ++cell) {
            hwc[cell * 312 + c] = chw[c * 64 + cell];
        }
    }
    return hwc;
}

// The manifest entry names the output and its tensor with the same string.
ml::ManifestOutput arrayOutput(const std::string& name, std::vector<std::int64_t> shape, ml::MLMultiArrayDataType type) {
    ml::ManifestOutput output;
    output.name = output.tensor = name;
    output.multiArray = {std::move(shape), type};
    return output;
}

} // namespace

std::filesystem::path writeSyntheticRegressorPackage(const std::filesystem::path& folder,
                                                     const SyntheticRegressorLayout& layout) {
    modelwriting::TFLiteWriter writer;
    // The graph's patch is NHWC with one channel, which holds the same 132 * 132 values as the
    // manifest's [1, 1, 132, 132] input.
    const int patch = writer.addTensor("patch", {1, 132, 132, 1});
    // The mean in two steps of equal blocks: 12 x 12 blocks, then the 11 x 11 block means.
    const int blockMeans = writer.addTensor("blockMeans", {1, 11, 11, 1});
    writer.addOperator(op::averagePool2d, {patch}, {blockMeans}, modelwriting::pool2DOptions(Padding::valid, 12, 12));
    const int brightness = writer.addTensor("brightness", {1, 1, 1, 1});
    writer.addOperator(op::averagePool2d, {blockMeans}, {brightness}, modelwriting::pool2DOptions(Padding::valid, 11, 11));

    // Only this tensor's order follows channelsLast; the manifest keeps announcing
    // layout.logitsShape, so a test can declare a shape that differs from the tensor.
    const std::vector<std::int32_t> logitsTensorShape =
        layout.channelsLast ? std::vector<std::int32_t>{1, 8, 8, 312} : std::vector<std::int32_t>{1, 312, 8, 8};
    const std::vector<float> base = baseLogits(layout.channelsLast);
    const int logitBase = writer.addFloat32Constant("logitBase", logitsTensorShape, base);
    // The brightness goes onto the score maps only (every third channel), not onto the offsets.
    std::vector<float> scoreChannels(312, 0.0f);
    // Channels 0, 3, ..., 309 get a 1, which is 104 of the 312, and the rest stay 0.
    for (std::size_t c = 0; c < scoreChannels.size(); c += 3) {
        scoreChannels[c] = 1;
    }
    const std::vector<std::int32_t> channelShape =
        layout.channelsLast ? std::vector<std::int32_t>{1, 1, 1, 312} : std::vector<std::int32_t>{1, 312, 1, 1};
    const int scoreMask = writer.addFloat32Constant("scoreMask", channelShape, scoreChannels);
    const int scoreLift = writer.addTensor("scoreLift", channelShape);
    // The single brightness value broadcasts over the 312 channels, giving m on each score channel
    // and 0 elsewhere.
    writer.addOperator(op::mul, {brightness, scoreMask}, {scoreLift}, modelwriting::mulOptions());
    const int logits = writer.addTensor("logits", logitsTensorShape);
    // Adding the per-channel lift broadcasts it over all 8 x 8 cells, so every cell of a score
    // channel rises by the same m.
    writer.addOperator(op::add, {logitBase, scoreLift}, {logits}, modelwriting::addOptions());

    // Each confidence entry equals the brightness, whatever confidenceCount is.
    const std::vector<float> ones(static_cast<std::size_t>(layout.confidenceCount), 1.0f);
    const int confidenceOnes = writer.addFloat32Constant("confidenceOnes", {1, 1, 1, layout.confidenceCount}, ones);
    const int confidence = writer.addTensor("confidence", {1, 1, 1, layout.confidenceCount});
    writer.addOperator(op::mul, {brightness, confidenceOnes}, {confidence}, modelwriting::mulOptions());

    // Graph outputs are ordered logits, confidence, then the optional embedding, matching the
    // order of the manifest outputs.
    std::vector<std::int32_t> outputs{logits, confidence};
    ml::ModelManifest manifest;
    ml::ManifestInput input;
    input.name = input.tensor = "patch";
    input.multiArray = {{1, 1, 132, 132}, ml::MLMultiArrayDataType::float32};
    manifest.inputs.push_back(input);
    manifest.outputs.push_back(arrayOutput("logits", layout.logitsShape, layout.logitsType));
    manifest.outputs.push_back(
        arrayOutput("confidence", {1, layout.confidenceCount}, ml::MLMultiArrayDataType::float32));
    if (layout.embedding) {
        // The embedding is m x (1, 2, 3, 4) and is announced in the manifest as a flat shape of
        // {4}.
        const std::vector<float> scale{1, 2, 3, 4};
        const int embeddingScale = writer.addFloat32Constant("embeddingScale", {1, 1, 1, 4}, scale);
        const int embedding = writer.addTensor("embedding", {1, 1, 1, 4});
        writer.addOperator(op::mul, {brightness, embeddingScale}, {embedding}, modelwriting::mulOptions());
        outputs.push_back(embedding);
        manifest.outputs.push_back(arrayOutput("embedding", {4}, ml::MLMultiArrayDataType::float32));
    }
    writer.setGraphInputs({patch});
    writer.setGraphOutputs(outputs);
    return mltest::writeTestPackage(folder, "FaceRegressor", manifest, writer);
}

} // namespace pallavorn::fixtures
