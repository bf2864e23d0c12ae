#include "bench/RetouchQuality/Targets.hpp"
#include "bench/RetouchQuality/tests/PortraitFixture.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace quality;

namespace {

Sitting portraitSitting(const graphics::Image& frame) {
    return Sitting("portrait", frame, quality_test::portrait().mesh);
}

// An empty region reads as nothing, never as all of its detail removed.
TEST(SkinFigureTest, SkinPatchesTooSmallToJudgeGiveNoFigure) {
    auto sitting = portraitSitting(quality_test::portrait().frame);
    for (auto& [name, patch] : sitting.regions.skin) {
        patch = Mask(patch.width, patch.height);
    }
    const auto& input = sitting.input;
    auto smoothed = input;
    for (std::size_t i = 0; i < smoothed.rgba.size(); ++i) {
        smoothed.rgba[i] = std::uint8_t(smoothed.rgba[i] & ~3u);
    }

    const auto row = measure(sitting, {input, smoothed, input, input, input, input, input});

    EXPECT_FALSE(row.skinDetailRemoved.has_value());
    EXPECT_FALSE(row.cheekRatio.has_value());
}

// Skin of the cheeks' colour stays skin however much more fine detail it has than the cheeks: the
// figure weighs how much of that detail clear skin removed. The face is painted one flat skin
// colour, then grain is added to the forehead.
TEST(SkinFigureTest, DetailedSkinOfTheCheeksColourStaysInTheSkinPatch) {
    const auto& scene = quality_test::portrait();
    const auto geometry = faceRegions(scene.mesh, scene.frame.width, scene.frame.height);
    const auto& forehead = geometry.skin.back().second;
    auto painted = scene.frame;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grain(-20, 20);
    for (std::size_t i = 0; i < geometry.oval.inside.size(); ++i) {
        if (geometry.oval.inside[i]) {
            const int offset = forehead.inside[i] ? grain(random) : 0;
            const int skin[3] = {200, 150, 120};
            for (std::size_t c = 0; c < 3; ++c) {
                painted.rgba[4 * i + c] = std::uint8_t(skin[c] + offset);
            }
        }
    }

    const auto sitting = portraitSitting(painted);

    EXPECT_GE(sitting.regions.skin.back().second.count(), forehead.count() * 8 / 10);
}

} // namespace
