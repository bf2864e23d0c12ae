// The whole road on the test portrait, each skin setting at full strength: the eyes, their lids
// and lashes keep every level, as the quality bench judges them on the evaluation set.
#include "PallavornCore/Tracking/tests/HostFrameRoad.hpp"
#include "bench/RetouchQuality/Classes.hpp"
#include "bench/RetouchQuality/Looks.hpp"
#include "bench/RetouchQuality/Targets.hpp"
#include "bench/RetouchQuality/tests/PortraitFixture.hpp"

#include <gtest/gtest.h>

using namespace quality;
using namespace pallavorn;

namespace {

TEST(SkinSettingsOnThePortrait, LeaveTheEyesTheirLidsAndLashesAlone) {
    const auto& scene = quality_test::portrait();
    const Sitting sitting("portrait", scene.frame, scene.mesh);
    tracking_test::HostFrameRoad road(RetouchPipelineConfiguration(scene.frame.width, scene.frame.height, 3,
                                                                   RetouchCompositePath::fused, false, true));
    const auto input = graphics::makeBGRAPixelBuffer(scene.frame);
    // A few frames first, so that tracking has settled on the face.
    for (int i = 0; i < 3; ++i) {
        road.run(input, noEffects());
    }
    const struct {
        const char* name;
        float RetouchSettings::*setting;
    } cases[] = {{"clear skin", &RetouchSettings::clearSkin},
                 {"eye bags", &RetouchSettings::eyeBags},
                 {"wrinkles", &RetouchSettings::wrinkles}};
    for (const auto& c : cases) {
        const auto output = graphics::imageFromPixelBuffer(*road.run(input, only(c.setting)).output);
        for (const auto& untouched : sitting.untouched) {
            if (untouched.name != "eye" && untouched.name != "lid line") {
                continue;
            }
            const auto change = judgeClass(sitting.input, output, untouched.pixels);
            ASSERT_TRUE(change) << untouched.name;
            EXPECT_LE(change->p99, 3) << untouched.name << " at " << c.name;
        }
    }
}

} // namespace
