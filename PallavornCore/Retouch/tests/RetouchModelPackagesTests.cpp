/*
 * Runs the bundled skin and teeth models on fixed inputs and checks their output fields through
 * the field contract: their sizes, an all-zero field for zero strengths, each channel scaling with
 * its own strength, and where each channel is high or low. The skin input is the pipeline's model
 * crop of the test portrait, made once and reused across tests. The teeth input is a synthetic
 * mouth crop drawn for each lighting case. skinAt and teethAt turn crop pixel positions into field
 * indices: the skin field has one cell per 8 x 8 block of crop pixels, the teeth field one per
 * pixel.
 */
#include "PallavornCore/Retouch/RetouchFieldContract.hpp"
#include "PallavornCore/Retouch/RetouchModelRunner.hpp"
#include "PallavornCore/Retouch/RetouchPipeline.hpp"
#include "PallavornCore/Retouch/tests/RetouchTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The bundled skin and teeth models, read through the field contract: what each channel is
// high and low on. Positions are face-crop pixels (eyes at (96.5, 241) and (223.5, 241)) and
// mouth-crop pixels (the mouth centred).
namespace {

using pallavorn::RetouchModelRunner;
namespace Contract = pallavorn::RetouchFieldContract;

RetouchModelRunner& bundledRunner() {
    return *retouch_test::bundledModelRunner();
}

// Sets only the three skin strengths and leaves every other setting neutral.
pallavorn::RetouchSettings strengths(float clearSkin, float eyeBags, float wrinkles) {
    auto settings = retouch_test::neutralSettings();
    settings.clearSkin = clearSkin;
    settings.eyeBags = eyeBags;
    settings.wrinkles = wrinkles;
    return settings;
}

// The face crop the pipeline makes of the Grace Hopper photo.
const video::PixelBufferRef& graceHopperCrop() {
    // The static is initialised on the first call alone, so the crop is made once; a
    // ZeroModelRunner is enough because only the pipeline's crop is used, and the pipeline is
    // destroyed once the crop is returned.
    static const video::PixelBufferRef crop = [] {
        pallavorn::RetouchPipeline pipeline(
            pallavorn::RetouchPipelineConfiguration(512, 600, 3, pallavorn::RetouchCompositePath::fused, false, false),
            std::make_shared<pallavorn::ZeroModelRunner>());
        return pipeline.makeModelInputCrop(retouch_test::graceHopperFrame(), retouch_test::graceHopperFace(), false);
    }();
    return crop;
}

// The skin field's value at a crop pixel.
float skinAt(const std::vector<float>& field, int x, int y, int channel) {
    // Integer division maps a crop pixel to its 8 x 8 cell: (72, 330) reads cell (9, 41).
    return field[Contract::valueIndex(Contract::skinFieldWidth, x / 8, y / 8, channel)];
}

TEST(RetouchSkinModelTest, AZeroConditionGivesAZeroField) {
    const auto field = bundledRunner().runSkin(graceHopperCrop(), strengths(0, 0, 0));
    ASSERT_EQ(field.size(), pallavorn::skinFieldValueCount);
    EXPECT_TRUE(std::all_of(field.begin(), field.end(), [](float value) { return value == 0.0f; }));
}

TEST(RetouchSkinModelTest, EachChannelFollowsItsOwnStrength) {
    const auto full = bundledRunner().runSkin(graceHopperCrop(), strengths(1, 1, 1));
    const auto partial = bundledRunner().runSkin(graceHopperCrop(), strengths(0.5f, 0, 0.25f));
    // Each cell holds four interleaved channels, so i % 4 picks the strength to expect: channel 0
    // follows clearSkin at 0.5, channel 1 eyeBags at 0, and channels 2 and 3 wrinkles at 0.25. A
    // full value of 0.8 in channel 2 must therefore come out near 0.2, within 0.002.
    for (std::size_t i = 0; i < full.size(); ++i) {
        ASSERT_GE(full[i], 0.0f);
        ASSERT_LE(full[i], 1.0f);
        const float scale[4] = {0.5f, 0.0f, 0.25f, 0.25f};
        ASSERT_NEAR(partial[i], full[i] * scale[i % 4], 2e-3f) << "value " << i;
    }
}

TEST(RetouchSkinModelTest, ChannelsAreHighWhereTheirEffectBelongs) {
    const auto field = bundledRunner().runSkin(graceHopperCrop(), strengths(1, 1, 1));
    // Each case samples one channel at one crop pixel and sets the range its value must fall in;
    // several ranges only bound a value from below or from above.
    const struct {
        const char* name;
        int channel;
        int x, y;
        float atLeast, atMost;
    } cases[] = {
        {"blemishes on the left cheek", Contract::blemishes, 72, 330, 0.3f, 1.0f},
        {"blemishes on the right cheek", Contract::blemishes, 248, 330, 0.3f, 1.0f},
        {"blemishes on the forehead", Contract::blemishes, 160, 180, 0.3f, 1.0f},
        {"no blemishes in the eye", Contract::blemishes, 96, 241, 0.0f, 0.3f},
        {"no blemishes on the hat", Contract::blemishes, 80, 100, 0.0f, 0.02f},
        {"less on the lips", Contract::blemishes, 160, 386, 0.0f, 0.25f},
        {"under the left eye", Contract::underEye, 96, 280, 0.25f, 1.0f},
        {"under the right eye", Contract::underEye, 224, 280, 0.25f, 1.0f},
        {"no under-eye lift on the cheek", Contract::underEye, 72, 340, 0.0f, 0.02f},
        {"no under-eye lift on the forehead", Contract::underEye, 160, 180, 0.0f, 0.02f},
        {"lines at the left eye's corner", Contract::fineLines, 30, 250, 0.3f, 1.0f},
        {"lines on the forehead", Contract::fineLines, 160, 170, 0.1f, 1.0f},
        {"no lines on the nose", Contract::fineLines, 160, 320, 0.0f, 0.1f},
        {"a fold beside the mouth", Contract::deepFolds, 110, 370, 0.1f, 1.0f},
        {"a fold outside the mouth's corner", Contract::deepFolds, 92, 386, 0.85f, 1.0f},
        {"no folds on the nose's wing", Contract::deepFolds, 132, 324, 0.0f, 0.1f},
        {"no folds on the forehead", Contract::deepFolds, 120, 170, 0.0f, 0.02f},
        {"no folds on the cheek bone", Contract::deepFolds, 60, 300, 0.0f, 0.02f},
    };
    for (const auto& c : cases) {
        const float value = skinAt(field, c.x, c.y, c.channel);
        EXPECT_GE(value, c.atLeast) << c.name;
        EXPECT_LE(value, c.atMost) << c.name;
    }
}

// A 128 x 128 mouth crop: skin around red lips, a dark opening, and a row of teeth (with dark
// gaps) in the opening's upper half.
video::PixelBufferRef mouthCrop(std::array<std::uint8_t, 3> teeth, std::array<std::uint8_t, 3> skin,
                                std::array<std::uint8_t, 3> lips) {
    // The image starts fully zeroed; every pixel is then coloured and made opaque below.
    graphics::Image image{128, 128, std::vector<std::uint8_t>(128 * 128 * 4)};
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            auto colour = skin;
            // An ellipse with radii 30 by 16 around (64, 64) marks the lips; a smaller one with
            // radii 22 by 9 inside it marks the mouth opening.
            if (std::hypot((x - 64) / 30.0f, (y - 64) / 16.0f) < 1.0f) {
                colour = lips;
            }
            if (std::hypot((x - 64) / 22.0f, (y - 64) / 9.0f) < 1.0f) {
                colour = {40, 20, 20};
                // Only the opening's rows above 66 get teeth, and every ninth column stays dark as
                // a gap. (60, 60) is a tooth because 60 % 9 is 6, while (64, 70) lies in the dark
                // opening and (64, 52) on the upper lip.
                if (y < 66 && x % 9 != 0) {
                    colour = teeth;
                }
            }
            // Copies the three colour bytes into the pixel's first three bytes; the fourth byte is
            // set to 255.
            std::copy(colour.begin(), colour.end(), image.pixel(x, y));
            image.pixel(x, y)[3] = 255;
        }
    }
    return graphics::makeBGRAPixelBuffer(image);
}

