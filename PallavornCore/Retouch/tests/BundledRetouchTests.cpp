// The whole retouch with the bundled skin and teeth models on the Grace Hopper photo: strengths at
// 0 give the exact input, and each effect at full strength plainly shows while what it must keep
// stays as it was. (bench/RetouchQualityBench prints the same kinds of figures on the road.)
#include "PallavornCore/Retouch/RetouchPipeline.hpp"
#include "PallavornCore/Retouch/tests/PaintedMouth.hpp"
#include "PallavornCore/Retouch/tests/RetouchTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace pallavorn;
using namespace retouch_test;

namespace {

const RetouchPipelineConfiguration extensionLike(512, 600, 3, RetouchCompositePath::fused, false, true);
const RetouchPipelineConfiguration previewLike(512, 600, 3, RetouchCompositePath::fused, true, true);

struct Portrait {
    graphics::Image image;
    FaceLandmarks face;
    std::vector<PortraitLabel> labels;

    PortraitLabel label(int x, int y) const { return labels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)]; }
};

Portrait closedMouth() {
    return {graceHopperImage(), graceHopperFace(),
            std::vector<PortraitLabel>(graceHopperImage().rgba.size() / 4, PortraitLabel::none)};
}

Portrait openMouth(const MouthPaint& paint) {
    Portrait portrait = closedMouth();
    painted_mouth::paintOpenMouth(portrait.image, portrait.labels, paint);
    auto points = graceHopperLandmarks();
    painted_mouth::openInnerLips(points);
    portrait.face = {points, FaceLandmarkCoordinateSpace::framePixels};
    return portrait;
}

// The retouched photo, with a mirrored output turned back.
graphics::Image retouched(const RetouchPipelineConfiguration& configuration, const Portrait& portrait,
                          const RetouchSettings& settings) {
    RetouchPipeline pipeline(configuration, bundledModelRunner());
    const auto result = pipeline.process(graphics::makeBGRAPixelBuffer(portrait.image), video::MediaTime::invalid(),
                                         settings, portrait.face, std::nullopt, std::nullopt);
    auto output = readTexture(result.outputTexture);
    if (configuration.mirrorOutputX) {
        const auto mirrored = output;
        for (int y = 0; y < output.height; ++y) {
            for (int x = 0; x < output.width; ++x) {
                std::copy_n(mirrored.pixel(output.width - 1 - x, y), 4, output.pixel(x, y));
            }
        }
    }
    return output;
}

double lumaAt(const graphics::Image& image, int x, int y) {
    const auto* p = image.pixel(x, y);
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

struct Box {
    int x0, y0, x1, y1;
};

double meanLuma(const graphics::Image& image, Box box) {
    double sum = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            sum += lumaAt(image, x, y);
        }
    }
    return sum / double((box.x1 - box.x0) * (box.y1 - box.y0));
}

// Squared fine detail (luma minus its 5 x 5 binomial blur) summed over a box.
double fineDetailEnergy(const graphics::Image& image, Box box) {
    const double weights[5] = {1 / 16.0, 4 / 16.0, 6 / 16.0, 4 / 16.0, 1 / 16.0};
    double energy = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            double blurred = 0;
            for (int j = 0; j < 5; ++j) {
                for (int i = 0; i < 5; ++i) {
                    blurred += weights[i] * weights[j] * lumaAt(image, x + i - 2, y + j - 2);
                }
            }
            energy += std::pow(lumaAt(image, x, y) - blurred, 2);
        }
    }
    return energy;
}

// Squared luma gradients (central differences) summed over a box.
double gradientEnergy(const graphics::Image& image, Box box) {
    double energy = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            energy += std::pow(0.5 * (lumaAt(image, x + 1, y) - lumaAt(image, x - 1, y)), 2) +
                      std::pow(0.5 * (lumaAt(image, x, y + 1) - lumaAt(image, x, y - 1)), 2);
        }
    }
    return energy;
}

// Mean depth of dark lines over a box: how far luma falls below its Gaussian (sigma 3) blur.
double lineContrast(const graphics::Image& image, Box box) {
    constexpr int reach = 9;
    double weights[2 * reach + 1], total = 0;
    for (int i = -reach; i <= reach; ++i) {
        total += weights[i + reach] = std::exp(-i * i / 18.0);
    }
    const int width = box.x1 - box.x0, height = box.y1 - box.y0 + 2 * reach;
    std::vector<double> across(std::size_t(width * height));
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            double sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                sum += weights[k + reach] * lumaAt(image, box.x0 + i + k, box.y0 - reach + j);
            }
            across[std::size_t(j * width + i)] = sum / total;
        }
    }
    double depth = 0;
    for (int j = 0; j < box.y1 - box.y0; ++j) {
        for (int i = 0; i < width; ++i) {
            double blurred = 0;
            for (int k = -reach; k <= reach; ++k) {
                blurred += weights[k + reach] * across[std::size_t((j + reach + k) * width + i)];
            }
            depth += std::max(0.0, blurred / total - lumaAt(image, box.x0 + i, box.y0 + j));
        }
    }
    return depth / double(width * (box.y1 - box.y0));
}

RetouchSettings polished() {
    auto settings = neutralSettings();
    settings.clearSkin = 0.75f, settings.eyeBags = 0.25f, settings.wrinkles = 0.65f;
    settings.teeth = 0.45f, settings.eyeWhite = 0.22f, settings.eyeSharp = 0.25f;
    return settings;
}

} // namespace

TEST(BundledRetouch, EveryStrengthAtZeroGivesTheExactInput) {
    for (const auto& configuration : {extensionLike, previewLike}) {
        for (const auto& portrait : {closedMouth(), openMouth({})}) {
            EXPECT_EQ(retouched(configuration, portrait, neutralSettings()).rgba, portrait.image.rgba)
                << (configuration.mirrorOutputX ? "mirrored" : "plain");
        }
    }
}

