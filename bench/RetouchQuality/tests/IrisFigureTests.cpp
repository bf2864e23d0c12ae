#include "bench/RetouchQuality/Targets.hpp"
#include "bench/RetouchQuality/tests/PortraitFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace quality;

namespace {

// The frame with every colour 40 levels darker: a change that eye sharpening must never make,
// and that its figures show wherever they judge it.
graphics::Image darkened(const graphics::Image& image) {
    auto dark = image;
    for (std::size_t i = 0; i < dark.rgba.size(); ++i) {
        if (i % 4 != 3) {
            dark.rgba[i] = std::uint8_t(std::max(0, int(dark.rgba[i]) - 40));
        }
    }
    return dark;
}

// Eye sharpening is judged on the iris edge only where enough of it shows, as each class is:
// closed eyes, or irises a few pixels across, give no figure rather than a target met.
TEST(IrisFigureTest, AnIrisEdgeTooSmallToJudgeGivesNoFigure) {
    struct Case {
        const char* name;
        std::function<void(FaceRegions&)> change;
        bool judged;
    };
    const Case cases[] = {
        {"the portrait's open eyes", [](FaceRegions&) {}, true},
        {"eyes closed", [](FaceRegions& regions) { regions.eyes = Mask(regions.eyes.width, regions.eyes.height); },
         false},
        {"irises two pixels across",
         [](FaceRegions& regions) {
             for (auto& iris : regions.irises) {
                 iris.radius = 1;
             }
         },
         false},
    };
    const auto& scene = quality_test::portrait();
    const auto dark = darkened(scene.frame);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Sitting sitting("portrait", scene.frame, scene.mesh);
        test.change(sitting.regions);
        const auto& input = sitting.input;

        const auto row = measure(sitting, {input, input, input, input, input, dark, input});

        EXPECT_EQ(row.irisRingDarkening.has_value(), test.judged);
        EXPECT_EQ(row.irisFringe.has_value(), test.judged);
        // The ring's verdict, ninth in the table's order.
        EXPECT_EQ(row.verdicts()[8], test.judged ? std::optional<bool>(false) : std::nullopt)
            << "a darkened iris edge misses the ring target wherever it is judged";
    }
}

} // namespace