float teethAt(const std::vector<float>& field, int x, int y, int channel) {
    // The teeth field is indexed per pixel of the mouth crop, without the skin field's 8 x 8
    // division.
    return field[Contract::valueIndex(Contract::teethFieldWidth, x, y, channel)];
}

TEST(RetouchTeethModelTest, TeethAreFoundAndLipsSkinAndTheMouthLeftAlone) {
    const struct {
        const char* name;
        std::array<std::uint8_t, 3> teeth, skin, lips;
    } lights[] = {
        {"neutral light", {235, 232, 225}, {224, 172, 150}, {190, 95, 100}},
        {"warm light", {245, 215, 190}, {214, 132, 92}, {225, 120, 110}},
        {"darker skin", {225, 222, 215}, {110, 72, 55}, {120, 60, 60}},
        // The yellower the teeth, the more they need whitening: they are teeth all the same.
        {"stained teeth", {215, 185, 115}, {224, 172, 150}, {190, 95, 100}},
        {"stained teeth in warm light", {235, 190, 120}, {214, 132, 92}, {225, 120, 110}},
        // In orange light yellow teeth are as red as skin: orange where lips are pink.
        {"yellow teeth in orange light", {206, 148, 124}, {214, 132, 92}, {166, 93, 86}},
        // Lips of the skin's own orange hue, darker than enamel.
        {"lips of the skin's hue", {235, 232, 225}, {190, 130, 105}, {130, 80, 62}},
    };
    for (const auto& light : lights) {
        // Labels every failure in this iteration with the lighting case's name.
        SCOPED_TRACE(light.name);
        const auto field = bundledRunner().runTeeth(mouthCrop(light.teeth, light.skin, light.lips));
        ASSERT_EQ(field.size(), pallavorn::teethFieldValueCount);
        EXPECT_GT(teethAt(field, 60, 60, Contract::teeth), 0.8f);
        EXPECT_GT(teethAt(field, 70, 62, Contract::teeth), 0.8f);
        EXPECT_LT(teethAt(field, 64, 70, Contract::teeth), 0.05f); // inside the mouth
        EXPECT_LT(teethAt(field, 64, 52, Contract::teeth), 0.05f); // upper lip
        EXPECT_LT(teethAt(field, 38, 64, Contract::teeth), 0.05f); // lip corner
        EXPECT_LT(teethAt(field, 10, 10, Contract::teeth), 0.05f); // skin
        // Index 3 and every fourth value after it, the last channel of each pixel, must be exactly
        // zero in every case.
        for (std::size_t i = 3; i < field.size(); i += 4) {
            ASSERT_EQ(field[i], 0.0f);
        }
    }
}

// Same skin and lips with white and with yellow teeth: only the yellow teeth must get a large
// yellow value, must still be taken as teeth, and must be lifted more than white ones.
TEST(RetouchTeethModelTest, YellowTeethGetMoreYellowRemoved) {
    const auto white = bundledRunner().runTeeth(mouthCrop({235, 232, 225}, {224, 172, 150}, {190, 95, 100}));
    const auto yellow = bundledRunner().runTeeth(mouthCrop({225, 205, 150}, {224, 172, 150}, {190, 95, 100}));
    EXPECT_LT(teethAt(white, 60, 60, Contract::yellow), 0.1f);
    EXPECT_GT(teethAt(yellow, 60, 60, Contract::yellow), 0.3f);
    EXPECT_GT(teethAt(yellow, 60, 60, Contract::teeth), 0.5f);
    EXPECT_GT(teethAt(yellow, 60, 60, Contract::lift), teethAt(white, 60, 60, Contract::lift));
}

} // namespace
