#include "PallavornCore/Retouch/RetouchFieldContract.hpp"
#include "tools/ModelBuilder/Kernels.hpp"
#include "tools/ModelBuilder/NetworkBuilder.hpp"
#include "tools/ModelBuilder/RegionMaps.hpp"
#include "tools/ModelBuilder/RetouchModels.hpp"
#include "tools/TFLiteWriter/PackageWriter.hpp"

// The teeth model: from the 128 x 128 mouth crop (the mouth centred, about 53 pixels wide), the
// teeth field of one cell per pixel. Weights set by design, not trained:
//  - teeth are the bright pixels of the mouth that are not red: green close to red whatever the
//    blue (enamel, white or yellow, in any light), where lips, gums and tongue have far less green
//    than red and the opening is dark; or, in warm light where yellow teeth turn orange, whose
//    green stands further above blue than a share of red's lead over green, where lips, gums and
//    tongue are pink (as much blue as green) and lips of the skin's hue darker. The renderer's
//    pipeline keeps the field inside the inner lip contour of the face's landmarks, so skin and
//    lips around the mouth never count;
//  - yellow: how much of the yellow cast to remove, more the further blue falls below red and
//    green (white teeth have none to remove);
//  - lift: how far the pixel is from white.
// Channel 0 is the teeth amount, channels 1 and 2 are the yellow and lift cues (the renderer
// weighs them by the teeth amount), channel 3 is 0.
namespace modelbuilder {

namespace {

namespace Contract = pallavorn::RetouchFieldContract;

constexpr int size = Contract::teethFieldWidth; // 128

// Bright: luma above brightnessThreshold. Not red: green above `greenShare` of red, less a little.
constexpr float brightnessGain = 20.0f, brightnessThreshold = 0.3f;
constexpr float rednessGain = 60.0f, greenShare = 0.75f, rednessMargin = 0.0f;
// Orange, not pink: (G - B) - orangeShare * (R - G) above 0. Lips of the skin's own hue are as
// orange: enamel is told from them by its brightness, luma above orangeBrightness.
constexpr float orangeGain = 150.0f, orangeShare = 0.3f;
constexpr float orangeBrightnessGain = 50.0f, orangeBrightness = 0.47f;
// Yellow = clamp(yellowGain * ((R + G) / 2 - B) - yellowOffset), lift = clamp(liftGain * (1 - Y)).
constexpr float yellowGain = 30.0f, yellowOffset = 0.95f;
constexpr float liftGain = 4.0f;

// The inside of the mouth, where teeth can be: wide enough for a broad smile.
std::vector<float> mouthRegion() {
    RegionMap map(size, size, 1.0f);
    map.addEllipse({64, 64}, {40, 24}, 8);
    return map.values();
}

std::vector<std::uint8_t> buildTeethModel() {
    NetworkBuilder net("teeth");
    const Tensor image = net.input("data", {1, size, size, 3});

    // A logistic cue of one weighted sum of R, G and B.
    const auto cue = [&](float gain, std::vector<float> weights, float threshold) {
        for (float& weight : weights) {
            weight *= gain;
        }
        return net.logistic(net.pointwise(image, {weights}, {-gain * threshold}));
    };
    const std::vector<float> lumaWeights{0.299f, 0.587f, 0.114f};
    const Tensor bright = cue(brightnessGain, lumaWeights, brightnessThreshold);
    const Tensor notRed = cue(rednessGain, {-greenShare, 1.0f, 0.0f}, -rednessMargin);
    const Tensor orange = net.multiply(cue(orangeGain, {-orangeShare, 1.0f + orangeShare, -1.0f}, 0.0f),
                                       cue(orangeBrightnessGain, lumaWeights, orangeBrightness));
    // Either cue makes enamel: their sum, at most 1.
    const Tensor enamel = net.add(notRed, orange, Activation::reluMinus1To1);
    const Tensor inMouth = net.constant({1, size, size, 1}, mouthRegion());
    const Tensor rawTeeth = net.multiply(net.multiply(bright, enamel), inMouth);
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
