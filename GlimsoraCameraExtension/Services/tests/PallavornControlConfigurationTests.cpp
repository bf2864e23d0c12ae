/*
 * Tests for decoding settings files and for PallavornControlConfigurationStore. A table of JSON
 * inputs pins down which members decode reads, how values are clamped or coerced, and what keeps
 * its default. The store tests run over a temporary container, with a clock the test sets by hand
 * and a scheduler that only collects looks, so each test decides when time passes and when a look
 * runs. They cover the 250 ms interval, rereading only on a new modification time, the order of
 * the two file locations, damaged and missing files, switching containers and oversized files.
 */
#include "GlimsoraCameraExtension/Services/PallavornControlConfigurationStore.hpp"

#include "GlimsoraCameraExtension/Provider/tests/CapturedLog.hpp"
#include "GlimsoraCameraExtension/Provider/tests/TemporaryContainer.hpp"
#include "Platform/Foundation/FileIO.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace pallavorn {
namespace {

using namespace std::chrono_literals;

PallavornControlConfiguration withFilter(const std::function<void(PallavornFilterConfiguration&)>& change) {
    // Default-constructed, so it starts equal to defaultConfiguration and differs only where
    // `change` sets a value.
    PallavornControlConfiguration configuration;
    change(configuration.filter);
    return configuration;
}

TEST(PallavornControlConfigurationTest, DecodingReadsWhatItKnowsAndKeepsDefaultsForTheRest) {
    PallavornControlConfiguration camera;
    // The spaces are kept, because decode does not trim the ID.
    camera.capture.cameraID = " usb-1 ";
    // Each case decodes one string and compares the whole configuration, so an unexpected change
    // to any member fails it. Examples: 1.7 and -0.2 clamp to 1 and 0; the string "0.5" leaves
    // wrinkles at 0.65; enabled 2 is true, which equals the default; a numeric quality falls back
    // to the legacy members, where denoiseEnabled 1 gives 0.6; and a filter that is an array still
    // keeps the camera read before it.
    const struct {
        const char* json;
        PallavornControlConfiguration expected;
    } cases[] = {
        {"not json", {}},
        {R"([{"source": {"cameraId": "usb-1"}}])", {}},
        {R"({"source": {"cameraId": " usb-1 "}, "filter": []})", camera},
        {R"({"source": {"cameraId": ""}})", {}},
        {R"({"source": {"cameraId": 7}})", {}},
        {R"({"filter": {"clearSkin": 1.7, "eyeBags": -0.2, "wrinkles": "0.5", "teeth": true, "eyeWhite": false}})",
         withFilter([](auto& f) { f.clearSkin = 1, f.eyeBags = 0, f.teeth = 1, f.eyeWhite = 0; })},
        {R"({"filter": {"perspectiveStrength": 0.3, "eyeSharp": null}})",
         withFilter([](auto& f) { f.perspectiveStrength = 0.3f; })},
        {R"({"filter": {"enabled": 0}})", withFilter([](auto& f) { f.enabled = false; })},
        {R"({"filter": {"enabled": 2}})", {}},
        {R"({"filter": {"enabled": "no"}})", {}},
        {R"({"filter": {"quality": "crisp", "denoiseEnabled": true}})", withFilter([](auto& f) { f.sharpen = 1.0f; })},
        {R"({"filter": {"quality": "Crisp"}})", {}},
        {R"({"filter": {"quality": "subtle"}})", withFilter([](auto& f) { f.sharpen = 0.3f; })},
        {R"({"filter": {"sharpen": 0.2}})", withFilter([](auto& f) { f.sharpen = 0.6f; })},
        {R"({"filter": {"sharpen": 0}})", {}},
        {R"({"filter": {"enhanceEnabled": true}})", withFilter([](auto& f) { f.sharpen = 0.6f; })},
        {R"({"filter": {"quality": 3, "denoiseEnabled": 1}})", withFilter([](auto& f) { f.sharpen = 0.6f; })},
        {R"({"filter": {"tone": "presenting"}})", withFilter([](auto& f) { f.tone = RetouchTone::presenting; })},
        {R"({"filter": {"tone": "Warm"}})", {}},
        {R"({"filter": {"gain": 1.8, "maskBypass": true, "debugMode": "montage"}})", {}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(PallavornControlConfiguration::decode(testCase.json), testCase.expected) << testCase.json;
    }
}

TEST(PallavornControlConfigurationTest, TheDefaultsRetouch) {
    const auto& defaults = PallavornControlConfiguration::defaultConfiguration;
    EXPECT_TRUE(defaults.filter.enabled);
    EXPECT_FLOAT_EQ(defaults.filter.clearSkin, 0.75f);
    EXPECT_FLOAT_EQ(defaults.filter.perspectiveStrength, 0.55f);
    EXPECT_EQ(defaults.filter.sharpen, 0);
    EXPECT_EQ(defaults.filter.tone, RetouchTone::natural);
    EXPECT_FALSE(defaults.capture.cameraID);
    // The capture size and rate are never read from the file, so every decoded configuration
    // carries these values.
    EXPECT_EQ(std::tuple(defaults.capture.width, defaults.capture.height, defaults.capture.fps), std::tuple(1920, 1080, 30.0));
}

// A store on a clock the test moves by hand, over a temporary container; the looks at the file
// that callers ask for wait until the test runs them.
class ConfigurationStoreTest : public ::testing::Test {
protected:
    // Writes config.json in the named support folder with the chosen camera ID and modification
    // time; `padding` only makes the file larger.
    std::filesystem::path write(const std::string& folder, const std::string& cameraID,
                                std::filesystem::file_time_type modified, const std::string& padding = {}) {
        const auto path = container.supportFolder(folder) / "config.json";
        foundation::writeFileAtomically(path, R"({"source": {"cameraId": ")" + cameraID + R"("}, "pad": ")" +
                                                  padding + R"("})");
        // Setting the time by hand lets a test rewrite the file with an unchanged time and see
        // that it is not read again.
        std::filesystem::last_write_time(path, modified);
        return path;
    }

