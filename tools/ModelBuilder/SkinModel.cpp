#include "PallavornCore/Retouch/RetouchFieldContract.hpp"
#include "tools/ModelBuilder/Kernels.hpp"
#include "tools/ModelBuilder/NetworkBuilder.hpp"
#include "tools/ModelBuilder/RegionMaps.hpp"
#include "tools/ModelBuilder/RetouchModels.hpp"
#include "tools/TFLiteWriter/PackageWriter.hpp"

// The skin model: from the 320 x 512 face crop (eyes anchored at crop pixels (96.5, 241) and
// (223.5, 241)) and the condition (clearSkin, eyeBags, wrinkles, wrinkles), the skin field of
// 40 x 64 cells of 8 x 8 pixels. Its weights are set by design, not trained:
//  - skin: warm, lit pixels (red well above blue, not dark), per cell, minus cells much darker
//    than their surroundings (brows, lashes, nostrils, glasses frames);
//  - texture: mean absolute fine detail of the luma at half resolution (spots, uneven texture);
//  - lines: thin structures darker than their neighbourhood at half resolution;
//  - shade: cells darker than the cells around them (under-eye shadows, folds);
//  - where on the face each effect belongs: fixed regions of the crop.
// Each channel is the product of the skin, its cue, its region and its element of the condition,
// so a zero condition gives a zero field.
namespace modelbuilder {

namespace {

namespace Contract = pallavorn::RetouchFieldContract;

constexpr int cropWidth = Contract::skinFieldWidth * 8;   // 320
constexpr int cropHeight = Contract::skinFieldHeight * 8; // 512
constexpr float cellSize = 8.0f;

// Face-crop landmarks of the template face, in crop pixels.
constexpr Point leftEye{96.5f, 241.0f};
constexpr Point rightEye{223.5f, 241.0f};

// Where each effect belongs, within the face oval.
RegionMap faceOval() {
    RegionMap map(Contract::skinFieldWidth, Contract::skinFieldHeight, cellSize);
    map.addEllipse({160, 295}, {138, 200}, 24);
    return map;
}

// The lips keep most of their own texture.
RegionMap blemishRegion() {
    RegionMap map(Contract::skinFieldWidth, Contract::skinFieldHeight, cellSize);
    map.addEllipse({160, 380}, {50, 16}, 10, 0.7f);
    map.invert();
    return map;
}

// The band between the lower lid and the upper cheek, a little toward each eye's outer corner:
// beside the nose the skin is the nose's shade, not an eye bag.
RegionMap underEyeRegion() {
    RegionMap map(Contract::skinFieldWidth, Contract::skinFieldHeight, cellSize);
    map.addEllipse({leftEye.x - 3, leftEye.y + 25}, {35, 12}, 9);
    map.addEllipse({rightEye.x + 3, rightEye.y + 25}, {35, 12}, 9);
    return map;
}

RegionMap fineLineRegion() {
    RegionMap map(Contract::skinFieldWidth, Contract::skinFieldHeight, cellSize);
    // Crow's feet fan out from just beyond the eyes' outer corners, a little below their line.
    map.addEllipse({leftEye.x - 58, leftEye.y + 10}, {24, 34}, 16);
    map.addEllipse({rightEye.x + 58, rightEye.y + 10}, {24, 34}, 16);
    map.addEllipse({160, 165}, {118, 40}, 20);                        // forehead
    return map;
}

RegionMap deepFoldRegion() {
    RegionMap map(Contract::skinFieldWidth, Contract::skinFieldHeight, cellSize);
    // Nasolabial folds: from beside the nose's wings (clear of the nostrils) to outside the
    // mouth's corners.
    map.addSegment({110, 340}, {88, 396}, 8, 14);
    map.addSegment({210, 340}, {232, 396}, 8, 14);
    map.addSegment({104, 398}, {114, 444}, 5, 12, 0.7f);  // marionette lines
    map.addSegment({216, 398}, {206, 444}, 5, 12, 0.7f);
    map.addSegment({160, 196}, {160, 222}, 6, 10, 0.5f);  // between the brows
    return map;
}

// The four regions times the face oval, as one [64, 40, 4] map.
std::vector<float> channelRegions() {
    const auto oval = faceOval();
    std::vector<RegionMap> regions = {blemishRegion(), underEyeRegion(), fineLineRegion(), deepFoldRegion()};
    for (std::size_t c = 0; c < regions.size(); ++c) {
        regions[c].multiply(oval);
    }
    std::vector<float> values;
    const std::size_t cells = oval.values().size();
    for (std::size_t i = 0; i < cells; ++i) {
        for (const auto& region : regions) {
            values.push_back(region.values()[i]);
        }
    }
    return values;
}

// Cue gains: how strongly each measured cue drives its channel, and the amount without a cue.
// The detail cues run from 0 (no detail in the cell) to 6 (all of it detail).
constexpr float detailSaturation = 0.05f;
constexpr float textureGain = 0.15f, textureBase = 1.0f;
constexpr float underEyeBase = 1.0f;
constexpr float lineBase = 1.0f;
constexpr float foldBase = 1.0f;

std::vector<std::uint8_t> buildSkinModel() {
    NetworkBuilder net("skin");
    // The crop is read at half resolution: the package's image conversion averages each 2 x 2
    // block of the 320 x 512 crop into this tensor.
    const Tensor half = net.input("data", {1, cropHeight / 2, cropWidth / 2, 3});
    const Tensor condition = net.input("cond", {1, 1, 1, 4});

    // Luma, and how skin-like the colour is.
    const Tensor luma = net.pointwise(half, {{0.299f, 0.587f, 0.114f}}, {0.0f});
    // Warm: red above blue by a share of blue, so that dark skin and skin in shade, whose channels
    // are all low, count as well as pale skin in full light; grey and blue do not.
    const Tensor warm = net.logistic(net.pointwise(half, {{25.0f, 0.0f, -25.0f * 1.1f}}, {-25.0f * 0.03f}));
    const Tensor lit = net.logistic(net.pointwise(half, {{15 * 0.299f, 15 * 0.587f, 15 * 0.114f}}, {-15.0f * 0.12f}));
    const Tensor skinCells = net.averagePool(net.multiply(warm, lit), 4);

    // Fine detail: brighter and darker than a small blur, and thin dark lines. Each pixel's
    // response saturates at detailSaturation of luma, so a cell measures how much of it holds
    // such detail rather than how strong its strongest edge is (glasses, eyelids, nostrils).
    const auto fine = gaussianKernel(7, 1.0f);
    const auto wider = gaussianKernel(7, 2.0f);
    constexpr float gain = 6.0f / detailSaturation; // RELU6 saturates at 6
    const Tensor detail = net.depthwise(
        luma, 7, {detailKernel(fine, gain), detailKernel(fine, -gain), detailKernel(wider, -gain)}, Activation::relu6);
    const Tensor detailCells = net.averagePool(detail, 4);

    // Per cell: brightness relative to the surrounding cells.
    const Tensor lumaCells = net.averagePool(luma, 4);
    const auto surroundings = gaussianKernel(7, 2.0f);
    const Tensor relative = net.depthwise(lumaCells, 7, {detailKernel(surroundings, 1.0f)});
    const Tensor notDark = net.logistic(net.pointwise(relative, {{40.0f}}, {40.0f * 0.08f}));
    const Tensor shade = net.relu(net.pointwise(relative, {{-1.0f}}, {0.0f}));
    const Tensor skin = net.multiply(skinCells, notDark);

    // The cue of each channel, clamped to 0..1.
    const Tensor cues = net.concatenateChannels({detailCells, shade});
    const Tensor amounts = net.pointwise(cues,
                                         {{textureGain, textureGain, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
                                         {textureBase, underEyeBase, lineBase, foldBase}, Activation::reluMinus1To1);
    const Tensor regions = net.constant({1, Contract::skinFieldHeight, Contract::skinFieldWidth, 4}, channelRegions());
    // Shadows, lines and folds are darker than their surroundings by nature: only clear skin
    // keeps away from dark cells.
    const Tensor gates = net.concatenateChannels({skin, skinCells, skinCells, skinCells});
    const Tensor placed = net.multiply(net.multiply(amounts, regions), gates);
    // Softened over neighbouring cells, so the field has no cell-sized steps.
    const auto soften = gaussianKernel(3, 0.7f);
    const Tensor smooth = net.depthwise(placed, 3, {soften, soften, soften, soften});
    net.nameNextTensor("output_0");
    const Tensor field = net.multiply(smooth, condition);
    return net.finish({half, condition}, field);
}

} // namespace

void writeSkinPackage(const std::filesystem::path& output) {
    ml::ModelManifest manifest;
    ml::ManifestInput data;
    data.name = data.tensor = "data";
    data.type = ml::MLFeatureType::image;
    data.image = {cropWidth, cropHeight, ml::ImageInputFormat::ChannelOrder::rgb, {0.0f, 1.0f}};
    ml::ManifestInput cond;
    cond.name = cond.tensor = "cond";
    cond.multiArray = {{1, 4, 1, 1}, ml::MLMultiArrayDataType::float32};
    manifest.inputs = {data, cond};
    ml::ManifestOutput field;
    field.name = field.tensor = "output_0";
    field.multiArray = {{1, Contract::skinFieldHeight, Contract::skinFieldWidth, Contract::channelCount},
                        ml::MLMultiArrayDataType::float16};
    manifest.outputs = {field};
    modelwriting::writePackage(output, "RetouchSkin_fp16", manifest, buildSkinModel());
}

} // namespace modelbuilder
