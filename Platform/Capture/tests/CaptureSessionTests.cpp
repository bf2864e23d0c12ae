#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/CaptureSession.hpp"
#include "Platform/Capture/SyntheticCameras.hpp"
#include "Platform/Capture/tests/FrameRecorder.hpp"
#include "Platform/Foundation/HostClock.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <algorithm>
#include <thread>

using namespace capture;
using namespace std::chrono_literals;
using Kind = SyntheticCameraEntry::Kind;
using capture::testing::Capture;
using capture::testing::FrameRecorder;
using capture::testing::ReceivedFrame;

namespace {

CaptureDeviceRef patternCamera(int width, int height, int fps) {
    return makeSyntheticCamera({Kind::pattern, width, height, fps, {}, {}}, 0);
}

void chooseRate(CaptureDevice& camera, int fps) {
    camera.lockForConfiguration();
    camera.setActiveFormat(camera.formats().front());
    camera.setActiveVideoMinFrameDuration(video::MediaTime::make(1, fps));
    camera.setActiveVideoMaxFrameDuration(video::MediaTime::make(1, fps));
    camera.unlockForConfiguration();
}

// A camera that records what a session asks it to stream and sends nothing.
class RecordingBackend final : public DeviceBackend {
public:
    struct Request {
        DeviceFormat format;
        video::MediaTime frameDuration;
    };

    class Connection final : public DeviceConnection {
    public:
        explicit Connection(std::vector<Request>& requests) : requests_(requests) {}
        void startStreaming(const DeviceFormat& format, video::MediaTime frameDuration) override {
            requests_.push_back({format, frameDuration});
        }
        std::optional<RawFrame> nextFrame(std::stop_token stop) override {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            wake.wait(lock, stop, [] { return false; });
            return std::nullopt;
        }
        void stopStreaming() override {}

    private:
        std::vector<Request>& requests_;
    };

    void checkAvailable() const override {}
    std::unique_ptr<DeviceConnection> connect() const override { return std::make_unique<Connection>(requests); }

    mutable std::vector<Request> requests;
};

DeviceFormat formatOf(int width, int height, int fastest) {
    return {width, height, kMediaSubTypeYUYV,
            {frameRateRange(video::MediaTime::make(1, fastest), video::MediaTime::make(1, 1))}};
}

double averageInterval(const std::vector<ReceivedFrame>& frames) {
    return (frames.back().timestampSeconds - frames.front().timestampSeconds) / static_cast<double>(frames.size() - 1);
}

} // namespace

TEST(CaptureSession, DeliversBGRAFramesOfTheAskedSizeAtTheAskedRate) {
    auto camera = patternCamera(320, 240, 60);
    chooseRate(*camera, 20);
    Capture capture(camera);
    ASSERT_NE(capture.output->connection(), nullptr);
    capture.session.startRunning();
    EXPECT_TRUE(capture.session.isRunning());
    ASSERT_TRUE(capture.recorder->waitForFrames(8));
    capture.session.stopRunning();

    const auto frames = capture.recorder->frames();
    for (const ReceivedFrame& frame : frames) {
        EXPECT_EQ(frame.width, 320);
        EXPECT_EQ(frame.height, 240);
        EXPECT_EQ(frame.pixelFormat, video::kPixelFormat32BGRA);
    }
    // At the asked 20 a second, not the camera's fastest 60: a frame the synthetic camera makes
    // late on a loaded machine is followed by one made early, so the average may dip a little
    // below 50 ms, never towards 17. Nowhere near the slowest rate either (1 a second).
    EXPECT_GE(averageInterval(frames), 0.04);
    EXPECT_LT(averageInterval(frames), 0.25);
    // Time stamps are host-clock times of capture, just before delivery.
    const auto& last = frames.back();
    EXPECT_LE(last.timestampSeconds, last.receivedNanoseconds / 1e9);
    EXPECT_GT(last.timestampSeconds, last.receivedNanoseconds / 1e9 - 1.0);
}

