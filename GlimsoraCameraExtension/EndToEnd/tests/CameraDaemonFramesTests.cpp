#include "GlimsoraCameraExtension/EndToEnd/tests/CameraDaemon.hpp"
#include "GlimsoraCameraExtension/EndToEnd/tests/FrameAnalysis.hpp"
#include "Glimsora/AppCore/Devices/VcamActivityReader.hpp"
#include "Glimsora/AppCore/Settings/SettingsStore.hpp"
#include "Platform/Foundation/tests/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace frames_test;
using pallavorn::CaptureIssue;
using vcam::socket::CameraClient;

// Frames received by one consumer, with what the test looks for in them.
class Consumer {
public:
    explicit Consumer(CameraDaemon& daemon) : client_(daemon.connect()) {}

    bool connected() const { return client_ != nullptr; }
    CameraClient& client() { return *client_; }
    const std::string& streamID() const { return client_->streamIDs().front(); }

    void start() { client_->startStream(streamID()); }

    // The first frame for which `wanted` holds, within `timeout`.
    std::optional<Frame> waitForFrame(std::chrono::milliseconds timeout, const std::function<bool(const Frame&)>& wanted,
                                      vcam::socket::FrameNotice* notice = nullptr) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            auto received = client_->nextFrame(1000ms);
            if (!received) {
                continue;
            }
            Frame frame = frameOf(*received);
            if (wanted(frame)) {
                if (notice != nullptr) {
                    *notice = received->notice;
                }
                return frame;
            }
        }
        return std::nullopt;
    }

    // The first frame whose notice satisfies `wanted`, within `timeout`.
    bool waitForNotice(std::chrono::milliseconds timeout,
                       const std::function<bool(const vcam::socket::FrameNotice&)>& wanted) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (auto received = client_->nextFrame(1000ms); received && wanted(received->notice)) {
                return true;
            }
        }
        return false;
    }

private:
    std::unique_ptr<CameraClient> client_;
};

// A daemon whose camera plays the test photo, and a consumer connected to it.
class CameraDaemonFrames : public ::testing::Test {
protected:
    // Starts the daemon with a photo camera of `mode` ("1280x720@30") and connects the consumer->
    void startDaemon(const std::string& mode) {
        daemon.setCameras(daemon.photoCamera(mode));
        daemon.start();
        consumer = std::make_unique<Consumer>(daemon);
        ASSERT_TRUE(consumer->connected()) << "the daemon does not listen";
    }

    CameraDaemon daemon;
    std::unique_ptr<Consumer> consumer;
};

// The activity file as the daemon last wrote it, however long ago: its heartbeat's age is the
// machine's speed, not the daemon's word.
glimsora::VcamActivityReader fileAlone() {
    return glimsora::VcamActivityReader(glimsora::SettingsStore(), std::numeric_limits<double>::infinity());
}

// Where the tests leave the frames they looked at, to be opened by a person.
std::filesystem::path pictureFolder() {
    const auto folder = std::filesystem::path(GLIMSORA_TEST_OUTPUT) / "camera-frames";
    std::filesystem::create_directories(folder);
    return folder;
}

