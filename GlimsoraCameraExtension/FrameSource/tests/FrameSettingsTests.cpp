/*
 * Checks three things. A filter configuration carries into retouch settings, turning the filter
 * off sets bypass, the error passthrough turns every extra effect off, and renderedFrameKind
 * follows bypass and the six strengths.
 */
#include "GlimsoraCameraExtension/FrameSource/FrameSettings.hpp"
#include "GlimsoraCameraExtension/FrameSource/PublishedFrameKind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pallavorn;

TEST(FrameSettings, CarryTheFilterWithTheDefaultFieldOfViewAndBypassWhenOff) {
    PallavornFilterConfiguration filter = PallavornControlConfiguration::defaultConfiguration.filter;
    filter.sharpen = 0.6f;
    filter.tone = RetouchTone::studio;
    filter.perspectiveStrength = 0.3f;
    RetouchSettings settings = retouchSettings(filter);
    EXPECT_FLOAT_EQ(settings.clearSkin, filter.clearSkin);
    EXPECT_FLOAT_EQ(settings.eyeSharp, filter.eyeSharp);
    EXPECT_FLOAT_EQ(settings.sharpen, 0.6f);
    EXPECT_EQ(settings.tone, RetouchTone::studio);
    EXPECT_FLOAT_EQ(settings.perspectiveStrength, 0.3f);
    // The field of view comes out as 0 whatever the filter holds; the test takes 0 as the default.
    EXPECT_EQ(settings.perspectiveFOVDegrees, 0);
    EXPECT_FALSE(settings.bypass);

    filter.enabled = false;
    EXPECT_TRUE(retouchSettings(filter).bypass);
}

// The error passthrough must publish the camera image untouched. It sets bypass with no
// sharpening, the natural tone, no perspective and debug drawing off.
TEST(FrameSettings, TheErrorPassthroughHasNoSharpeningToneOrPerspective) {
    const RetouchSettings settings = errorPassthroughSettings();
    EXPECT_TRUE(settings.bypass);
    EXPECT_EQ(settings.sharpen, 0);
    EXPECT_EQ(settings.tone, RetouchTone::natural);
    EXPECT_EQ(settings.perspectiveStrength, 0);
    EXPECT_EQ(settings.debugMode, RetouchDebugMode::off);
}

TEST(PublishedFrameKind, FollowsBypassAndTheStrongestEffect) {
    struct Case {
        std::string name;
        float strength; // every one of the six strengths
        float one;      // then clearSkin set to this
        bool bypass;
        PublishedFrameKind kind;
    };
    // Bypass wins even at strength 0.5. All six at 0.01 stay a passthrough because the threshold
    // is strict. A single strength of 0.02 is enough for retouched.
    const std::vector<Case> cases{
        {"filter off", 0.5f, 0.5f, true, PublishedFrameKind::passthroughBypass},
        {"filter off at zero strength", 0, 0, true, PublishedFrameKind::passthroughBypass},
        {"all at 0.01", 0.01f, 0.01f, false, PublishedFrameKind::passthroughZeroStrength},
        {"one at 0.02", 0, 0.02f, false, PublishedFrameKind::retouched},
        {"defaults", 0.25f, 0.75f, false, PublishedFrameKind::retouched},
    };
    for (const auto& c : cases) {
        // The test starts from the error passthrough so that only the strengths and bypass set
        // below differ between cases.
        RetouchSettings settings = errorPassthroughSettings();
        settings.eyeBags = settings.wrinkles = settings.teeth = settings.eyeWhite = settings.eyeSharp = c.strength;
        settings.clearSkin = c.one;
        settings.bypass = c.bypass;
        EXPECT_EQ(renderedFrameKind(settings), c.kind) << c.name;
    }
}

} // namespace
