/*
 * Tests PallavornCameraStreamSource by building a virtual device with one stream over a
 * three-format catalog. The device is published through a provider whose only transport is a fake
 * that records property announcements, and the tests then call setStreamProperties as a streaming
 * client would. They check that the output selection follows the chosen index and clamped
 * duration, that only real changes are announced, and that an out-of-range index throws
 * RetouchError and changes nothing. With a 300 ms interval, a flood of choices applies the first
 * at once and folds the rest into one later announcement. A start without a device source is
 * refused.
 */
#include "GlimsoraCameraExtension/Provider/PallavornCameraStreamSource.hpp"

#include "Platform/CameraExtension/Provider.hpp"
#include "Platform/CameraExtension/tests/FakeTransport.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include "GlimsoraCameraExtension/Provider/tests/CapturedLog.hpp"
#include "GlimsoraCameraExtension/Provider/tests/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace pallavorn {
namespace {

using video::MediaTime;

// Ignores every call and reports empty property sets, so a vcam::Provider can be built with no
// provider-level behaviour.
class NoProviderSource final : public vcam::ProviderSource {
public:
    void connect(const vcam::StreamingClient&) override {}
    void disconnect(const vcam::StreamingClient&) override {}
    vcam::PropertySet availableProperties() override { return {}; }
    vcam::ProviderProperties providerProperties(const vcam::PropertySet&) override { return {}; }
    void setProviderProperties(const vcam::ProviderProperties&) override {}
};

// One YUYV format with a single rate range whose durations are the inverse rates rounded to
// microseconds: the shortest is 1/maxRate and the longest 1/minRate, so 5–30 fps gives about 1/30
// s and 1/5 s.
capture::DeviceFormat format(int width, int height, double minRate, double maxRate) {
    return {width, height, capture::kMediaSubTypeYUYV,
            {{minRate, maxRate, MediaTime::fromSeconds(1 / maxRate, 1'000'000),
              MediaTime::fromSeconds(1 / minRate, 1'000'000)}}};
}

// A stream source with three formats on a device of no device source, published through a fake
// transport that records the announcements; choices take effect at once unless told otherwise.
class StreamSourceTest : public ::testing::Test {
protected:
    // The catalog puts larger sizes first, so entries 0, 1 and 2 are 1920x1080 (1–30 fps),
    // 1280x720 (5–30) and 640x480 (1–15), as the tests index them. The empty weak_ptr leaves the
    // device without a device source, which the start test relies on.
    explicit StreamSourceTest(std::chrono::milliseconds formatChangeInterval = std::chrono::milliseconds(0)) {
        capture::CaptureDevice::Description description{"usb-1", "USB", {}, {}, {}};
        description.formats = {format(1920, 1080, 1, 30), format(1280, 720, 5, 30), format(640, 480, 1, 15)};
        auto catalog = PallavornStreamFormatCatalog::make(std::make_shared<capture::CaptureDevice>(description, nullptr));
        device = std::make_shared<vcam::Device>("Glimsora", "DEVICE", std::nullopt, std::weak_ptr<vcam::DeviceSource>());
        const MediaTime firstDuration = catalog.entries.front().defaultFrameDuration;
        source = std::make_shared<PallavornCameraStreamSource>(device, std::move(catalog), 0, firstDuration,
                                                               formatChangeInterval);
        // The stream is built with the source as its owner, then handed back to the source so that
        // source->stream() returns it for addStream.
        source->setStream(std::make_shared<vcam::Stream>("Glimsora.Video", "STREAM", vcam::StreamDirection::source,
                                                         vcam::StreamClockType::hostTime, source));
        device->addStream(source->stream());
        std::vector<std::unique_ptr<vcam::Transport>> transports;
        transports.push_back(std::make_unique<vcam::testing::FakeTransport>("socket"));
        // The pointer is taken before the vector moves into the provider; moving the unique_ptr
        // does not move the transport, so the address stays valid.
        transport = static_cast<vcam::testing::FakeTransport*>(transports[0].get());
        provider = std::make_unique<vcam::Provider>(providerSource, nullptr, std::move(transports));
        provider->addDevice(device);
    }

