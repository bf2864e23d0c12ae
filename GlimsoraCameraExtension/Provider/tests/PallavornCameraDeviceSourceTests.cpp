/*
 * Drives the provider's device source end to end through a FakeTransport. Covered are publishing
 * the device, the frame source's lifetime across client starts and stops, stops that wait for
 * in-flight work, camera changes that are held back while streaming, the logged client snapshot
 * with its name cutting and escaping, a failing frame-source factory and the retry of a failed
 * add. The fixture sets the synthetic cameras and writes the settings before making the provider,
 * so that the first catalog is already built from the chosen camera. activity() reads the store's
 * file only after queued writes have landed.
 */
#include "GlimsoraCameraExtension/Provider/PallavornCameraDeviceSource.hpp"

#include "GlimsoraCameraExtension/FrameSource/PallavornCameraFrameSource.hpp"
#include "GlimsoraCameraExtension/Provider/PallavornCameraConstants.hpp"
#include "GlimsoraCameraExtension/Provider/PallavornCameraProviderSource.hpp"
#include "GlimsoraCameraExtension/Provider/PallavornCameraStreamSource.hpp"
#include "GlimsoraCameraExtension/Provider/tests/CapturedLog.hpp"
#include "GlimsoraCameraExtension/Provider/tests/TemporaryContainer.hpp"
#include "GlimsoraCameraExtension/Provider/tests/WaitUntil.hpp"
#include "GlimsoraCameraExtension/Services/PallavornActivityStore.hpp"
#include "Platform/CameraExtension/tests/FakeTransport.hpp"
#include "Platform/Capture/SyntheticCameras.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

namespace pallavorn {
namespace {

using namespace std::chrono_literals;
using vcam::testing::FakeTransport;

// These identifiers name the synthetic cameras in the order of the environment variable: the first
// is the 1280x720 one, the second the 640x480 one.
constexpr const char* bigCamera = "synthetic-0-pattern";
constexpr const char* smallCamera = "synthetic-1-pattern";

using testing::waitUntil;

// The daemon's provider over one fake transport, with two synthetic cameras (1280x720 and
// 640x480) and settings that choose the first.
class DeviceSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the provider is made, so that its first camera discovery sees both cameras.
        setenv(capture::syntheticCamerasVariable, "pattern:1280x720@30;pattern:640x480@15", 1);
        chooseCamera(bigCamera);
        auto fake = std::make_unique<FakeTransport>("socket");
        // The fake's ownership moves into the provider source; this raw pointer is valid only
        // while providerSource lives.
        transport = fake.get();
        std::vector<std::unique_ptr<vcam::Transport>> transports;
        transports.push_back(std::move(fake));
        providerSource = PallavornCameraProviderSource::make(nullptr, std::move(transports));
        deviceSource = providerSource->deviceSource();
    }

    void TearDown() override {
        if (providerSource) {
            // The service is stopped while the provider is still held, before the references are
            // dropped.
            vcam::Provider::stopService(providerSource->provider());
        }
        providerSource.reset();
        deviceSource.reset();
        // The last activity write lands before the container goes.
        PallavornActivityStore::shared().currentStreamingClients();
        // Removed so that later tests start without synthetic cameras.
        unsetenv(capture::syntheticCamerasVariable);
    }

    // Writes the settings file with a modification time the reader has not seen.
    void chooseCamera(const std::string& cameraID) {
        const auto path = container.supportFolder() / "config.json";
        foundation::writeFileAtomically(path, R"({"source": {"cameraId": ")" + cameraID + R"("}})");
        // The stamp is static, so it keeps rising across every call and fixture in the process.
        // Each write lands one second later than the one before, even when two writes fall within
        // the same real second.
        static auto stamp = std::filesystem::file_time_type::clock::now();
        stamp += 1s;
        std::filesystem::last_write_time(path, stamp);
    }

    // This is the current stream source's camera; it is empty for the fallback catalog.
    std::optional<std::string> streamCamera() const { return deviceSource->streamSource()->catalog().cameraID; }