TEST(CaptureSession, ScalesToTheOutputSize) {
    Capture capture(patternCamera(320, 240, 30));
    capture.output->setVideoSettings({video::kPixelFormat32BGRA, 160, 90});
    capture.session.startRunning();
    ASSERT_TRUE(capture.recorder->waitForFrames(2));
    capture.session.stopRunning();
    EXPECT_EQ(capture.recorder->frames().back().width, 160);
    EXPECT_EQ(capture.recorder->frames().back().height, 90);
    EXPECT_THROW(capture.output->setVideoSettings({video::kPixelFormat422YpCbCr8_yuvs, 0, 0}), std::invalid_argument);
}

TEST(CaptureSession, ASlowConsumerGetsTheNewestFrameUnlessLateFramesAreKept) {
    // 30 frames a second for a consumer that needs 120 ms a frame.
    const auto ages = [](bool discardLateFrames) {
        Capture capture(patternCamera(160, 120, 30), 120ms, discardLateFrames);
        capture.session.startRunning();
        EXPECT_TRUE(capture.recorder->waitForFrames(8));
        capture.session.stopRunning();
        std::vector<double> result;
        for (const ReceivedFrame& frame : capture.recorder->frames()) {
            result.push_back(frame.receivedNanoseconds / 1e9 - frame.timestampSeconds);
        }
        return result;
    };

    const auto newest = ages(true);
    // Each frame is about one frame interval old when the consumer takes it (with room for a
    // loaded machine), never one that waited behind others.
    for (std::size_t i = 1; i < newest.size(); ++i) {
        EXPECT_LT(newest[i], 0.25) << "frame " << i;
    }
    // Kept frames queue up behind the slow consumer (four of them, 120 ms each) and grow older.
    const auto kept = ages(false);
    EXPECT_GT(kept.back(), 0.35);
}

TEST(CaptureSession, StopsAndStartsAgainWithoutReconfiguration) {
    Capture capture(patternCamera(160, 120, 30));
    capture.session.startRunning();
    ASSERT_TRUE(capture.recorder->waitForFrames(2));
    capture.session.stopRunning();
    EXPECT_FALSE(capture.session.isRunning());
    // The capture thread has stopped, but a frame it handed over may still wait for the delegate.
    // Two turns of the queue see it through: a delivery running now queues that frame's delivery
    // behind the first turn.
    capture.queue->sync([] {});
    capture.queue->sync([] {});
    const std::size_t stoppedAt = capture.recorder->frames().size();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(capture.recorder->frames().size(), stoppedAt);

    capture.session.startRunning();
    EXPECT_TRUE(capture.recorder->waitForFrames(stoppedAt + 2));
}

TEST(CaptureSession, ACommittedChangeOfCameraTakesEffectWhileRunning) {
    Capture capture(patternCamera(320, 240, 30));
    capture.session.startRunning();
    ASSERT_TRUE(capture.recorder->waitForFrames(1));

    capture.session.beginConfiguration();
    capture.session.removeInput(capture.session.inputs().front());
    EXPECT_EQ(capture.output->connection(), nullptr);
    capture.session.addInput(CaptureDeviceInput::create(patternCamera(160, 120, 30)));
    EXPECT_FALSE(capture.session.canAddInput(CaptureDeviceInput::create(patternCamera(64, 64, 30))));
    capture.session.commitConfiguration();

    const std::size_t before = capture.recorder->frames().size();
    ASSERT_TRUE(capture.recorder->waitForFrames(before + 3));
    capture.session.stopRunning();
    EXPECT_EQ(capture.recorder->frames().back().width, 160);
    EXPECT_TRUE(capture.session.isRunning() == false);
}

TEST(CaptureSession, MirroringIsSetByHandOnly) {
    Capture capture(patternCamera(160, 120, 30));
    auto connection = capture.output->connection();
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->automaticallyAdjustsVideoMirroring());
    EXPECT_FALSE(connection->isVideoMirrored());
    EXPECT_THROW(connection->setVideoMirrored(true), std::logic_error);
    connection->setAutomaticallyAdjustsVideoMirroring(false);
    connection->setVideoMirrored(true);
    EXPECT_TRUE(connection->isVideoMirrored());
}