    std::shared_ptr<NoProviderSource> providerSource = std::make_shared<NoProviderSource>();
    std::shared_ptr<vcam::Device> device;
    std::shared_ptr<PallavornCameraStreamSource> source;
    vcam::testing::FakeTransport* transport = nullptr;
    std::unique_ptr<vcam::Provider> provider;
    const vcam::StreamingClient consumer{"C", 101, "zoom"};
};

TEST_F(StreamSourceTest, TheSelectionFollowsTheChosenFormatAndDuration) {
    EXPECT_EQ(source->outputSelection().width, 1920);
    EXPECT_NEAR(source->outputSelection().fps, 30, 0.01);

    // An index alone switches to 640x480 and resets the duration to that entry's default, so the
    // rate becomes 15 fps.
    source->setStreamProperties({2, std::nullopt, std::nullopt}, consumer);
    auto selection = source->outputSelection();
    EXPECT_EQ(std::pair(selection.width, selection.height), std::pair(640, 480));
    EXPECT_EQ(selection.frameDuration, source->catalog().entries[2].defaultFrameDuration);
    EXPECT_NEAR(selection.fps, 15, 0.01);

    // 1/60 s is faster than entry 2 allows (15 fps at most), so it is clamped to the entry's
    // shortest duration.
    source->setStreamProperties({std::nullopt, MediaTime::make(1, 60), std::nullopt}, consumer);
    EXPECT_EQ(source->outputSelection().frameDuration, source->catalog().entries[2].minFrameDuration);

    // Asking for every available property reports the index, the current duration and the entry's
    // longest duration.
    const auto reported = source->streamProperties(source->availableProperties());
    EXPECT_EQ(reported.activeFormatIndex, 2);
    EXPECT_EQ(reported.frameDuration, source->catalog().entries[2].minFrameDuration);
    EXPECT_EQ(reported.maxFrameDuration, source->catalog().entries[2].maxFrameDuration);
    // Asking only for the index leaves both duration fields empty.
    EXPECT_EQ(source->streamProperties({vcam::Property::streamActiveFormatIndex}),
              (vcam::StreamProperties{2, std::nullopt, std::nullopt}));
}

TEST_F(StreamSourceTest, EachChangeIsAnnouncedOnceAndNoChangeNotAtAll) {
    const struct {
        const char* name;
        vcam::StreamProperties request;
        std::size_t announcements;
    } steps[] = {
        {"index and duration together", {1, MediaTime::make(1, 10), std::nullopt}, 1},
        {"the same index and a duration that clamps to the current one", {1, MediaTime::make(1, 10), std::nullopt}, 0},
        {"only a new duration", {std::nullopt, MediaTime::make(1, 20), std::nullopt}, 1},
        {"only the maximum duration, which is not settable", {std::nullopt, std::nullopt, MediaTime::make(1, 1)}, 0},
        {"a new index alone", {0, std::nullopt, std::nullopt}, 1},
    };
    for (const auto& step : steps) {
        // Drains earlier announcements so that each step counts only its own.
        transport->takeAnnouncements();
        source->setStreamProperties(step.request, consumer);
        EXPECT_EQ(transport->takeAnnouncements().size(), step.announcements) << step.name;
    }
    // Going from index 0 to 2 with no duration announces the new index together with entry 2's
    // default duration and no maximum.
    source->setStreamProperties({2, std::nullopt, std::nullopt}, consumer);
    const auto announcements = transport->takeAnnouncements();
    ASSERT_EQ(announcements.size(), 1u);
    EXPECT_EQ(announcements[0].second,
              (vcam::StreamProperties{2, source->catalog().entries[2].defaultFrameDuration, std::nullopt}));
}

TEST_F(StreamSourceTest, AFormatIndexOutsideTheCatalogIsRefusedAndChangesNothing) {
    source->setStreamProperties({1, std::nullopt, std::nullopt}, consumer);
    const auto before = source->outputSelection();
    transport->takeAnnouncements();
    // 3 equals the entry count, so the valid range is 0–2; 5 lies beyond it and -1 below it.
    for (const int index : {3, 5, -1}) {
        try {
            // A valid duration rides along so that only the index can cause the refusal.
            source->setStreamProperties({index, MediaTime::make(1, 10), std::nullopt}, consumer);
            FAIL() << "index " << index << " was accepted";
        } catch (const RetouchError& error) {
            EXPECT_EQ(error.detail(), "Invalid Glimsora active format index " + std::to_string(index) + ".");
        }
    }
    // Neither the selection nor the transport may show any trace of the refused requests.
    EXPECT_EQ(source->outputSelection(), before);
    EXPECT_TRUE(transport->takeAnnouncements().empty());
}

// Choices take effect at most once per 300 ms.
class StreamSourcePeerFault : public StreamSourceTest {
protected:
    // The fixture is built with a 300 ms format-change interval.
    StreamSourcePeerFault() : StreamSourceTest(interval) {}
    static constexpr std::chrono::milliseconds interval{300};
};

TEST_F(StreamSourcePeerFault, AFormatFlippedInALoopTakesEffectOncePerIntervalTheNewestLast) {
    testing::CapturedLog log("default");
    const vcam::StreamingClient flipper{"F", 4242, "flipper"};
    transport->takeAnnouncements();
    for (int flip = 1; flip <= 1000; ++flip) {
        // flip % 2 + 1 alternates 2, 1, 2, …: the first flip asks for 2 and the thousandth for 1.
        source->setStreamProperties({flip % 2 + 1, std::nullopt, std::nullopt}, flipper);
    }
    // The read-back already reports 1 while only 2 is in effect.
    EXPECT_EQ(source->streamProperties({vcam::Property::streamActiveFormatIndex}).activeFormatIndex, 1)
        << "a client reads back its newest choice at once";
    const auto first = transport->takeAnnouncements();
    ASSERT_EQ(first.size(), 1u) << "the first choice takes effect at once";
    EXPECT_EQ(first[0].second.activeFormatIndex, 2);
    EXPECT_EQ(source->outputSelection().width, 640);

    // The rest come together at the end of the interval, the newest winning.
    std::vector<std::pair<std::string, vcam::StreamProperties>> later;
    // Polls, for up to 30 s, until the deferred announcement arrives.
    ASSERT_TRUE(testing::waitUntil([&] {
        for (auto& announcement : transport->takeAnnouncements()) {
            later.push_back(std::move(announcement));
        }
        return !later.empty();
    }));
    // Waiting three more intervals and draining again shows that no further announcement follows
    // the coalesced one.
    std::this_thread::sleep_for(3 * interval);
    for (auto& announcement : transport->takeAnnouncements()) {
        later.push_back(std::move(announcement));
    }
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].second.activeFormatIndex, 1);
    EXPECT_EQ(source->outputSelection().width, 1280);

    const std::vector<std::string> lines = log.lines();
    // The whole flood logs the "chosen again" line once, not once per flip.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("chosen again within a second by pid 4242 (flipper)") != std::string::npos;
                            }),
              1);
    ASSERT_FALSE(lines.empty());
    // The first log line is the immediate switch to 640x480, naming the client.
    EXPECT_TRUE(lines.front().starts_with("Stream format now 640x480 at ")) << lines.front();
    EXPECT_TRUE(lines.front().ends_with(", chosen by pid 4242 (flipper)")) << lines.front();
}

TEST_F(StreamSourceTest, AStartWithoutTheDaemonsDeviceSourceIsRefused) {
    try {
        // The fixture's device has no device source, so the start must throw.
        source->startStream();
        FAIL() << "the start was accepted";
    } catch (const RetouchError& error) {
        EXPECT_EQ(error.detail(), "Glimsora device source was not available.");
    }
    // Stopping still succeeds, and a client with no signing ID is authorized.
    EXPECT_NO_THROW(source->stopStream());
    EXPECT_TRUE(source->authorizedToStartStream({"A", 1, std::nullopt}));
}

} // namespace
} // namespace pallavorn