    nlohmann::json activity() const {
        // The store answers after the work queued before, so the file is up to date.
        PallavornActivityStore::shared().currentStreamingClients();
        std::error_code error;
        // A missing file gives null, which tests use to show that nothing was recorded.
        if (!std::filesystem::exists(PallavornActivityStore::activityURL(), error)) {
            return nullptr;
        }
        return nlohmann::json::parse(foundation::readFile(PallavornActivityStore::activityURL()));
    }

    testing::TemporaryContainer container;
    FakeTransport* transport = nullptr;
    std::shared_ptr<PallavornCameraProviderSource> providerSource;
    std::shared_ptr<PallavornCameraDeviceSource> deviceSource;
};

TEST_F(DeviceSourceTest, TheDeviceIsPublishedWithOneStreamOfTheChosenCamera) {
    const auto devices = transport->host().devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0], (vcam::DeviceDescription{PallavornCameraConstants::deviceID(), "Glimsora", "Glimsora", "Glimsora",
                                                   {{PallavornCameraConstants::streamID(), "Glimsora.Video"}}}));
    EXPECT_EQ(streamCamera(), bigCamera);
    const auto formats = transport->host().formats(PallavornCameraConstants::streamID());
    ASSERT_EQ(formats.size(), 1u);
    // The synthetic camera offers only 1280x720 at 30 fps, which fits and yields exactly one
    // entry.
    EXPECT_EQ(formats[0].formatDescription, (vcam::VideoFormatDescription{video::kPixelFormat32BGRA, 1280, 720}));
    EXPECT_EQ(deviceSource->deviceProperties(deviceSource->availableProperties()),
              (vcam::DeviceProperties{vcam::kTransportTypeVirtual, "Glimsora"}));
}

TEST_F(DeviceSourceTest, TheFrameSourceLivesFromTheFirstStartToTheLastStop) {
    const std::string stream = PallavornCameraConstants::streamID();
    transport->connect("A", 101);
    transport->connect("B", 102);
    transport->host().startStream(stream, "A");
    transport->host().startStream(stream, "B");
    // Both starts count, and each start is recorded by the time it returns.
    EXPECT_EQ(activity()["clientCount"], 2);
    EXPECT_EQ(activity()["clients"].size(), 2u);

    // Black frames of the output size reach both clients.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& delivery : transport->takeDeliveries()) {
            // A single delivery addressed to both clients, listed in start order, shows that one
            // frame source serves them both.
            if (delivery.clientIDs == std::vector<std::string>{"A", "B"}) {
                EXPECT_EQ(delivery.sample->imageBuffer->width(), 1280);
                EXPECT_EQ(delivery.sample->imageBuffer->pixelFormat(), video::kPixelFormat32BGRA);
                return true;
            }
        }
        return false;
    }));

    transport->host().stopStream(stream, "A");
    EXPECT_EQ(activity()["active"], true);
    EXPECT_EQ(activity()["clientCount"], 1);
    // Deliveries still addressed to A and B are discarded first, so the wait below sees only
    // frames sent after the stop.
    transport->takeDeliveries();
    ASSERT_TRUE(waitUntil([&] {
        const auto deliveries = transport->takeDeliveries();
        return !deliveries.empty() && deliveries.back().clientIDs == std::vector<std::string>{"B"};
    }));

    // A crash of the last client stops the stream.
    transport->host().disconnectClient("B");
    EXPECT_EQ(activity()["active"], false);
    EXPECT_EQ(activity()["clientCount"], 0);
}

TEST_F(DeviceSourceTest, TheLastStopReturnsOnlyOnceTheRunsWorkIsDone) {
    const std::string stream = PallavornCameraConstants::streamID();
    transport->connect("A");
    transport->host().startStream(stream, "A");
    // A frame of the run is caught on its way out.
    transport->sends.hold();
    // The sends are released before failing, so the held frame thread is never left blocked.
    if (!waitUntil([&] { return transport->sends.waitingCount() > 0; })) {
        transport->sends.release();
        FAIL() << "no frame was sent";
    }

    // The stop runs on its own thread because it is expected to block until the held send ends.
    auto stopped = std::async(std::launch::async, [&] { transport->host().stopStream(stream, "A"); });
    // Work left running past the stop would reach services the process may already have torn down.
    const bool stopWaited = stopped.wait_for(300ms) == std::future_status::timeout;
    // Release comes before get(); the other order would wait forever on a stop that waits for the
    // send.
    transport->sends.release();
    stopped.get();
    EXPECT_TRUE(stopWaited) << "the stop returned while a frame of the run was still being sent";
    EXPECT_EQ(activity()["active"], false);
}

