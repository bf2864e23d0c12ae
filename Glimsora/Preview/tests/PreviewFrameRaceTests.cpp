// A frame on its way through the preview while its camera is let go: a camera swap as the frame
// is taken, and a stop or new start before a processed frame is published.
#include "Glimsora/Preview/tests/HandCamera.hpp"
#include "Glimsora/Preview/tests/PreviewEngineFixture.hpp"

using namespace glimsora;
using namespace preview_test;
using namespace std::chrono_literals;

namespace {

class PreviewFrameRaceTest : public PreviewEngineTest {
protected:
    void SetUp() override {
        PreviewEngineTest::SetUp();
        dependencies_.makeCamera = cameras_.factory();
        dependencies_.connectedCameraIDs = [this] {
            std::lock_guard lock(connectedMutex_);
            return connected_;
        };
    }

    std::shared_ptr<HandCamera> waitForCamera(std::size_t index) {
        EXPECT_TRUE(waitFor([&] { return cameras_.at(index) != nullptr; }, 20s));
        return cameras_.at(index);
    }
    void connect(const std::string& cameraID) {
        std::lock_guard lock(connectedMutex_);
        connected_.push_back(cameraID);
    }
    bool waitForRunningFrame() {
        return waitFor([&] { return engine().status().state == PreviewStatusState::running && engine().frame(); }, 20s);
    }

    HandCameras cameras_;
    std::mutex connectedMutex_;
    std::vector<std::string> connected_;
};

// How the first camera is let go while its frame is on its way.
enum class Swap {
    restart,          // the app starts the preview again
    chosenCameraBack, // the watchdog replaces a stand-in once the chosen camera is connected
};

void PrintTo(Swap swap, std::ostream* out) {
    *out << (swap == Swap::restart ? "restart" : "chosen camera back");
}

class CameraSwapAsAFrameIsTaken : public PreviewFrameRaceTest, public ::testing::WithParamInterface<Swap> {};

TEST_P(CameraSwapAsAFrameIsTaken, TheNextCameraStillShowsItsFrames) {
    bool swapped = false;
    dependencies_.frameTaken = [&] {
        if (std::exchange(swapped, true)) return;
        if (GetParam() == Swap::restart) {
            engine().start(photoCamera, FilterSettings());
        } else {
            connect(photoCamera);
            cameras_.at(0)->waitUntilStopped();
        }
    };
    PublishedColours published(engine());
    engine().start(photoCamera, FilterSettings());
    const auto first = waitForCamera(0);
    if (GetParam() == Swap::chosenCameraBack) {
        first->identify("synthetic-1-pattern", "Synthetic pattern camera 2");
    }

    first->deliver(solidFrame(0, 0, 255));
    ASSERT_TRUE(swapped);
    waitForCamera(1)->deliver(solidFrame(255, 0, 0));
    ASSERT_TRUE(waitForRunningFrame()) << "the next camera's frames are all dropped: " << engine().status().message;
    EXPECT_EQ(published.reds(), (std::vector<int>{0})) << "the camera let go showed its frame";
}

INSTANTIATE_TEST_SUITE_P(PreviewFrameRaceTest, CameraSwapAsAFrameIsTaken,
                         ::testing::Values(Swap::restart, Swap::chosenCameraBack), [](const auto& info) {
                             return info.param == Swap::restart ? std::string("Restart") : std::string("ChosenCameraBack");
                         });

struct LateFrameCase {
    const char* name;
    bool stopFirst; // a stop, then a start; else a start that replaces the run
    std::vector<PreviewStatusState> states;
};

void PrintTo(const LateFrameCase& test, std::ostream* out) {
    *out << test.name;
}

class FrameFinishedAfterTheRunEnded : public PreviewFrameRaceTest,
                                      public ::testing::WithParamInterface<LateFrameCase> {};

TEST_P(FrameFinishedAfterTheRunEnded, IsNeverPublishedNorReportsThePreviewRunning) {
    Gate beforePublishing;
    dependencies_.framePublishing = [&] { beforePublishing.wait(); };
    PublishedColours published(engine());
    engine().start(photoCamera, FilterSettings());
    waitForCamera(0)->deliver(solidFrame(0, 0, 255));
    ASSERT_TRUE(waitFor([&] { return beforePublishing.arrived(); }, 20s));

    if (GetParam().stopFirst) {
        engine().stop("Preview stopped");
    }
    engine().start(photoCamera, FilterSettings());
    beforePublishing.open();
    waitForCamera(1)->deliver(solidFrame(255, 0, 0));
    ASSERT_TRUE(waitForRunningFrame()) << engine().status().message;
    EXPECT_EQ(published.reds(), (std::vector<int>{0})) << "the ended run's frame was shown";
    EXPECT_EQ(states(), GetParam().states);
}

using State = PreviewStatusState;
INSTANTIATE_TEST_SUITE_P(
    PreviewFrameRaceTest, FrameFinishedAfterTheRunEnded,
    ::testing::Values(LateFrameCase{"StopThenStart", true, {State::starting, State::idle, State::starting, State::running}},
                      LateFrameCase{"Restart", false, {State::starting, State::starting, State::running}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