TEST_F(CameraDaemonFrames, RetouchTheFaceAndLeaveTheRestAtTheStreamsSizeAndRate) {
    startDaemon("1280x720@30");
    const auto formats = consumer->client().formats(consumer->streamID());
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].formatDescription.width, 1280);
    EXPECT_EQ(formats[0].formatDescription.height, 720);
    consumer->start();

    vcam::socket::FrameNotice notice;
    const auto frame = consumer->waitForFrame(120s, isCameraFrame, &notice);
    ASSERT_TRUE(frame) << "no camera frame came";
    savePNG(*frame, pictureFolder() / "retouched-1280x720.png");
    EXPECT_EQ(notice.width, 1280);
    EXPECT_EQ(notice.height, 720);
    EXPECT_EQ(notice.pixelFormat, video::kPixelFormat32BGRA);
    EXPECT_EQ(notice.duration, video::MediaTime::make(1, 30));

    const PhotoCanvas canvas(daemon.photo(), 1280, 720);
    const PhotoComparison comparison = compareWithPhoto(*frame, canvas);
    std::printf("mean difference from the photo: %.2f inside the face, %.2f outside the head\n",
                comparison.insideFace, comparison.outsideHead);
    EXPECT_LT(comparison.outsideHead, 3.0);
    EXPECT_GT(comparison.insideFace, comparison.outsideHead + 1.0);

    // At a slower rate, once the frames in flight are through, every frame is stamped with the
    // new duration.
    vcam::StreamProperties fifteen;
    fifteen.frameDuration = video::MediaTime::make(1, 15);
    consumer->client().setProperties(consumer->streamID(), fifteen);
    const auto slow = video::MediaTime::make(1, 15);
    std::uint64_t firstSlow = 0;
    ASSERT_TRUE(consumer->waitForNotice(60s, [&](const vcam::socket::FrameNotice& next) {
        firstSlow = next.sequence;
        return next.duration == slow;
    }));
    int fastAfterwards = 0;
    ASSERT_TRUE(consumer->waitForNotice(60s, [&](const vcam::socket::FrameNotice& next) {
        fastAfterwards += next.duration == slow ? 0 : 1;
        return next.sequence >= firstSlow + 5;
    }));
    EXPECT_EQ(fastAfterwards, 0);
    EXPECT_TRUE(daemon.running());
}

TEST_F(CameraDaemonFrames, MissingModelsShowTheNeedsAttentionCard) {
    daemon.hideModels();
    startDaemon("1280x720@30");
    consumer->start();
    const auto card = consumer->waitForFrame(60s, [](const Frame& frame) { return !isBlack(frame); });
    ASSERT_TRUE(card) << "the consumer got nothing";
    savePNG(*card, pictureFolder() / "needs-attention.png");
    EXPECT_TRUE(isStatusCard(*card, CaptureIssue::modelResources));
    // And it keeps coming.
    const Frame expected = statusCard(CaptureIssue::modelResources, card->width, card->height);
    for (int count = 0; count < 10; ++count) {
        const auto next = consumer->waitForFrame(30s, [](const Frame&) { return true; });
        ASSERT_TRUE(next) << "the cards stopped";
        EXPECT_LT(meanDifference(*next, expected), 0.5);
    }
    EXPECT_TRUE(daemon.running());
}

TEST_F(CameraDaemonFrames, AnUnpluggedCameraShowsTheNoCameraCardUntilItIsBack) {
    startDaemon("1280x720@30");
    consumer->start();
    ASSERT_TRUE(consumer->waitForFrame(120s, isCameraFrame)) << "no camera frame came";

    daemon.unplugCamera();
    const auto unplugged = Clock::now();
    const auto card = consumer->waitForFrame(60s, [](const Frame& frame) { return isAnyStatusCard(frame); });
    ASSERT_TRUE(card);
    const double cardAfter = secondsSince(unplugged);
    savePNG(*card, pictureFolder() / "no-camera.png");
    EXPECT_TRUE(isStatusCard(*card, CaptureIssue::noCamera));
    std::printf("first card %.2f s after the camera was unplugged\n", cardAfter);
    EXPECT_GE(cardAfter, 1.8); // cards start once the camera has been silent for 2 s

    daemon.plugCameraIn();
    const auto pluggedIn = Clock::now();
    ASSERT_TRUE(consumer->waitForFrame(120s, isCameraFrame)) << "the camera's frames did not come back";
    std::printf("camera frames back %.2f s after the camera returned\n", secondsSince(pluggedIn));
    EXPECT_TRUE(daemon.running());
}