TEST_F(DeviceSourceTest, AStopWithNobodyStreamingWritesNothing) {
    // A stop called directly, without any start before it.
    deviceSource->stopStreaming(*deviceSource->streamSource());
    EXPECT_TRUE(activity().is_null());
}

TEST_F(DeviceSourceTest, ACameraChangeWhileStreamingWaitsForTheLastStop) {
    const std::string stream = PallavornCameraConstants::streamID();
    transport->connect("A");
    transport->host().startStream(stream, "A");
    const auto streamingSource = deviceSource->streamSource();

    // The camera is switched while A is still streaming.
    chooseCamera(smallCamera);
    // Several polls see the new choice; none may replace the stream in use.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(deviceSource->streamSource(), streamingSource);

    // The count is taken before the stop, so only the replacements caused by the stop are
    // measured.
    const int changesBefore = transport->streamChangeCount();
    transport->host().stopStream(stream, "A");
    // The replacement has already happened by the time stopStream returns.
    EXPECT_EQ(streamCamera(), smallCamera);
    // A removal and an addition (an idle poll right at the stop may replace it once more).
    EXPECT_GE(transport->streamChangeCount(), changesBefore + 2);
    const auto formats = transport->host().formats(stream);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].formatDescription.width, 640);

    // A start from the replaced stream's source is refused.
    try {
        // The source that was replaced rejects its own start by throwing a RetouchError.
        streamingSource->startStream();
        FAIL() << "a stale start was accepted";
    } catch (const RetouchError& error) {
        EXPECT_EQ(error.detail(), "Ignoring start from a stale Glimsora stream.");
    }
}

TEST_F(DeviceSourceTest, WhileIdleTheStreamFollowsTheCameraAndFallsBackOnceWithoutOne) {
    chooseCamera(smallCamera);
    ASSERT_TRUE(waitUntil([&] { return streamCamera() == smallCamera; }));

    // With no synthetic cameras there is no camera left, so the stream falls back and its cameraID
    // becomes empty.
    unsetenv(capture::syntheticCamerasVariable);
    ASSERT_TRUE(waitUntil([&] { return !streamCamera(); }));
    const auto fallback = deviceSource->streamSource();
    EXPECT_EQ(fallback->catalog().entries.size(), 1u);
    // The fallback's single entry is 1920x1080.
    EXPECT_EQ(fallback->outputSelection().width, 1920);

    // This waits long enough for further polls, to show that finding no camera again does not
    // replace the fallback.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(deviceSource->streamSource(), fallback) << "no camera again is no change";
}

TEST_F(DeviceSourceTest, LettingGoWaitsForTheCameraPollInProgress) {
    // The next poll replaces the stream and is caught announcing it.
    transport->streamChanges.hold();
    chooseCamera(smallCamera);
    if (!waitUntil([&] { return transport->streamChanges.waitingCount() > 0; })) {
        transport->streamChanges.release();
        FAIL() << "no poll replaced the stream";
    }

    // The release runs on its own thread, since it is expected to block until the held poll ends.
    auto released = std::async(std::launch::async, [&] {
        vcam::Provider::stopService(providerSource->provider());
        providerSource.reset();
        deviceSource.reset();
    });
    // A poll left running past the owner's release would read the process-wide settings and log,
    // which are torn down when the process ends.
    const bool releaseWaited = released.wait_for(300ms) == std::future_status::timeout;
    transport->streamChanges.release();
    released.get();
    EXPECT_TRUE(releaseWaited) << "the device source was let go while its poll still ran";
}

