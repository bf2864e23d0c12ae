#include "PallavornCore/Retouch/RetouchFieldContract.hpp"
#include "tools/ModelBuilder/Kernels.hpp"
#include "tools/ModelBuilder/NetworkBuilder.hpp"
#include "tools/ModelBuilder/RegionMaps.hpp"
#include "tools/ModelBuilder/RetouchModels.hpp"
#include "tools/TFLiteWriter/PackageWriter.hpp"

// The teeth model: from the 128 x 128 mouth crop (the mouth centred, about 53 pixels wide), the
// teeth field of one cell per pixel. Weights set by design, not trained:
//  - teeth are the pixels inside the mouth that are brighter and much less red than the crop on
//    average (lips, gums, tongue and skin are redder than the crop's mean; the mouth's inside is
//    darker), measured against the crop's own mean so that the light's colour cancels out;
//  - yellow: how far the pixel's blue falls below its red and green;
//  - lift: how far the pixel is from white.
// Channel 0 is the teeth amount, channels 1 and 2 are the yellow and lift cues (the renderer
// weighs them by the teeth amount), channel 3 is 0.
namespace modelbuilder {

namespace {

namespace Contract = pallavorn::RetouchFieldContract;

constexpr int size = Contract::teethFieldWidth; // 128

// Brighter than the crop's mean by `brightnessThreshold`, and less red (red minus green) than the
// mean by `rednessThreshold`; the gains set how sharp the decisions are.
constexpr float brightnessGain = 18.0f, brightnessThreshold = 0.03f;
constexpr float rednessGain = 45.0f, rednessThreshold = 0.05f;
// Yellow = clamp(yellowGain * ((R + G) / 2 - B) - yellowOffset), lift = clamp(liftGain * (1 - Y)).
constexpr float yellowGain = 6.0f, yellowOffset = 0.15f;
constexpr float liftGain = 4.0f;

// The inside of the mouth, where teeth can be.
std::vector<float> mouthRegion() {
    RegionMap map(size, size, 1.0f);
    map.addEllipse({64, 64}, {34, 20}, 10);
    return map.values();
}

std::vector<std::uint8_t> buildTeethModel() {
    NetworkBuilder net("teeth");
    const Tensor image = net.input("data", {1, size, size, 3});

    // Luma and redness, measured against the crop's mean.
    const Tensor colour = net.pointwise(image, {{0.299f, 0.587f, 0.114f}, {1.0f, -1.0f, 0.0f}}, {0.0f, 0.0f});
    const Tensor mean = net.averagePool(colour, size);
    const Tensor relative = net.add(colour, net.pointwise(mean, {{-1.0f, 0.0f}, {0.0f, -1.0f}}, {0.0f, 0.0f}));
    const Tensor bright = net.logistic(net.pointwise(relative, {{brightnessGain, 0.0f}}, {-brightnessGain * brightnessThreshold}));
    const Tensor pale = net.logistic(net.pointwise(relative, {{0.0f, -rednessGain}}, {-rednessGain * rednessThreshold}));
    const Tensor inMouth = net.constant({1, size, size, 1}, mouthRegion());
    const Tensor rawTeeth = net.multiply(net.multiply(bright, pale), inMouth);
    // A light blur against single-pixel speckle.
    const Tensor teeth = net.depthwise(rawTeeth, 3, {gaussianKernel(3, 0.8f)});

    // Per-pixel amounts [1, yellow, lift, 0], clamped to 0..1.
    const Tensor amounts = net.relu(net.pointwise(
        image,
        {{0.0f, 0.0f, 0.0f},
         {yellowGain / 2, yellowGain / 2, -yellowGain},
         {-liftGain * 0.299f, -liftGain * 0.587f, -liftGain * 0.114f},
         {0.0f, 0.0f, 0.0f}},
        {1.0f, -yellowOffset, liftGain, 0.0f}, Activation::reluMinus1To1));
    // Only channel 0 carries the teeth: [teeth, 1, 1, 0].
    const Tensor teethFirst = net.pointwise(teeth, {{1.0f}, {0.0f}, {0.0f}, {0.0f}}, {0.0f, 1.0f, 1.0f, 0.0f});
    net.nameNextTensor("output_0");
    const Tensor field = net.multiply(amounts, teethFirst);
    return net.finish({image}, field);
}

} // namespace

void writeTeethPackage(const std::filesystem::path& output) {
    ml::ModelManifest manifest;
    ml::ManifestInput data;
    data.name = data.tensor = "data";
    data.type = ml::MLFeatureType::image;
    data.image = {size, size, ml::ImageInputFormat::ChannelOrder::rgb, {0.0f, 1.0f}};
    manifest.inputs = {data};
    ml::ManifestOutput field;
    field.name = field.tensor = "output_0";
    field.multiArray = {{1, Contract::teethFieldHeight, Contract::teethFieldWidth, Contract::channelCount},
                        ml::MLMultiArrayDataType::float16};
    manifest.outputs = {field};
    modelwriting::writePackage(output, "RetouchTeeth_fp16", manifest, buildTeethModel());
}

} // namespace modelbuilder
