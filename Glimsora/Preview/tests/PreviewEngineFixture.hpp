/*
 * Shared fixture for the preview engine tests. PreviewEngineTest builds the engine lazily from
 * dependencies_, which a test may change first, and records every status and frame signal while
 * checking that each arrives on the application's main thread. Each camera the engine opens is
 * wrapped in a StoppableCamera, so tests can read its delivery times or silence it.
 * RecordingTelemetry collects what the engine reports. ScriptedCamera fails a camera on cue, Gate
 * holds a background task at a chosen point, and PublishedColours samples the red channel of every
 * published frame. Cameras are synthetic and are chosen through an environment variable that SetUp
 * sets and TearDown clears.
 */
#pragma once

#include "Glimsora/Preview/PreviewEngine.hpp"
#include "Glimsora/Preview/PreviewModelLocations.hpp"
#include "Glimsora/Preview/tests/PreviewTestSupport.hpp"
#include "Platform/Capture/SyntheticCameras.hpp"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace preview_test {

using namespace glimsora;
using namespace std::chrono_literals;

// What the engine reported to its telemetry.
class RecordingTelemetry final : public PreviewTelemetryRecording {
public:
    // One processed frame as the engine reported it, together with the thread the report arrived
    // on.
    struct Frame {
        FilterSettings filter;
        std::optional<std::string> cameraID;
        PreviewTelemetryOutput kind;
        std::optional<float> perspectiveStrength;
        std::thread::id thread; // where the engine reported it
    };

    // These counters are atomic, while the two vectors below are guarded by mutex.
    void startSession() override { ++sessionsStarted; }
    void endSession() override { ++sessionsEnded; }
    void recordProcessedFrame(const FilterSettings& filter, const std::optional<std::string>& cameraID,
                              PreviewTelemetryOutput kind, std::optional<float> perspectiveStrength) override {
        std::lock_guard lock(mutex);
        frames.push_back({filter, cameraID, kind, perspectiveStrength, std::this_thread::get_id()});
    }
    // A preview-off report carries no output kind; retouched is filled in only to complete the
    // Frame and carries no meaning here.
    void recordPreviewOff(const FilterSettings& filter, const std::optional<std::string>& cameraID,
                          std::optional<float> perspectiveStrength) override {
        std::lock_guard lock(mutex);
        previewOffs.push_back(
            {filter, cameraID, PreviewTelemetryOutput::retouched, perspectiveStrength, std::this_thread::get_id()});
    }
    // Returns a copy taken under the lock, so the caller can go through it while the engine keeps
    // appending.
    std::vector<Frame> framesSoFar() {
        std::lock_guard lock(mutex);
        return frames;
    }

    std::atomic<int> sessionsStarted = 0;
    std::atomic<int> sessionsEnded = 0;
    std::mutex mutex;
    std::vector<Frame> frames;
    std::vector<Frame> previewOffs;
};

// A camera that the test stops behind the engine's back, as a camera taken by another program.
// Its frames reach the engine through it, so that the test knows when the last one came.
class StoppableCamera final : public PreviewCamera {
public:
    // Relay sits between the real capture camera and the engine, so each delivery is timed before
    // it is passed on. The engine's delegate is held weakly, so deliveries that arrive after the
    // engine is gone are dropped.
    StoppableCamera(const std::string& cameraID, std::weak_ptr<pallavorn::CameraCaptureDelegate> engine)
        : relay_(std::make_shared<Relay>(std::move(engine))), camera_(makeCapturePreviewCamera(cameraID, relay_)) {}
    void start() override {
        startedAt_ = std::chrono::steady_clock::now();
        camera_->start();
    }
    void stop() override { camera_->stop(); }
    // Does the same as stop but is called by the test, not the engine, so the engine sees its
    // camera go silent without having asked for it.
    void stopDelivering() { camera_->stop(); }
    std::chrono::steady_clock::time_point lastDeliveryAt() const { return relay_->lastDeliveryAt; }
    // How long the camera took from its start to its first frame; none before that frame.
    std::optional<std::chrono::steady_clock::duration> firstDeliveryAfter() const {
        const auto first = relay_->firstDeliveryAt.load();
        // A default time_point means no frame has arrived yet.
        if (first == std::chrono::steady_clock::time_point{}) return std::nullopt;
        return first - startedAt_.load();
    }

private:
    struct Relay final : pallavorn::CameraCaptureDelegate {
        explicit Relay(std::weak_ptr<pallavorn::CameraCaptureDelegate> engine) : engine(std::move(engine)) {}
        void cameraCapture(pallavorn::CameraCapture& capture, const video::PixelBufferRef& frame,
                           video::MediaTime timestamp) override {
            lastDeliveryAt = std::chrono::steady_clock::now();
            auto none = std::chrono::steady_clock::time_point{};
            // Sets the first-delivery time only while it still holds the default, so later frames
            // leave it unchanged; compare_exchange keeps this correct even if frames arrive on
            // more than one thread.
            firstDeliveryAt.compare_exchange_strong(none, lastDeliveryAt.load());
            if (auto target = engine.lock()) {
                target->cameraCapture(capture, frame, timestamp);
            }
        }
        void cameraCapture(pallavorn::CameraCapture& capture, std::exception_ptr failure) override {
            if (auto target = engine.lock()) {
                target->cameraCapture(capture, failure);
            }
        }
        void cameraCapture(pallavorn::CameraCapture& capture,
                           const pallavorn::CameraSourceDiagnostics& diagnostics) override {
            if (auto target = engine.lock()) {
                target->cameraCapture(capture, diagnostics);
            }
        }