// Clear skin takes away much of the cheeks' fine detail but not all of it, and leaves the edges
// of the eyes, the lids and the glasses' rims as sharp as they were.
TEST(BundledRetouch, ClearSkinSmoothsTheCheeksAndKeepsTheEyes) {
    const Box cheeks[] = {{185, 215, 225, 255}, {300, 215, 340, 255}};
    const Box eyes{195, 160, 335, 205};
    const auto portrait = closedMouth();
    auto full = neutralSettings();
    full.clearSkin = 1;
    const struct {
        const char* name;
        RetouchSettings settings;
        double mostDetailKept, leastDetailKept;
    } cases[] = {
        {"clear skin 1", full, 0.65, 0.3},
        {"the default look", polished(), 0.8, 0.3},
    };
    for (const auto& c : cases) {
        const auto output = retouched(extensionLike, portrait, c.settings);
        for (const auto& cheek : cheeks) {
            const double kept = fineDetailEnergy(output, cheek) / fineDetailEnergy(portrait.image, cheek);
            EXPECT_LE(kept, c.mostDetailKept) << c.name;
            EXPECT_GE(kept, c.leastDetailKept) << c.name;
        }
        EXPECT_GE(gradientEnergy(output, eyes) / gradientEnergy(portrait.image, eyes), 0.9) << c.name;
    }
}

// Yellowish teeth come out brighter and nearer a faintly warm white, never bluer; the lips and
// gums a couple of pixels away from them keep their colour.
TEST(BundledRetouch, TeethWhitenWithoutTurningBlueOrTouchingLipsAndGums) {
    const auto portrait = openMouth({{222, 198, 140}, true});
    auto settings = neutralSettings();
    settings.teeth = 1;
    const auto output = retouched(extensionLike, portrait, settings);
    const double neutralCb = -3; // levels
    double lumaBefore = 0, lumaAfter = 0, yellowBefore = 0, yellowAfter = 0;
    int teeth = 0, largestAway = 0;
    for (int y = 255; y < 305; ++y) {
        for (int x = 220; x < 310; ++x) {
            const auto* before = portrait.image.pixel(x, y);
            const auto* after = output.pixel(x, y);
            if (portrait.label(x, y) == PortraitLabel::teeth) {
                const double cbBefore = (before[2] - lumaAt(portrait.image, x, y)) * 0.564;
                const double cbAfter = (after[2] - lumaAt(output, x, y)) * 0.564;
                EXPECT_LE(cbAfter, neutralCb + 0.5) << x << "," << y;
                lumaBefore += lumaAt(portrait.image, x, y), lumaAfter += lumaAt(output, x, y);
                yellowBefore += neutralCb - cbBefore, yellowAfter += neutralCb - cbAfter;
                ++teeth;
                continue;
            }
            bool nearTeeth = false;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    nearTeeth = nearTeeth || portrait.label(x + dx, y + dy) == PortraitLabel::teeth;
                }
            }
            for (int c = 0; c < 3 && !nearTeeth; ++c) {
                largestAway = std::max(largestAway, std::abs(int(after[c]) - int(before[c])));
            }
        }
    }
    ASSERT_GT(teeth, 100);
    EXPECT_GE((lumaAfter - lumaBefore) / teeth, 8);
    EXPECT_LE(yellowAfter, 0.6 * yellowBefore);
    EXPECT_EQ(largestAway, 0);
}

// Eye bags at full strength take away at least half of the shadow under each eye (its luma
// deficit against the upper cheek below it), leave that cheek as it was and keep the lids sharp.
TEST(BundledRetouch, EyeBagsLiftTheShadowTowardTheUpperCheek) {
    const struct {
        const char* name;
        Box bag, cheek;
    } eyes[] = {
        {"image-left eye", {205, 203, 240, 215}, {205, 219, 240, 228}},
        {"image-right eye", {290, 200, 325, 212}, {290, 213, 325, 222}},
    };
    const Box lids{195, 160, 335, 205};
    const auto portrait = closedMouth();
    auto settings = neutralSettings();
    settings.eyeBags = 1;
    const auto output = retouched(extensionLike, portrait, settings);
    for (const auto& eye : eyes) {
        const double before = meanLuma(portrait.image, eye.cheek) - meanLuma(portrait.image, eye.bag);
        const double after = meanLuma(output, eye.cheek) - meanLuma(output, eye.bag);
        ASSERT_GT(before, 20) << eye.name;
        EXPECT_LE(after, 0.5 * before) << eye.name;
        EXPECT_NEAR(meanLuma(output, eye.cheek), meanLuma(portrait.image, eye.cheek), 3) << eye.name;
    }
    EXPECT_GE(gradientEnergy(output, lids) / gradientEnergy(portrait.image, lids), 0.9);
}

// Wrinkles at full strength fill the forehead's lines in part and leave the eyes and the
// glasses' rims as sharp as they were.
TEST(BundledRetouch, WrinklesFillTheForeheadLinesAndKeepTheEyes) {
    const Box forehead{205, 143, 325, 166};
    const Box eyes{195, 160, 335, 205};
    const auto portrait = closedMouth();
    auto settings = neutralSettings();
    settings.wrinkles = 1;
    const auto output = retouched(extensionLike, portrait, settings);
    EXPECT_LE(lineContrast(output, forehead), 0.85 * lineContrast(portrait.image, forehead));
    EXPECT_GE(gradientEnergy(output, eyes) / gradientEnergy(portrait.image, eyes), 0.9);
}
