#include "bench/RetouchQuality/Targets.hpp"
#include "bench/RetouchQuality/tests/PortraitFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quality;

namespace {

// A region of the first `count` pixels of a 100-pixel-wide frame.
Mask firstPixels(std::size_t count) {
    Mask mask(100, 20);
    std::fill_n(mask.inside.begin(), count, std::uint8_t(1));
    return mask;
}

graphics::Image grey() {
    return graphics::Image{100, 20, std::vector<std::uint8_t>(100 * 20 * 4, 128)};
}

// The image with the green channel of a region's first `count` pixels moved by `levels`: up in
// the darker half, down in the lighter.
graphics::Image moved(graphics::Image image, const Mask& region, int levels, std::size_t count = SIZE_MAX) {
    for (std::size_t i = 0; i < region.inside.size() && count > 0; ++i) {
        if (region.inside[i]) {
            auto& green = image.rgba[4 * i + 1];
            green = std::uint8_t(green < 128 ? green + levels : green - levels);
            --count;
        }
    }
    return image;
}

struct JudgeCase {
    const char* what;
    std::size_t pixels;
    std::size_t moved;
    int levels;
    std::optional<ClassChange> expected;
};

class JudgeClassTest : public testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeClassTest, GivesTheP99AndTheShareMovingOrNothingForASmallClass) {
    const auto& c = GetParam();
    const auto region = firstPixels(c.pixels);
    const auto change = judgeClass(grey(), moved(grey(), region, c.levels, c.moved), region);
    ASSERT_EQ(change.has_value(), c.expected.has_value());
    if (c.expected) {
        EXPECT_EQ(change->p99, c.expected->p99);
        EXPECT_DOUBLE_EQ(change->movedShare, c.expected->movedShare);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeClassTest,
    testing::Values(JudgeCase{"too few pixels, all moved far", leastJudgedPixels - 1, leastJudgedPixels - 1, 50, {}},
                    JudgeCase{"just enough pixels, none moved", leastJudgedPixels, 0, 0, ClassChange{0, 0}},
                    JudgeCase{"three levels is not a move", 1000, 1000, 3, ClassChange{3, 0}},
                    JudgeCase{"two in a hundred moved", 1000, 20, 30, ClassChange{30, 2}},
                    JudgeCase{"under one in a hundred: only the share sees it", 1000, 5, 30, ClassChange{0, 0.5}}));

const UntouchedClass& classNamed(const Sitting& sitting, const std::string& name) {
    const auto found = std::find_if(sitting.untouched.begin(), sitting.untouched.end(),
                                    [&](const UntouchedClass& c) { return c.name == name; });
    if (found == sitting.untouched.end()) {
        throw std::runtime_error("no class " + name);
    }
    return *found;
}

class UntouchedClassTest : public testing::TestWithParam<const char*> {};

// Harm to one class alone, far too few pixels to show among everything the skin effects must
// leave alone, reads as that class's harm and no other's.
TEST_P(UntouchedClassTest, HarmToOneClassShowsInThatClassAlone) {
    const auto& scene = quality_test::portrait();
    const Sitting sitting("portrait", scene.frame, scene.mesh);
    const auto& harmed = classNamed(sitting, GetParam());
    ASSERT_GE(harmed.pixels.count(), leastJudgedPixels);
    const auto& input = sitting.input;
    const Outputs outputs{input, input, input, moved(input, harmed.pixels, 12), input, input, input};

    const auto row = measure(sitting, outputs);

    for (const auto& figures : row.untouched) {
        for (std::size_t setting = 0; setting < skinSettings.size(); ++setting) {
            const auto& change = figures.bySetting[setting];
            if (!change) {
                continue;
            }
            const bool isHarmed = figures.name == harmed.name && std::string(skinSettings[setting]) == "eye bags";
            EXPECT_EQ(change->p99, isHarmed ? 12 : 0) << figures.name << " at " << skinSettings[setting];
            EXPECT_DOUBLE_EQ(change->movedShare, isHarmed ? 100 : 0) << figures.name << " at " << skinSettings[setting];
        }
    }
    EXPECT_EQ(row.worstUntouched(), 12);
    EXPECT_FALSE(row.meetsEveryTarget());
}

INSTANTIATE_TEST_SUITE_P(ClassesOfThePortrait, UntouchedClassTest,
                         testing::Values("eye", "lid line", "brows", "lips", "hair", "around"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The creases beside the portrait's chin are unlike her cheeks in colour, but too few to be a
// beard: a class of them would count wrinkle smoothing as harm.
TEST(UntouchedClassesOfThePortrait, AShavenFaceHasNoBeard) {
    const auto& scene = quality_test::portrait();
    const Sitting sitting("portrait", scene.frame, scene.mesh);

    EXPECT_EQ(classNamed(sitting, "beard").pixels.count(), 0u);
}

} // namespace