TEST_F(DeviceSourceTest, TheSnapshotNamesEachClientAndNilForAMissingName) {
    // Kept in a unique_ptr so the capture can end before the clients disconnect, which keeps their
    // later snapshots out of it.
    auto log = std::make_unique<testing::CapturedLog>("activity");
    const std::string stream = PallavornCameraConstants::streamID();
    // Only A gives a signing identifier, so B is logged as <nil>.
    transport->host().connectClient({"A", 101, "zoom"});
    transport->host().connectClient({"B", 102, std::nullopt});
    transport->host().startStream(stream, "A");
    transport->host().startStream(stream, "B");

    const auto clients = deviceSource->currentStreamingClients();
    // Within a second of a snapshot logged with only the first client.
    const std::string expected = "streamingClients snapshot: count=2 [pid=101 signingID=zoom, pid=102 signingID=<nil>]";
    EXPECT_TRUE(waitUntil([&] { return log->last() == expected; })) << log->last();
    log.reset();

    // The clients come back in start order, each with its signing identifier and pid.
    EXPECT_EQ(clients, (std::vector<PallavornStreamingClient>{{"zoom", 101}, {std::nullopt, 102}}));
    transport->host().disconnectClient("A");
    transport->host().disconnectClient("B");
}

// Both subclasses only group tests under another name; they share the fixture unchanged.
class DeviceSourcePeerFault : public DeviceSourceTest {};
// The daemon as a user service: what it leaves in the journal.
class DeviceSourceAsService : public DeviceSourceTest {};

TEST_F(DeviceSourceAsService, TheClientSnapshotIsLoggedWhenItChangesNotWithEveryFrame) {
    testing::CapturedLog log("activity");
    const std::string stream = PallavornCameraConstants::streamID();
    // Thirty calls stand in for a second of frames each asking for the clients; none of them
    // should add a line of their own.
    const auto askOften = [&] {
        for (int frame = 0; frame < 30; ++frame) {
            deviceSource->currentStreamingClients();
        }
    };
    transport->host().connectClient({"A", 101, "zoom"});
    transport->host().connectClient({"B", 102, "meet"});
    // Each change is logged within a second of the one before.
    transport->host().startStream(stream, "A");
    askOften();
    // Each change must add exactly one line, however many times the clients are asked for in
    // between.
    EXPECT_TRUE(waitUntil([&] { return log.lines().size() == 1; }));
    transport->host().startStream(stream, "B");
    askOften();
    EXPECT_TRUE(waitUntil([&] { return log.lines().size() == 2; }));
    transport->host().stopStream(stream, "B");
    askOften();
    EXPECT_TRUE(waitUntil([&] { return log.lines().size() == 3; }));

    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "streamingClients snapshot: count=1 [pid=101 signingID=zoom]",
                               "streamingClients snapshot: count=2 [pid=101 signingID=zoom, pid=102 signingID=meet]",
                               "streamingClients snapshot: count=1 [pid=101 signingID=zoom]",
                           }));
    transport->host().disconnectClient("A");
    transport->host().disconnectClient("B");
}

TEST_F(DeviceSourcePeerFault, AProgramStartingAndStoppingInALoopCostsAboutOneSnapshotLineASecond) {
    testing::CapturedLog log("activity");
    const std::string stream = PallavornCameraConstants::streamID();
    // 250 characters, well past the 64 that a logged name keeps.
    const std::string longName(250, 'n');
    transport->host().connectClient({"A", 101, longName});
    transport->host().connectClient({"B", 102, "loop"});
    transport->host().startStream(stream, "A");
    const auto began = std::chrono::steady_clock::now();
    // B starts and stops 100 times while A keeps streaming, so the client list keeps changing.
    for (int cycle = 0; cycle < 100; ++cycle) {
        transport->host().startStream(stream, "B");
        deviceSource->currentStreamingClients();
        transport->host().stopStream(stream, "B");
        deviceSource->currentStreamingClients();
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);

    const std::vector<std::string> lines = log.lines();
    // At most one line per elapsed whole second, plus a slack of 3.
    EXPECT_LE(lines.size(), static_cast<std::size_t>(seconds.count()) + 3) << "lines in " << seconds.count() << " s";
    // A long name is cut to its first 64 characters, followed by an ellipsis.
    const std::string cutName = "signingID=" + longName.substr(0, 64) + "\u2026";
    for (const std::string& line : lines) {
        EXPECT_NE(line.find(cutName), std::string::npos) << line;
        EXPECT_EQ(line.find(longName.substr(0, 65)), std::string::npos) << line;
    }
    transport->host().disconnectClient("A");
    transport->host().disconnectClient("B");
}