        std::weak_ptr<pallavorn::CameraCaptureDelegate> engine;
        std::atomic<std::chrono::steady_clock::time_point> lastDeliveryAt{};
        std::atomic<std::chrono::steady_clock::time_point> firstDeliveryAt{};
    };

    // Atomic like the relay's times, because start and firstDeliveryAfter may run on different
    // threads.
    std::atomic<std::chrono::steady_clock::time_point> startedAt_{};
    std::shared_ptr<Relay> relay_;
    std::shared_ptr<PreviewCamera> camera_;
};

// A camera that never delivers, or fails as soon as it starts.
class ScriptedCamera final : public PreviewCamera {
public:
    // With a null failure the camera never delivers anything. With a failure set, start reports it
    // at once, synchronously, through a throwaway capture object.
    ScriptedCamera(std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate, std::exception_ptr failure)
        : delegate_(std::move(delegate)), failure_(std::move(failure)) {}
    void start() override {
        if (auto delegate = delegate_.lock(); delegate && failure_) {
            auto capture = pallavorn::CameraCapture::create(std::nullopt, 1280, 720, 30, true);
            delegate->cameraCapture(*capture, failure_);
        }
    }
    void stop() override {}

private:
    std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate_;
    std::exception_ptr failure_;
};

// One closed door that a thread waits at until the test opens it.
class Gate {
public:
    // Records the arrival before blocking, so a test that waited for arrived() knows the thread is
    // held. If open was called first, the predicate lets wait return immediately.
    void wait() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

// The colour of the camera image of every frame the engine published.
class PublishedColours {
public:
    // Samples pixel (640, 360), the centre of a 1280x720 frame; index 2 is the red channel in BGRA
    // order.
    explicit PublishedColours(PreviewEngine& engine) {
        QObject::connect(&engine, &PreviewEngine::frameChanged, [this, &engine] {
            if (engine.frame()) colours_.push_back(engine.frame()->raw.pixel(640, 360)[2]);
        });
    }
    const std::vector<int>& reds() const { return colours_; }

private:
    std::vector<int> colours_;
};

// The first synthetic camera, which useCamera sets up as a photo camera.
inline constexpr const char* photoCamera = "synthetic-0-photo";

class PreviewEngineTest : public ::testing::Test {
protected:
    // The default makeCamera records each camera ID the engine opens and keeps every camera, so a
    // test can reach the newest through cameras_.back(). A test replaces parts of dependencies_
    // before its first engine() call, because engine() builds the engine from them on first use.
    void SetUp() override {
        ensureApplication();
        useCamera(1280, 720, 30);
        dependencies_ = PreviewEngineDependencies::standard();
        dependencies_.telemetry = telemetry_;
        dependencies_.makeCamera = [this](const std::string& cameraID,
                                          std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate) {
            std::lock_guard lock(camerasMutex_);
            openedCameraIDs_.push_back(cameraID);
            auto camera = std::make_shared<StoppableCamera>(cameraID, std::move(delegate));
            cameras_.push_back(camera);
            return camera;
        };
    }
    void TearDown() override {
        engine_.reset();
        unsetenv(capture::syntheticCamerasVariable);
    }

    // Builds an entry of the form photo:WxH@FPS:path and replaces any earlier camera list; for
    // example, 1280, 720, 30 gives photo:1280x720@30: followed by the photo path.
    static void useCamera(int width, int height, int fps) {
        const std::string entry = "photo:" + std::to_string(width) + "x" + std::to_string(height) + "@" +
                                  std::to_string(fps) + ":" + graphics::graceHopperPhotoPath.string();
        setenv(capture::syntheticCamerasVariable, entry.c_str(), 1);
    }

    // Makes the engine and records every status it publishes, checking the thread.
    PreviewEngine& engine() {
        // The engine is built only on the first call, so dependencies set before that call take
        // effect.
        if (!engine_) {
            engine_ = std::make_unique<PreviewEngine>(dependencies_);
            QObject::connect(engine_.get(), &PreviewEngine::statusChanged, [this] {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                statuses_.push_back(engine_->status());
            });
            QObject::connect(engine_.get(), &PreviewEngine::frameChanged, [this] {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                frames_.push_back(engine_->frame().has_value());
            });
        }
        return *engine_;
    }
    // Polls through waitFor, up to 60 s by default. The state must hold at one of the checks, so a
    // state that passes quickly shows up only in statuses_.
    bool waitForState(PreviewStatusState state, std::chrono::milliseconds timeout = 60s) {
        return waitFor([&] { return engine().status().state == state; }, timeout);
    }
    std::vector<PreviewStatusState> states() const {
        std::vector<PreviewStatusState> result;
        for (const auto& status : statuses_) {
            result.push_back(status.state);
        }
        return result;
    }
    std::vector<std::string> openedCameraIDs() {
        std::lock_guard lock(camerasMutex_);
        return openedCameraIDs_;
    }

    // Handed to the engine through dependencies_, so the test reads what the engine reports.
    std::shared_ptr<RecordingTelemetry> telemetry_ = std::make_shared<RecordingTelemetry>();
    PreviewEngineDependencies dependencies_;
    std::unique_ptr<PreviewEngine> engine_;
    std::vector<PreviewStatus> statuses_;
    std::vector<bool> frames_;
    // Guards the IDs and cameras appended by the makeCamera set in SetUp.
    std::mutex camerasMutex_;
    std::vector<std::string> openedCameraIDs_;
    std::vector<std::shared_ptr<StoppableCamera>> cameras_;
};

} // namespace preview_test
