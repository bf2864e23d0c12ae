// A frame on its way through the preview while its camera is let go: a camera swap as the frame is
// taken, and a stop or new start as the processed frame is published. The swap or stop is brought
// in at every point in turn where the frame's path lets go of one of the engine's locks, so that a
// decision the engine takes in two locked steps meets it in between.
#include "Glimsora/Preview/tests/HandCamera.hpp"
#include "Glimsora/Preview/tests/LockStepIntervention.hpp"
#include "Glimsora/Preview/tests/PreviewEngineFixture.hpp"

#include <gmock/gmock.h>

using namespace glimsora;
using namespace preview_test;
using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Not;

namespace {

std::string describe(PreviewStatusState state) {
    switch (state) {
    case PreviewStatusState::idle: return "idle";
    case PreviewStatusState::starting: return "starting";
    case PreviewStatusState::running: return "running";
    case PreviewStatusState::stalled: return "stalled";
    case PreviewStatusState::error: return "error";
    }
    return "?";
}

// The frames are of one colour each: red from the first camera, blue from the next.
std::string describe(const std::optional<PreviewFrame>& frame) {
    if (!frame) {
        return "no frame";
    }
    return frame->raw.pixel(640, 360)[2] > 127 ? "red frame" : "blue frame";
}

// One engine on hand-driven cameras with the intervention as its lock observer, and what it
// published, in order: its statuses ("starting") and frames ("red frame", "no frame").
class RaceScene {
public:
    explicit RaceScene(PreviewEngineDependencies dependencies) {
        dependencies.makeCamera = cameras_.factory();
        dependencies.connectedCameraIDs = [this] {
            std::lock_guard lock(connectedMutex_);
            return connected_;
        };
        dependencies.telemetry = telemetry;
        engine = PreviewEngine::makeForTesting(std::move(dependencies), intervention);
        QObject::connect(engine.get(), &PreviewEngine::statusChanged,
                         [this] { published.push_back(describe(engine->status().state)); });
        QObject::connect(engine.get(), &PreviewEngine::frameChanged,
                         [this] { published.push_back(describe(engine->frame())); });
    }
    // The step must not outlive the engine it drives, nor the engine the cameras it asks about.
    ~RaceScene() {
        intervention->finish();
        engine.reset();
    }

    // The `index`th camera the engine opened, once it is opened.
    std::shared_ptr<HandCamera> camera(std::size_t index) {
        waitFor([&] { return cameras_.at(index) != nullptr; });
        return cameras_.at(index);
    }
    void connect(const std::string& cameraID) {
        std::lock_guard lock(connectedMutex_);
        connected_.push_back(cameraID);
    }
    bool runsShowing(const std::string& frame) {
        return waitFor([&] {
            return engine->status().state == PreviewStatusState::running && describe(engine->frame()) == frame;
        });
    }
    // What was published from the end of the first run (a stop's "idle", or a new start's
    // "starting") up to the next camera's first frame.
    std::vector<std::string> publishedAfterTheFirstRunEnded(const std::string& nextFrame) const {
        const auto firstStart = std::find(published.begin(), published.end(), "starting");
        if (firstStart == published.end()) {
            return {};
        }
        const auto end = std::find_if(firstStart + 1, published.end(), [](const std::string& entry) {
            return entry == "idle" || entry == "starting";
        });
        return {end, std::find(end, published.end(), nextFrame)};
    }