TEST(CaptureSession, APhotoCameraSendsThePhotoDrifting) {
    const auto camera = makeSyntheticCamera({Kind::photo, 320, 240, 30, graphics::graceHopperPhotoPath, {}}, 0);
    Capture capture(camera);
    capture.recorder->keepBuffers();
    capture.session.startRunning();
    ASSERT_TRUE(capture.recorder->waitForFrames(12));
    capture.session.stopRunning();

    const auto frames = capture.recorder->frames();
    EXPECT_EQ(frames.front().width, 320);
    EXPECT_EQ(frames.front().height, 240);
    const auto bytes = [](video::PixelBuffer& buffer) {
        video::PixelBufferLock lock(buffer, video::LockFlags::readOnly);
        const auto* data = lock.data<std::uint8_t>();
        return std::vector<std::uint8_t>(data, data + buffer.bytesPerRow() * static_cast<std::size_t>(buffer.height()));
    };
    const auto first = bytes(*frames.front().buffer);
    const auto later = bytes(*frames[11].buffer);
    EXPECT_NE(first, later);
    // Not a blank frame: the photo has dark and light parts.
    const auto [darkest, lightest] = std::minmax_element(first.begin(), first.end());
    EXPECT_LT(*darkest, 40);
    EXPECT_GT(*lightest, 200);
}

TEST(CaptureSession, AMissingPhotoCannotBeOpened) {
    const auto camera = makeSyntheticCamera({Kind::photo, 320, 240, 30, "/nonexistent/face.jpg", {}}, 0);
    try {
        CaptureDeviceInput::create(camera);
        FAIL() << "opened a camera without its photo";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.code(), CaptureError::Code::deviceNotFound);
    }
}

TEST(CaptureSession, StreamsEachSizeASyntheticCameraLists) {
    for (const Kind kind : {Kind::pattern, Kind::photo}) {
        const auto camera = makeSyntheticCamera(
            {kind, 320, 240, 30, kind == Kind::photo ? graphics::graceHopperPhotoPath : "", {{160, 120}}}, 0);
        camera->lockForConfiguration();
        camera->setActiveFormat(camera->formats().back());
        camera->unlockForConfiguration();
        Capture capture(camera);
        capture.session.startRunning();
        ASSERT_TRUE(capture.recorder->waitForFrames(2));
        const auto frame = capture.recorder->frames().back();
        EXPECT_EQ(frame.width, 160);
        EXPECT_EQ(frame.height, 120);
    }
}

TEST(CaptureSession, RemovingAPhotoUnplugsItsCameraAndPuttingItBackPlugsItIn) {
    char pattern[] = "/tmp/glimsora-unplug-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    const auto photo = folder / "face.jpg";
    std::filesystem::copy_file(graphics::graceHopperPhotoPath, photo);
    const std::string value = "pattern:320x240@30;photo:320x240@30:" + photo.string();
    setenv(syntheticCamerasVariable, value.c_str(), 1);
    const auto listed = [] {
        std::vector<std::string> identifiers;
        for (const auto& device : syntheticCameraDevices()) {
            identifiers.push_back(device->uniqueID());
        }
        return identifiers;
    };
    ASSERT_EQ(listed(), (std::vector<std::string>{"synthetic-0-pattern", "synthetic-1-photo"}));

    Capture capture(syntheticCameraDevices().back());
    capture.session.startRunning();
    ASSERT_TRUE(capture.recorder->waitForFrames(3));
    std::filesystem::rename(photo, folder / "away.jpg");
    EXPECT_EQ(listed(), std::vector<std::string>{"synthetic-0-pattern"});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (capture.session.isRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(capture.session.isRunning()); // like a webcam pulled out while streaming

    std::filesystem::rename(folder / "away.jpg", photo);
    EXPECT_EQ(listed().back(), "synthetic-1-photo");
    unsetenv(syntheticCamerasVariable);
    std::filesystem::remove_all(folder);
}

// What a session reports when its stream ends, collected from the streaming thread.
class RuntimeErrors {
public:
    explicit RuntimeErrors(CaptureSession& session) {
        session.setRuntimeErrorHandler([this](const CaptureError& error) {
            std::lock_guard lock(mutex_);
            codes_.push_back(error.code());
            changed_.notify_all();
        });
    }
    std::vector<CaptureError::Code> waitForOne() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [this] { return !codes_.empty(); });
        return codes_;
    }
    std::vector<CaptureError::Code> soFar() {
        std::lock_guard lock(mutex_);
        return codes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CaptureError::Code> codes_;
};