TEST_F(CameraDaemonFrames, SettingsWrittenWhileStreamingChangeTheNextFrames) {
    startDaemon("1280x720@30");
    consumer->start();
    const auto retouched = consumer->waitForFrame(120s, isCameraFrame);
    ASSERT_TRUE(retouched);
    const PhotoCanvas canvas(daemon.photo(), 1280, 720);
    const double before = compareWithPhoto(*retouched, canvas).outsideHead;
    ASSERT_LT(before, 3.0);

    // A warm look tints the whole frame, so the background no longer matches the photo.
    glimsora::SettingsStore store;
    glimsora::VcamControlSettings settings;
    settings.filter.tone = glimsora::ToneId::warm;
    store.save(settings);
    // The reader looks every quarter second and a frame already in the engine still leaves with
    // the old look, so at the stream's 30 frames a second the look shows within half a second of
    // frames, whatever a frame costs this machine. A look read only when the stream starts again
    // never shows.
    constexpr int framesInHalfASecond = 15;
    int cameraFrames = 0;
    bool isWarm = false;
    const auto last = consumer->waitForFrame(300s, [&](const Frame& frame) {
        if (!isCameraFrame(frame)) return false;
        ++cameraFrames;
        isWarm = compareWithPhoto(frame, canvas).outsideHead > before + 2.0;
        return isWarm || cameraFrames > framesInHalfASecond;
    });
    ASSERT_TRUE(last) << "the camera's frames stopped";
    std::printf("%s in camera frame %d after the settings were written\n", isWarm ? "warm" : "not warm", cameraFrames);
    ASSERT_TRUE(isWarm) << "still the old look " << cameraFrames << " frames after the settings were written";
    savePNG(*last, pictureFolder() / "warm-look.png");
}

} // namespace

namespace {

TEST_F(CameraDaemonFrames, TheActivityFileShowsTheConsumerWhileItStreams) {
    startDaemon("1280x720@30");

    const auto consumerTool = foundation::spawnProcess(
        GLIMSORA_CAMERA_CONSUMER, {"--socket", daemon.socketPath().string(), "--frames", "1000000", "--timeout", "120"});
    ASSERT_TRUE(consumerTool);
    const auto started = Clock::now();
    const glimsora::VcamActivityReader reader = fileAlone();
    const auto listsConsumer = [&] {
        const glimsora::VcamActivity activity = reader.read();
        return activity.active && std::any_of(activity.clients.begin(), activity.clients.end(),
                                              [&](const glimsora::VcamClient& client) { return client.pid == *consumerTool; });
    };
    const bool listed = waitUntil(60s, listsConsumer);
    const double listedAfter = secondsSince(started);
    std::printf("activity listed the consumer %.2f s after it started\n", listedAfter);
    ASSERT_TRUE(listed);
    const auto activity = reader.read();
    EXPECT_GE(activity.clientCount, 1);
    ASSERT_FALSE(activity.clients.empty());
    // The executable's name, which /proc may cut to 15 characters.
    EXPECT_TRUE(activity.clients.front().signingID.value_or("").starts_with("glimsora-camera"));

    kill(*consumerTool, SIGKILL);
    foundation::waitForProcess(*consumerTool);
    const auto killed = Clock::now();
    // The daemon itself says that nobody streams: a file that only went stale would read as
    // inactive to the app too, but never to this reader.
    const bool inactive = waitUntil(60s, [&] { return !reader.read().active; });
    std::printf("activity inactive %.2f s after the consumer was killed\n", secondsSince(killed));
    EXPECT_TRUE(inactive) << "the file still says a consumer streams";
    EXPECT_TRUE(daemon.running());
}

} // namespace

namespace {

TEST_F(CameraDaemonFrames, ASizeChosenThroughTheStreamPropertiesTakesEffectOnTheNextFrames) {
    startDaemon("1920x1080,1280x720@30");
    const auto formats = consumer->client().formats(consumer->streamID());
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[1].formatDescription.width, 1280);
    consumer->start();
    const auto large = consumer->waitForFrame(120s, isCameraFrame);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width, 1920);
    EXPECT_EQ(large->height, 1080);

    vcam::StreamProperties smaller;
    smaller.activeFormatIndex = 1;
    consumer->client().setProperties(consumer->streamID(), smaller);
    const auto changed = Clock::now();
    // Frames sent before the change may still be on their way; from the first small one on,
    // every frame is small, and the camera's frames follow at the new size.
    ASSERT_TRUE(consumer->waitForFrame(60s, [](const Frame& frame) { return frame.width == 1280; }));
    std::printf("first 1280x720 frame %.2f s after the change\n", secondsSince(changed));
    int largeAfterwards = 0;
    const auto small = consumer->waitForFrame(120s, [&](const Frame& frame) {
        largeAfterwards += frame.width != 1280 || frame.height != 720 ? 1 : 0;
        return isCameraFrame(frame);
    });
    ASSERT_TRUE(small);
    EXPECT_EQ(largeAfterwards, 0);
    savePNG(*small, pictureFolder() / "after-size-change-1280x720.png");
    std::printf("camera frames at 1280x720 %.2f s after the change\n", secondsSince(changed));
}

} // namespace