TEST_F(DeviceSourcePeerFault, NamesAreCutOnceEscapedSoThatInvisibleCharactersNeitherHideNorLengthenTheLine) {
    const auto repeated = [](const std::string& piece, int count) {
        std::string text;
        for (int index = 0; index < count; ++index) {
            text += piece;
        }
        return text;
    };
    struct Case {
        const char* what;
        std::string name;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"right-to-left overrides", repeated("\u202e", 85), repeated("\\u202e", 10) + "\u2026"},
        {"zero-width spaces", "zoom" + repeated("\u200b", 80), "zoom" + repeated("\\u200b", 10) + "\u2026"},
        {"a zero-width joiner inside a name", "zo\u200dom", "zo\\u200dom"},
    };
    const std::string stream = PallavornCameraConstants::streamID();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case gets a fresh capture, so last() shows that case's snapshot only.
        testing::CapturedLog log("activity");
        transport->host().connectClient({"A", 101, test.name});
        transport->host().startStream(stream, "A");
        deviceSource->currentStreamingClients();
        const std::string expected = "streamingClients snapshot: count=1 [pid=101 signingID=" + test.logged + "]";
        EXPECT_TRUE(waitUntil([&] { return log.last() == expected; })) << log.last();
        transport->host().disconnectClient("A");
    }
}

TEST_F(DeviceSourcePeerFault, AFrameSourceThatCannotBeMadeRefusesOnlyThatStart) {
    const std::string stream = PallavornCameraConstants::streamID();
    // The factory throws the error that a failed thread start would raise.
    deviceSource->setFrameSourceFactory([](std::shared_ptr<PallavornCameraStreamSource>)
                                            -> std::shared_ptr<PallavornCameraFrameSource> {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
    });
    transport->connect("A");
    // The factory's error reaches the host's start unchanged.
    EXPECT_THROW(transport->host().startStream(stream, "A"), std::system_error);
    EXPECT_TRUE(activity().is_null()) << "a refused start marks nothing active";

    // The next start makes its frame source, and frames flow.
    deviceSource->setFrameSourceFactory([](std::shared_ptr<PallavornCameraStreamSource> streamSource) {
        return std::make_shared<PallavornCameraFrameSource>(std::move(streamSource));
    });
    transport->host().startStream(stream, "A");
    EXPECT_EQ(activity()["clientCount"], 1);
    EXPECT_TRUE(waitUntil([&] { return !transport->takeDeliveries().empty(); }));
    transport->host().stopStream(stream, "A");
    EXPECT_EQ(activity()["active"], false);
}

TEST(PallavornCameraProviderSourceTest, RetryDelaysDoubleFromOneSecondUpToAMinute) {
    // The delay is 2 to the power of the attempt, in seconds, capped at 60: attempt 6 would be 64,
    // so it gives 60, as does every later attempt.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}, {6, 60}, {7, 60}, {40, 60}};
    for (const auto& [attempt, seconds] : cases) {
        EXPECT_EQ(PallavornCameraProviderSource::retryDelay(attempt).count(), seconds) << attempt;
    }
}

TEST(PallavornCameraProviderSourceTest, AFailedAddIsLoggedAndRetriedUntilItSucceeds) {
    testing::TemporaryContainer container;
    testing::CapturedLog log("default");
    auto fake = std::make_unique<FakeTransport>("socket");
    FakeTransport* transport = fake.get();
    // With this failure set, the first add fails when the transport starts.
    transport->setStartFailure("no runtime folder");
    std::vector<std::unique_ptr<vcam::Transport>> transports;
    transports.push_back(std::move(fake));
    const auto source = PallavornCameraProviderSource::make(nullptr, std::move(transports));
    // The line names the transport, its reason and the first one-second delay.
    EXPECT_EQ(log.last(), "Failed to add Glimsora device (retrying in 1 s): The device could not be published (socket: no "
                  "runtime folder).");
    // Clearing the failure lets the next retry succeed.
    transport->setStartFailure("");
    EXPECT_TRUE(waitUntil([&] { return source->provider().devices().size() == 1; }));
    // The single failure before success is counted as 1 retry.
    EXPECT_TRUE(waitUntil([&] { return log.last() == "Added Glimsora device after 1 retries"; }));
    vcam::Provider::stopService(source->provider());
}

} // namespace
} // namespace pallavorn