TEST(CaptureSessionFailure, ACameraUnpluggedWhileStreamingIsReportedAsGone) {
    char pattern[] = "/tmp/glimsora-unplug-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    const auto photo = folder / "face.jpg";
    std::filesystem::copy_file(graphics::graceHopperPhotoPath, photo);
    Capture capture(makeSyntheticCamera({Kind::photo, 320, 240, 30, photo, {}}, 0));
    RuntimeErrors errors(capture.session);
    capture.session.startRunning();
    ASSERT_TRUE(capture.recorder->waitForFrames(3));

    std::filesystem::remove(photo);
    EXPECT_EQ(errors.waitForOne(), std::vector{CaptureError::Code::deviceNotFound});
    EXPECT_FALSE(capture.session.isRunning());
    capture.session.stopRunning();
    EXPECT_EQ(errors.soFar().size(), 1u);
    std::filesystem::remove_all(folder);
}

TEST(CaptureSessionFailure, AStopOnPurposeReportsNothing) {
    Capture capture(patternCamera(320, 240, 30));
    RuntimeErrors errors(capture.session);
    capture.session.startRunning();
    ASSERT_TRUE(capture.recorder->waitForFrames(3));
    capture.session.stopRunning();
    capture.session.startRunning();
    ASSERT_TRUE(capture.recorder->waitForFrames(6));
    capture.session.stopRunning();
    EXPECT_TRUE(errors.soFar().empty());
}

TEST(CaptureSession, StreamsTheChosenFormatElseThePresetsElseTheFirst) {
    const std::vector<DeviceFormat> formats{formatOf(640, 480, 30), formatOf(1920, 1080, 15), formatOf(1280, 720, 60)};
    const auto streamed = [&](std::optional<SessionPreset> preset, std::optional<std::size_t> chosen,
                              std::vector<DeviceFormat> offered) {
        auto backend = std::make_shared<RecordingBackend>();
        auto camera = std::make_shared<CaptureDevice>(
            CaptureDevice::Description{"rec", "Recorder", DevicePosition::unspecified, DeviceType::external, offered},
            backend);
        if (chosen) {
            camera->lockForConfiguration();
            camera->setActiveFormat(offered[*chosen]);
            camera->setActiveVideoMinFrameDuration(video::MediaTime::make(1, 10));
            camera->unlockForConfiguration();
        }
        CaptureSession session;
        session.addInput(CaptureDeviceInput::create(camera));
        session.addOutput(CaptureVideoDataOutput::create());
        if (preset) {
            EXPECT_TRUE(session.canSetSessionPreset(*preset));
            session.setSessionPreset(*preset);
        }
        session.startRunning();
        session.stopRunning();
        EXPECT_EQ(backend->requests.size(), 1u);
        return backend->requests.front();
    };

    const auto byPreset = streamed(SessionPreset::hd1280x720, std::nullopt, formats);
    EXPECT_EQ(byPreset.format, formats[2]);
    EXPECT_EQ(byPreset.frameDuration, video::MediaTime::make(1, 60));
    EXPECT_EQ(streamed(std::nullopt, std::nullopt, formats).format, formats[1]); // high: the largest

    const auto chosen = streamed(SessionPreset::hd1280x720, 0, formats);
    EXPECT_EQ(chosen.format, formats[0]);
    EXPECT_EQ(chosen.frameDuration, video::MediaTime::make(1, 10));

    // A preset set before the camera was added, on a camera without its size.
    auto backend = std::make_shared<RecordingBackend>();
    auto small = std::make_shared<CaptureDevice>(
        CaptureDevice::Description{"rec", "Recorder", DevicePosition::unspecified, DeviceType::external,
                                   {formatOf(640, 480, 30)}},
        backend);
    CaptureSession session;
    session.setSessionPreset(SessionPreset::hd1920x1080);
    session.addInput(CaptureDeviceInput::create(small));
    EXPECT_FALSE(session.canSetSessionPreset(SessionPreset::hd1920x1080));
    session.addOutput(CaptureVideoDataOutput::create());
    session.startRunning();
    EXPECT_EQ(backend->requests.at(0).format.width, 640);
}
