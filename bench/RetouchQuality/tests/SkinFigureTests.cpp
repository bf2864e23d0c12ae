#include "bench/RetouchQuality/MeshContours.hpp"
#include "bench/RetouchQuality/Targets.hpp"
#include "bench/RetouchQuality/tests/PortraitFixture.hpp"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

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

// Clear skin leaves folds to the wrinkle setting: a fold it leaves alone is no skin detail kept,
// even where a broad smile bows it out across the cheek. The portrait's mesh is made to smile (the
// mouth's corners drawn out and up) and a dark fold is painted from each nose wing to the mouth's
// corner, bowed out by a fifth of the eyes' distance into the cheek; "clear skin" then takes the
// same share of the rest's fine detail with the folds as without them.
TEST(SkinFigureTest, ASmileFoldAcrossTheCheekIsNoSkin) {
    namespace contours = mesh_contours;
    const auto& scene = quality_test::portrait();
    auto smiling = scene.mesh;
    const auto axes = contours::faceAxes(smiling);
    const auto point = [&](int index) { return contours::point(smiling, index); };
    for (const auto& [corner, outward] : {std::pair{61, -1.0f}, std::pair{291, 1.0f}}) {
        const glm::vec2 moved = point(corner) + axes.eyes * (0.2f * outward * axes.across - 0.1f * axes.down);
        smiling.points[std::size_t(corner)].x = moved.x;
        smiling.points[std::size_t(corner)].y = moved.y;
    }
    const int width = scene.frame.width, height = scene.frame.height;
    Mask folds(width, height);
    for (const auto& [wing, corner, outward] : {std::tuple{98, 61, -1.0f}, std::tuple{327, 291, 1.0f}}) {
        const glm::vec2 middle = 0.5f * (point(wing) + point(corner)) + outward * 0.2f * axes.eyes * axes.across;
        folds |= stroke(width, height, {point(wing), middle, point(corner)}, 1.5f);
    }
    auto withFolds = scene.frame;
    for (std::size_t i = 0; i < folds.inside.size(); ++i) {
        for (std::size_t c = 0; c < 3 && folds.inside[i]; ++c) {
            withFolds.rgba[4 * i + c] = std::uint8_t(withFolds.rgba[4 * i + c] / 2);
        }
    }
    // Clear skin's stand-in: every pixel the mean of its 3 x 3 neighbourhood, but a fold as it was.
    const auto cleared = [&](const graphics::Image& input) {
        auto output = input;
        for (int y = 1; y + 1 < height; ++y) {
            for (int x = 1; x + 1 < width; ++x) {
                for (int c = 0; c < 3 && !folds.at(x, y); ++c) {
                    int sum = 0;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            sum += input.pixel(x + dx, y + dy)[c];
                        }
                    }
                    output.pixel(x, y)[c] = std::uint8_t(sum / 9);
                }
            }
        }
        return output;
    };
    const auto skinRemoved = [&](const graphics::Image& input) {
        const Sitting sitting("portrait", input, smiling);
        return measure(sitting, {input, cleared(input), input, input, input, input, input}).skinDetailRemoved;
    };

    const auto without = skinRemoved(scene.frame), with = skinRemoved(withFolds);
    ASSERT_TRUE(without && with);
    EXPECT_NEAR(*with, *without, 1.0);
}

} // namespace