    const std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    const std::shared_ptr<LockStepIntervention> intervention = std::make_shared<LockStepIntervention>();
    std::unique_ptr<PreviewEngine> engine;
    std::vector<std::string> published;

private:
    HandCameras cameras_;
    std::mutex connectedMutex_;
    std::vector<std::string> connected_;
};

const auto redFrame = [] { return solidFrame(0, 0, 255); };
const auto blueFrame = [] { return solidFrame(255, 0, 0); };

// Where the frame is when the first run ends.
enum class Stage {
    taken,     // the camera has just delivered it, on the camera's thread
    published, // it was processed and is on its way to be shown, on the processing thread
};

struct RunEndCase {
    const char* name;
    Stage stage;
    bool showsStandIn; // the first camera is another one, shown while the chosen one is missing
    // Ends the first run, from a thread of its own.
    std::function<void(RaceScene&, HandCamera& first)> end;
};

void PrintTo(const RunEndCase& test, std::ostream* out) {
    *out << test.name;
}

void restart(RaceScene& scene, HandCamera& /*first*/) {
    scene.engine->start(photoCamera, FilterSettings());
}
void stopThenStart(RaceScene& scene, HandCamera& first) {
    scene.engine->stop("Preview stopped");
    restart(scene, first);
}
// The watchdog lets the stand-in go once the chosen camera is connected.
void chosenCameraBack(RaceScene& scene, HandCamera& first) {
    scene.connect(photoCamera);
    first.waitUntilStopped();
}

class RunEndsWhileAFrameIsOnItsWay : public PreviewEngineTest, public ::testing::WithParamInterface<RunEndCase> {
protected:
    // Plays the first run with one red frame left alone, which tells the frame's path, and a second
    // whose path meets the run's end at its `point`th lock release; the next camera then shows a
    // blue one. Returns how often the path of the frame left alone let go of a lock.
    int endTheRunAt(int point) {
        RaceScene scene(dependencies_);
        scene.engine->start(photoCamera, FilterSettings());
        const auto first = scene.camera(0);
        if (!first) {
            ADD_FAILURE() << "no camera was opened: " << scene.engine->status().message;
            return 0;
        }
        if (GetParam().showsStandIn) {
            first->identify("synthetic-1-pattern", "Synthetic pattern camera 2");
        }

        auto before = scene.intervention->releases();
        first->deliver(redFrame());
        const auto processed = [&] { return scene.telemetry->framesSoFar().size(); };
        if (!waitFor([&] { return processed() == 1; })) {
            ADD_FAILURE() << "the first frame was not processed: " << scene.engine->status().message;
            return 0;
        }
        const std::thread::id pathThread = GetParam().stage == Stage::taken
                                               ? std::this_thread::get_id()
                                               : scene.telemetry->framesSoFar().front().thread;
        const int pathReleases = scene.intervention->releases()[pathThread] - before[pathThread];
        if (point > pathReleases) {
            return pathReleases;
        }

        scene.intervention->arm(pathThread, point, [&] { GetParam().end(scene, *first); });
        first->deliver(redFrame());
        EXPECT_TRUE(waitFor([&] { return scene.intervention->stepped(); })) << "the second frame took another path";
        scene.intervention->finish();
        const auto next = scene.camera(1);
        if (!next) {
            ADD_FAILURE() << "the next camera was not opened: " << scene.engine->status().message;
            return pathReleases;
        }
        next->deliver(blueFrame());
        EXPECT_TRUE(scene.runsShowing("blue frame"))
            << "the next camera's frames are not shown: " << scene.engine->status().message;
        EXPECT_THAT(scene.publishedAfterTheFirstRunEnded("blue frame"), Not(Contains(AnyOf("red frame", "running"))))
            << "the ended run's frame or its running state was published after its end, in "
            << ::testing::PrintToString(scene.published);
        return pathReleases;
    }
};

TEST_P(RunEndsWhileAFrameIsOnItsWay, TheNextCameraRunsAndNothingOfTheEndedRunShows) {
    int pathReleases = 1;
    for (int point = 1; point <= pathReleases && !HasFailure(); ++point) {
        SCOPED_TRACE("the run ends at the frame's lock release " + std::to_string(point));
        pathReleases = endTheRunAt(point);
    }
    EXPECT_GT(pathReleases, 0) << "the frame's path let go of no lock: nothing was brought in";
}

INSTANTIATE_TEST_SUITE_P(
    PreviewFrameRaceTest, RunEndsWhileAFrameIsOnItsWay,
    ::testing::Values(RunEndCase{"RestartAsTheFrameIsTaken", Stage::taken, false, restart},
                      RunEndCase{"ChosenCameraBackAsTheFrameIsTaken", Stage::taken, true, chosenCameraBack},
                      RunEndCase{"StopThenStartAsTheFrameIsPublished", Stage::published, false, stopThenStart},
                      RunEndCase{"RestartAsTheFrameIsPublished", Stage::published, false, restart}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
