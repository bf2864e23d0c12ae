/*
 * Checks the helpers that turn filter settings and process texts into telemetry fields. These
 * cover percent rounding and buckets, which effects count as active, the settings fields and their
 * state key, consumer naming, output state tokens and the output size text. Each test runs tables
 * of inputs straight through the helpers, with no client, files or back end.
 */
#include "PallavornCore/Telemetry/TelemetryEvent.hpp"

#include <gtest/gtest.h>

using namespace pallavorn::telemetry;
using nlohmann::json;

TEST(TelemetryEventRules, PercentValuesBucketsAndEffects) {
    // Rounding is to the nearest percent: 0.665 gives 67 and 0.0151 gives 2. 1.5 is clamped to 100
    // and -0.3 to 0. A percent of 1 still buckets as "off" and is no effect, while 2 is already
    // "low".
    const std::vector<std::tuple<float, int, const char*, bool>> strengths = {
        // strength, percent, bucket, counts as an effect
        {0.004f, 0, "off", false}, {0.01f, 1, "off", false}, {0.0151f, 2, "low", true}, {0.2f, 20, "low", true},
        {0.22f, 22, "low", true},  {0.5f, 50, "medium", true}, {0.665f, 67, "high", true}, {0.7f, 70, "high", true},
        {1.5f, 100, "high", true}, {-0.3f, 0, "off", false},
    };
    for (const auto& [strength, percent, bucket, active] : strengths) {
        EXPECT_EQ(percentValue(strength), percent) << strength;
        const json value = percent;
        EXPECT_EQ(valueBucket(&value), bucket) << strength;
        // Only the fifth strength varies here, so a lone active effect is "teeth". The expected
        // list is empty exactly when the bucket is "off".
        EXPECT_EQ(activeEffects(true, 0, 0, 0, strength, 0, 0), active ? std::vector<std::string>{"teeth"}
                                                                        : std::vector<std::string>{})
            << strength;
    }
    // A bucket needs an integer JSON value, so a numeric string, a fractional number and a null
    // pointer all give "unknown".
    const json text = "50", fraction = 50.5;
    EXPECT_EQ(valueBucket(&text), "unknown");
    EXPECT_EQ(valueBucket(&fraction), "unknown");
    EXPECT_EQ(valueBucket(nullptr), "unknown");
    // The third, fifth and seventh values map to "skin", "teeth" and "eyes" in that order. When
    // the first argument is false, nothing is active even at full strength.
    EXPECT_EQ(activeEffects(true, 0, 0.3f, 0, 0.3f, 0, 0.3f), (std::vector<std::string>{"skin", "teeth", "eyes"}));
    EXPECT_TRUE(activeEffects(false, 1, 1, 1, 1, 1, 1).empty());
}

TEST(TelemetryEventRules, DisabledSettingsStillReportTheirValues) {
    // enabled is false, yet each value is still reported as a percent: 0.75 becomes
    // clear_skin_value 75 and 0.6 becomes sharpen_value 60. Only active_effects is emptied.
    TelemetryFilterValues values{false, 0.75f, 0.25f, 0.65f, 0.45f, 0.22f, 0.25f, 0.6f, 3};
    const json fields = settingsFields(values);
    EXPECT_EQ(fields["effect_enabled"], false);
    EXPECT_EQ(fields["active_effects"], json::array());
    EXPECT_EQ(fields["clear_skin_value"], 75);
    EXPECT_EQ(fields["sharpen_value"], 60);
    EXPECT_EQ(fields["tone_id"], 3);
    // The state key is five buckets joined by colons.
    EXPECT_EQ(settingsStateKey(fields), "high:medium:low:low:medium");
    values.enabled = true;
    // Flipping only enabled changes settings_hash, so the hash covers the flag as well as the
    // values.
    EXPECT_NE(settingsFields(values)["settings_hash"], fields["settings_hash"]);
}

TEST(TelemetryEventRules, ConsumersAreNamedByTheFirstKnownText) {
    // Each case lists candidate texts in order and std::nullopt entries are skipped. A text naming
    // both Teams and Zoom yields "zoom". Placeholders such as " unknown ", "<Unknown>" or "NULL",
    // an unrecognised name, or no texts at all fall back to "vcam_unknown".
    const std::vector<std::pair<std::vector<std::optional<std::string>>, std::string>> cases = {
        {{"us.zoom.xos", "Zoom", "zoom"}, "zoom"},
        {{std::nullopt, "Microsoft Teams and Zoom", std::nullopt}, "zoom"},
        {{"com.microsoft.teams2"}, "teams"},
        {{"google-chrome", "Google Chrome"}, "browser"},
        {{"org.mozilla.firefox"}, "browser"},
        {{"com.obsproject.Studio"}, "obs"},
        {{"com.discordapp.Discord"}, "discord"},
        {{" unknown ", "<Unknown>", "NULL"}, "vcam_unknown"},
        {{"gst-launch-1.0"}, "vcam_unknown"},
        {{}, "vcam_unknown"},
    };
    for (const auto& [parts, name] : cases) EXPECT_EQ(normalizedConsumer(parts), name) << name;
    // usefulIdentifier trims surrounding whitespace, and treats "null" or an absent value as no
    // identifier.
    EXPECT_EQ(usefulIdentifier(std::string("  us.zoom.xos\n")), "us.zoom.xos");
    EXPECT_EQ(usefulIdentifier(std::string("null")), std::nullopt);
    EXPECT_EQ(usefulIdentifier(std::nullopt), std::nullopt);
}

TEST(TelemetryEventRules, OutputKindsAndSizes) {
    // Tokens are listed in the order of allPallavornTelemetryOutputs. Each key token is stateText
    // and reasonText joined by a colon.
    const std::vector<std::string> tokens = {"retouched:none",          "passthrough:no_face",
                                             "passthrough:bypass",      "passthrough:zero_strength",
                                             "status_card:status_card", "passthrough:model_error"};
    for (size_t i = 0; i < tokens.size(); ++i) {
        const auto output = pallavorn::allPallavornTelemetryOutputs[i];
        EXPECT_EQ(pallavorn::keyToken(output), tokens[i]);
        EXPECT_EQ(pallavorn::stateText(output) + ":" + pallavorn::reasonText(output), tokens[i]);
    }
    // The rate always keeps at least one decimal, so 30 prints as "30.0" while 29.97 keeps both
    // digits.
    EXPECT_EQ(outputSizeText(1280, 720, 30), "1280x720@30.0");
    EXPECT_EQ(outputSizeText(1920, 1080, 29.97), "1920x1080@29.97");
}
