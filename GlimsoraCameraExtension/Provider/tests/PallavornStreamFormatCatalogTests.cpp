/*
 * Tests PallavornStreamFormatCatalog::make, which turns a capture device's formats into stream
 * format entries, and the entry's clampedFrameDuration. A table of cases covers capping rates at
 * 30 fps, dropping sizes that are too large or too fast, a fallback 1920x1080 entry at 30 fps when
 * nothing fits or there is no camera, merging formats that differ only in pixel format, and
 * ordering larger sizes first. The clamping test covers requests above, below and inside an
 * entry's range, as well as invalid and non-positive ones.
 */
#include "GlimsoraCameraExtension/Provider/PallavornStreamFormatCatalog.hpp"

#include <gtest/gtest.h>

namespace pallavorn {
namespace {

using video::MediaTime;

// Takes any number of rate ranges, each with durations 1/max and 1/min rounded to a microsecond
// timescale.
capture::DeviceFormat format(int width, int height, std::vector<std::pair<double, double>> rates,
                             video::OSType subType = capture::kMediaSubTypeYUYV) {
    capture::DeviceFormat result{width, height, subType, {}};
    for (const auto& [minRate, maxRate] : rates) {
        result.videoSupportedFrameRateRanges.push_back(
            {minRate, maxRate, MediaTime::fromSeconds(1 / maxRate, 1'000'000), MediaTime::fromSeconds(1 / minRate, 1'000'000)});
    }
    return result;
}

// The catalog's cameraID is expected to equal this unique ID.
capture::CaptureDeviceRef camera(std::vector<capture::DeviceFormat> formats) {
    capture::CaptureDevice::Description description;
    description.uniqueID = "usb-camera";
    description.localizedName = "USB Camera";
    description.formats = std::move(formats);
    return std::make_shared<capture::CaptureDevice>(std::move(description), nullptr);
}

struct ExpectedEntry {
    int width, height;
    double minFPS, maxFPS;
    MediaTime minFrameDuration, defaultFrameDuration;
};

struct CatalogCase {
    const char* name;
    std::vector<capture::DeviceFormat> formats;
    std::vector<ExpectedEntry> expected;
};

TEST(PallavornStreamFormatCatalogTest, EntriesComeFromTheFormatsThatFitUpTo30FPSLargestFirst) {
    // 1,000,000 over 30,000,000 is the exact thirtieth that make produces when it caps a faster
    // range at 30 fps. A range that tops out at 30 by itself keeps its microsecond-rounded
    // fromSeconds value instead.
    const MediaTime thirtieth = MediaTime::make(1'000'000, 30'000'000);
    const MediaTime fallback = MediaTime::make(1, 30);
    const std::vector<CatalogCase> cases = {
        {"fast ranges are capped at 30, the smaller size follows",
         {format(1280, 720, {{1, 30}}), format(1920, 1080, {{1, 60}})},
         {{1920, 1080, 1, 30, thirtieth, thirtieth},
          {1280, 720, 1, 30, MediaTime::fromSeconds(1.0 / 30, 1'000'000), MediaTime::fromSeconds(1.0 / 30, 1'000'000)}}},
        {"too large and too fast give nothing, so the fallback",
         {format(3840, 2160, {{1, 30}}), format(2048, 1080, {{1, 30}}), format(1280, 720, {{60, 60}})},
         {{1920, 1080, 30, 30, fallback, fallback}}},
        {"portrait sizes fit", {format(1080, 1920, {{1, 30}})},
         {{1080, 1920, 1, 30, MediaTime::fromSeconds(1.0 / 30, 1'000'000), MediaTime::fromSeconds(1.0 / 30, 1'000'000)}}},
        {"a fixed 15 fps range keeps its own duration", {format(640, 480, {{15, 15}})},
         {{640, 480, 15, 15, MediaTime::fromSeconds(1.0 / 15, 1'000'000), MediaTime::fromSeconds(1.0 / 15, 1'000'000)}}},
        {"29.97 fps keeps two decimals", {format(640, 480, {{29.97, 29.97}})},
         {{640, 480, 29.97, 29.97, MediaTime::fromSeconds(1 / 29.97, 1'000'000),
           MediaTime::fromSeconds(1 / 29.97, 1'000'000)}}},
        {"two pixel formats of one size and range give one entry",
         {format(640, 480, {{5, 30}}), format(640, 480, {{5, 30}}, capture::kMediaSubTypeMJPEG), format(640, 480, {{5, 15}})},
         {{640, 480, 5, 30, MediaTime::fromSeconds(1.0 / 30, 1'000'000), MediaTime::fromSeconds(1.0 / 30, 1'000'000)},
          {640, 480, 5, 15, MediaTime::fromSeconds(1.0 / 15, 1'000'000), MediaTime::fromSeconds(1.0 / 15, 1'000'000)}}},
        {"a range below 30 fps defaults to its fastest rate", {format(640, 480, {{10, 24}})},
         {{640, 480, 10, 24, MediaTime::fromSeconds(1.0 / 24, 1'000'000), MediaTime::fromSeconds(1.0 / 24, 1'000'000)}}},
        {"a range across 30 fps defaults to 30", {format(640, 480, {{20, 60}})},
         {{640, 480, 20, 30, thirtieth, thirtieth}}},
    };
    // Each case names itself in failures through SCOPED_TRACE.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto catalog = PallavornStreamFormatCatalog::make(camera(testCase.formats));
        EXPECT_EQ(catalog.cameraID, "usb-camera");
        ASSERT_EQ(catalog.entries.size(), testCase.expected.size());
        for (std::size_t index = 0; index < testCase.expected.size(); ++index) {
            const auto& entry = catalog.entries[index];
            const auto& expected = testCase.expected[index];
            EXPECT_EQ(entry.width, expected.width);
            EXPECT_EQ(entry.height, expected.height);
            EXPECT_EQ(entry.minFPS, expected.minFPS);
            EXPECT_EQ(entry.maxFPS, expected.maxFPS);
            EXPECT_EQ(entry.minFrameDuration, expected.minFrameDuration);
            EXPECT_EQ(entry.defaultFrameDuration, expected.defaultFrameDuration);
            // Every entry is published as 32BGRA at its own size, whatever the camera's sub-type.
            EXPECT_EQ(entry.formatDescription, (vcam::VideoFormatDescription{video::kPixelFormat32BGRA, entry.width, entry.height}));
            EXPECT_EQ(entry.streamFormat,
                      (vcam::StreamFormat{entry.formatDescription, entry.maxFrameDuration, entry.minFrameDuration}));
        }
    }
}

TEST(PallavornStreamFormatCatalogTest, TheFastRangeOf1080pHasTheExactThirtiethAsItsShortestDuration) {
    // A 1–60 fps range at 1080p is capped, so its shortest duration must be exactly 1/30 at
    // timescale 30,000,000.
    const auto catalog = PallavornStreamFormatCatalog::make(camera({format(1920, 1080, {{1, 60}})}));
    ASSERT_EQ(catalog.entries.size(), 1u);
    EXPECT_EQ(catalog.entries[0].minFrameDuration.value, 1'000'000);
    EXPECT_EQ(catalog.entries[0].minFrameDuration.timescale, 30'000'000);
}

TEST(PallavornStreamFormatCatalogTest, WithoutACameraTheCatalogIsTheFallbackWithoutIdentifier) {
    // With a null device there is no identifier, and the one fallback entry is 1920 wide at 1/30
    // s.
    const auto catalog = PallavornStreamFormatCatalog::make(nullptr);
    EXPECT_FALSE(catalog.cameraID);
    ASSERT_EQ(catalog.entries.size(), 1u);
    EXPECT_EQ(catalog.entries[0].width, 1920);
    EXPECT_EQ(catalog.entries[0].maxFrameDuration, MediaTime::make(1, 30));
    EXPECT_EQ(catalog.formats().size(), 1u);
}

TEST(PallavornStreamFormatCatalogTest, DedupeKeepsTheCamerasOrderAmongEqualEntries) {
    // The test expects the higher rate first within one size, and camera order between 640x480 and
    // 480x640, whose pixel counts are equal.
    const auto catalog = PallavornStreamFormatCatalog::make(
        camera({format(640, 480, {{1, 15}}), format(480, 640, {{1, 15}}), format(640, 480, {{1, 30}})}));
    ASSERT_EQ(catalog.entries.size(), 3u);
    EXPECT_EQ((std::pair{catalog.entries[0].width, catalog.entries[0].maxFPS}), (std::pair{640, 30.0}));
    EXPECT_EQ((std::pair{catalog.entries[1].width, catalog.entries[1].maxFPS}), (std::pair{640, 15.0}));
    EXPECT_EQ((std::pair{catalog.entries[2].width, catalog.entries[2].maxFPS}), (std::pair{480, 15.0}));
}

TEST(PallavornStreamFormatEntryTest, RequestedDurationsAreClampedToTheEntrysRates) {
    // A 1280x720 entry at 1–30 fps, so durations range from 1/30 s to 1 s.
    const auto entry = PallavornStreamFormatCatalog::make(camera({format(1280, 720, {{1, 30}})})).entries.at(0);
    // 1/20 s is expected in the microsecond-precise form 1,000,000 over 20,000,000.
    const MediaTime twentieth = MediaTime::make(1'000'000, 20'000'000);
    const struct {
        const char* name;
        MediaTime requested;
        MediaTime expected;
    } cases[] = {
        {"faster than the entry: its shortest duration", MediaTime::make(1, 60), entry.minFrameDuration},
        {"exactly its fastest rate", MediaTime::make(1, 30), entry.minFrameDuration},
        {"slower than 1 fps: its longest duration", MediaTime::make(5, 1), entry.maxFrameDuration},
        {"in between: a microsecond-precise rate", MediaTime::make(1, 20), twentieth},
        {"invalid: the default", MediaTime::invalid(), entry.defaultFrameDuration},
        {"zero: the default", MediaTime::make(0, 30), entry.defaultFrameDuration},
        {"negative: the default", MediaTime::make(-1, 30), entry.defaultFrameDuration},
    };
    // Anything faster is clamped to the shortest duration, anything slower than 1 fps to the
    // longest, and invalid, zero or negative requests give the default.
    for (const auto& testCase : cases) {
        EXPECT_EQ(entry.clampedFrameDuration(testCase.requested), testCase.expected) << testCase.name;
    }
}

} // namespace
} // namespace pallavorn