    // What a caller gets once the look it asked for has run.
    PallavornControlConfiguration settled() {
        // This call asks for a look when one is due, or waits for one when the container is new;
        // runLooks then carries out any look that was asked for.
        store.current();
        runLooks();
        return store.current();
    }
    std::optional<std::string> camera() { return settled().capture.cameraID; }

    void runLooks() {
        for (const auto& look : std::exchange(looks, {})) {
            look();
        }
    }

    testing::TemporaryContainer container;
    // Starts at the clock's epoch and moves only when a test adds to it.
    PallavornControlConfigurationStore::Clock::time_point now{};
    std::vector<std::function<void()>> looks;
    PallavornControlConfigurationStore store{[this] { return now; },
                                             [this](std::function<void()> look) { looks.push_back(std::move(look)); }};
    // One base time per test; files are stamped relative to it, so their times differ only by what
    // the test adds.
    const std::filesystem::file_time_type stamp = std::filesystem::file_time_type::clock::now();
};

TEST_F(ConfigurationStoreTest, TheFileIsLookedAtEveryQuarterSecondAndReadOnlyWhenItsTimeChanged) {
    // The first call finds no published paths and waits for a synchronous look, which finds no
    // file.
    EXPECT_FALSE(camera()) << "no file: the defaults";

    write("Glimsora", "first", stamp);
    now += 100ms;
    // The last ask was at 0 ms, so at 100 ms no look is due and the defaults published before the
    // file existed come back.
    EXPECT_FALSE(camera()) << "within the quarter second the cache answers";
    now += 200ms;
    // At 300 ms a look is due; settled runs it and the file is read.
    EXPECT_EQ(camera(), "first");

    write("Glimsora", "second", stamp);
    now += 300ms;
    // The content changed but the time did not, so the look skips the read.
    EXPECT_EQ(camera(), "first") << "same modification time: not read again";

    write("Glimsora", "third", stamp + 1s);
    now += 300ms;
    EXPECT_EQ(camera(), "third");
}

TEST_F(ConfigurationStoreTest, TheAppsFileComesBeforeTheLegacyOne) {
    write("PallavornControl", "legacy", stamp);
    EXPECT_EQ(camera(), "legacy");
    write("Glimsora", "current", stamp + 1s);
    now += 1s;
    EXPECT_EQ(camera(), "current");
    // The app's folder comes first among the candidates, so once both files exist it wins.
    EXPECT_EQ(PallavornControlConfigurationStore::readableConfigURL()->url,
              container.supportFolder() / "config.json");
}