namespace {

class CameraDaemonPeerFault : public CameraDaemonFrames {};

TEST_F(CameraDaemonPeerFault, FramesComeBackAtOnceWhenACameraReturnsAfterALongUnplug) {
    startDaemon("640x480@30");
    consumer->start();
    ASSERT_TRUE(consumer->waitForFrame(120s, isCameraFrame)) << "no camera frame came";

    // Away long enough for the retries of a missing camera to be 16 s apart: the next one comes
    // some 23 s after the unplug.
    daemon.unplugCamera();
    const auto unplugged = Clock::now();
    const auto streamStatus = [] { return fileAlone().read().streamStatus.value_or(""); };
    ASSERT_TRUE(consumer->waitForFrame(60s, [](const Frame& frame) { return isAnyStatusCard(frame); }));
    ASSERT_TRUE(waitUntil(60s, [&] { return streamStatus() == "no-camera"; })) << streamStatus();
    consumer->waitForFrame(30s, [&](const Frame&) { return secondsSince(unplugged) >= 12; });

    daemon.plugCameraIn();
    const auto pluggedIn = Clock::now();
    // The stream is live again once the camera's first frame reaches the engine, before the
    // engine spends on it whatever this machine makes a frame cost.
    ASSERT_TRUE(waitUntil(120s, [&] { return streamStatus() == "live"; })) << streamStatus();
    const double liveAfter = secondsSince(pluggedIn);
    ASSERT_TRUE(consumer->waitForFrame(120s, isCameraFrame)) << "the camera's frames did not come back";
    std::printf("stream live %.2f s and camera frames back %.2f s after a 12 s unplug\n", liveAfter,
                secondsSince(pluggedIn));
    EXPECT_LT(liveAfter, 8.0) << "the camera was only tried at the next of the growing retries";
}

TEST_F(CameraDaemonPeerFault, RetouchingGoesOnWhenTheCompiledModelsVanishBetweenStreams) {
    const fs::path temporary = daemon.folder() / "tmp";
    fs::create_directories(temporary);
    const foundation::testing::ScopedEnvironment variable("TMPDIR", temporary.c_str());
    startDaemon("640x480@30");
    const PhotoCanvas canvas(daemon.photo(), 640, 480);
    const auto isRetouched = [&](const Frame& frame) {
        if (!isCameraFrame(frame)) return false;
        const PhotoComparison comparison = compareWithPhoto(frame, canvas);
        return comparison.insideFace > comparison.outsideHead + 1.0;
    };
    consumer->start();
    ASSERT_TRUE(consumer->waitForFrame(120s, isRetouched)) << "no retouched frame came";
    consumer->client().stopStream(consumer->streamID());

    // A cleaner of the temporary folder takes the compiled models while nobody streams.
    for (const auto& entry : fs::directory_iterator(temporary)) {
        fs::remove_all(entry.path());
    }
    for (int start = 1; start <= 2; ++start) {
        consumer->start();
        int frames = 0;
        int retouched = 0;
        consumer->waitForFrame(120s, [&](const Frame& frame) {
            retouched += isRetouched(frame) ? 1 : 0;
            return ++frames == 150;
        });
        std::printf("start %d after the models vanished: %d of %d frames retouched\n", start, retouched, frames);
        EXPECT_GT(retouched, 0) << "start " << start;
        consumer->client().stopStream(consumer->streamID());
    }
}

} // namespace
