#include "GlimsoraCameraExtension/Provider/PallavornCameraStreamSource.hpp"

#include "Platform/CameraExtension/Provider.hpp"
#include "Platform/CameraExtension/tests/FakeTransport.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <gtest/gtest.h>

namespace pallavorn {
namespace {

using video::MediaTime;

class NoProviderSource final : public vcam::ProviderSource {
public:
    void connect(const vcam::StreamingClient&) override {}
    void disconnect(const vcam::StreamingClient&) override {}
    vcam::PropertySet availableProperties() override { return {}; }
    vcam::ProviderProperties providerProperties(const vcam::PropertySet&) override { return {}; }
    void setProviderProperties(const vcam::ProviderProperties&) override {}
};

capture::DeviceFormat format(int width, int height, double minRate, double maxRate) {
    return {width, height, capture::kMediaSubTypeYUYV,
            {{minRate, maxRate, MediaTime::fromSeconds(1 / maxRate, 1'000'000),
              MediaTime::fromSeconds(1 / minRate, 1'000'000)}}};
}

// A stream source with three formats on a device of no device source, published through a fake
// transport that records the announcements.
class StreamSourceTest : public ::testing::Test {
protected:
    StreamSourceTest() {
        capture::CaptureDevice::Description description{"usb-1", "USB", {}, {}, {}};
        description.formats = {format(1920, 1080, 1, 30), format(1280, 720, 5, 30), format(640, 480, 1, 15)};
        auto catalog = PallavornStreamFormatCatalog::make(std::make_shared<capture::CaptureDevice>(description, nullptr));
        device = std::make_shared<vcam::Device>("Glimsora", "DEVICE", std::nullopt, std::weak_ptr<vcam::DeviceSource>());
        const MediaTime firstDuration = catalog.entries.front().defaultFrameDuration;
        source = std::make_shared<PallavornCameraStreamSource>(device, std::move(catalog), 0, firstDuration);
        source->setStream(std::make_shared<vcam::Stream>("Glimsora.Video", "STREAM", vcam::StreamDirection::source,
                                                         vcam::StreamClockType::hostTime, source));
        device->addStream(source->stream());
        std::vector<std::unique_ptr<vcam::Transport>> transports;
        transports.push_back(std::make_unique<vcam::testing::FakeTransport>("socket"));
        transport = static_cast<vcam::testing::FakeTransport*>(transports[0].get());
        provider = std::make_unique<vcam::Provider>(providerSource, nullptr, std::move(transports));
        provider->addDevice(device);
    }

    std::shared_ptr<NoProviderSource> providerSource = std::make_shared<NoProviderSource>();
    std::shared_ptr<vcam::Device> device;
    std::shared_ptr<PallavornCameraStreamSource> source;
    vcam::testing::FakeTransport* transport = nullptr;
    std::unique_ptr<vcam::Provider> provider;
};

TEST_F(StreamSourceTest, TheSelectionFollowsTheChosenFormatAndDuration) {
    EXPECT_EQ(source->outputSelection().width, 1920);
    EXPECT_NEAR(source->outputSelection().fps, 30, 0.01);

    source->setStreamProperties({2, std::nullopt, std::nullopt});
    auto selection = source->outputSelection();
    EXPECT_EQ(std::pair(selection.width, selection.height), std::pair(640, 480));
    EXPECT_EQ(selection.frameDuration, source->catalog().entries[2].defaultFrameDuration);
    EXPECT_NEAR(selection.fps, 15, 0.01);

    source->setStreamProperties({std::nullopt, MediaTime::make(1, 60), std::nullopt});
    EXPECT_EQ(source->outputSelection().frameDuration, source->catalog().entries[2].minFrameDuration);

    const auto reported = source->streamProperties(source->availableProperties());
    EXPECT_EQ(reported.activeFormatIndex, 2);
    EXPECT_EQ(reported.frameDuration, source->catalog().entries[2].minFrameDuration);
    EXPECT_EQ(reported.maxFrameDuration, source->catalog().entries[2].maxFrameDuration);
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
        transport->takeAnnouncements();
        source->setStreamProperties(step.request);
        EXPECT_EQ(transport->takeAnnouncements().size(), step.announcements) << step.name;
    }
    source->setStreamProperties({2, std::nullopt, std::nullopt});
    const auto announcements = transport->takeAnnouncements();
    ASSERT_EQ(announcements.size(), 1u);
    EXPECT_EQ(announcements[0].second,
              (vcam::StreamProperties{2, source->catalog().entries[2].defaultFrameDuration, std::nullopt}));
}

TEST_F(StreamSourceTest, AFormatIndexOutsideTheCatalogIsRefusedAndChangesNothing) {
    source->setStreamProperties({1, std::nullopt, std::nullopt});
    const auto before = source->outputSelection();
    transport->takeAnnouncements();
    for (const int index : {3, 5, -1}) {
        try {
            source->setStreamProperties({index, MediaTime::make(1, 10), std::nullopt});
            FAIL() << "index " << index << " was accepted";
        } catch (const RetouchError& error) {
            EXPECT_EQ(error.detail(), "Invalid Glimsora active format index " + std::to_string(index) + ".");
        }
    }
    EXPECT_EQ(source->outputSelection(), before);
    EXPECT_TRUE(transport->takeAnnouncements().empty());
}

TEST_F(StreamSourceTest, AStartWithoutTheDaemonsDeviceSourceIsRefused) {
    try {
        source->startStream();
        FAIL() << "the start was accepted";
    } catch (const RetouchError& error) {
        EXPECT_EQ(error.detail(), "Glimsora device source was not available.");
    }
    EXPECT_NO_THROW(source->stopStream());
    EXPECT_TRUE(source->authorizedToStartStream({"A", 1, std::nullopt}));
}

} // namespace
} // namespace pallavorn