TEST_F(ConfigurationStoreTest, DamagedUnreadableAndVanishedFilesGiveTheDefaults) {
    write("Glimsora", "usb-1", stamp);
    EXPECT_EQ(camera(), "usb-1");

    const auto path = container.supportFolder() / "config.json";
    foundation::writeFileAtomically(path, "{\"source\": ");
    std::filesystem::last_write_time(path, stamp + 1s);
    now += 1s;
    // Broken JSON decodes to the defaults, camera included.
    EXPECT_EQ(settled(), PallavornControlConfiguration::defaultConfiguration);

    write("Glimsora", "usb-1", stamp + 2s);
    now += 1s;
    EXPECT_EQ(camera(), "usb-1");
    std::filesystem::remove(path);
    std::filesystem::create_directory(path); // exists, with a time, but cannot be read
    now += 1s;
    // The read of a folder fails, so the defaults stand.
    EXPECT_EQ(settled(), PallavornControlConfiguration::defaultConfiguration);

    std::filesystem::remove(path);
    now += 1s;
    // No candidate exists, so the look publishes the defaults.
    EXPECT_EQ(settled(), PallavornControlConfiguration::defaultConfiguration);
}

class SettingsPeerFault : public ConfigurationStoreTest {};

TEST_F(SettingsPeerFault, SettingsReadInOneContainerAreNeverServedForAnother) {
    write("Glimsora", "first-container", stamp);
    EXPECT_EQ(camera(), "first-container");

    // Another container at once, with a file of the very same time: read afresh all the same.
    testing::TemporaryContainer other;
    const auto path = other.supportFolder() / "config.json";
    foundation::writeFileAtomically(path, R"({"source": {"cameraId": "second-container"}})");
    std::filesystem::last_write_time(path, stamp);
    // The clock has not moved, yet the candidate paths differ from those published, so current
    // waits for a fresh look rather than serving the cache.
    EXPECT_EQ(camera(), "second-container");
}

TEST_F(SettingsPeerFault, CallersGetTheSettingsLastReadAndNeverReadTheFileThemselves) {
    write("Glimsora", "first", stamp);
    EXPECT_EQ(camera(), "first");

    // The file is rewritten ten times a second while frames ask for their settings.
    for (int rewrite = 1; rewrite <= 10; ++rewrite) {
        write("Glimsora", "rewrite-" + std::to_string(rewrite), stamp + rewrite * 1s);
        now += 100ms;
        for (int frame = 0; frame < 3; ++frame) {
            // The last ask was at 0 ms; the call at 300 ms asks for one look and every later call
            // finds it pending, so every caller sees "first".
            EXPECT_EQ(store.current().capture.cameraID, "first") << "a caller read the file";
        }
    }
    EXPECT_EQ(looks.size(), 1u) << "one look waits, however often callers ask";

    runLooks();
    // One look reads whatever is on disk now and skips the writes in between.
    EXPECT_EQ(store.current().capture.cameraID, "rewrite-10");
}

TEST_F(SettingsPeerFault, AFileLargerThanASettingsFileIsRefusedOnceAndTheSettingsReadBeforeStay) {
    testing::CapturedLog log("default");
    constexpr std::size_t limit = foundation::largestContainerFile;
    // A file of `fileBytes` bytes that chooses `cameraID`.
    const auto writeSized = [&](const std::string& cameraID, std::size_t fileBytes, std::filesystem::file_time_type modified) {
        // The JSON around the ID and the padding; spaces fill the rest, so the file is exactly
        // fileBytes long.
        const std::size_t frame = std::string(R"({"source": {"cameraId": ""}, "pad": ""})").size() + cameraID.size();
        const auto path = write("Glimsora", cameraID, modified, std::string(fileBytes - frame, ' '));
        ASSERT_EQ(std::filesystem::file_size(path), fileBytes);
    };
    write("Glimsora", "good", stamp);
    EXPECT_EQ(camera(), "good");

    for (int rewrite = 1; rewrite <= 3; ++rewrite) {
        // One byte over the limit, each time with a new modification time.
        writeSized("huge", limit + 1, stamp + rewrite * 1s);
        now += 1s;
        // The refused file leaves the cached settings in place.
        EXPECT_EQ(camera(), "good");
    }
    // refusingLargeFile_ stays set across the three rewrites, so only the first refusal is logged.
    EXPECT_EQ(log.lines().size(), 1u) << "one line while the file stays too large";

    writeSized("at-the-limit", limit, stamp + 10s);
    now += 1s;
    // A file of exactly the limit is accepted and read.
    EXPECT_EQ(camera(), "at-the-limit");
}

} // namespace
} // namespace pallavorn
