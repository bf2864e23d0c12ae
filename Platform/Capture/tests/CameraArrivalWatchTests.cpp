#include "Platform/Capture/CameraArrivalWatch.hpp"
#include "Platform/Capture/SyntheticCameras.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A folder standing in for /dev and another holding a synthetic camera's photo.
class CameraArrivalPeerFault : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-arrivals-XXXXXX";
        folder_ = mkdtemp(pattern);
        fs::create_directories(devices());
        fs::create_directories(pictures());
        setenv(capture::syntheticCamerasVariable, ("photo:640x480@30:" + (pictures() / "face.jpg").string()).c_str(), 1);
    }
    void TearDown() override {
        unsetenv(capture::syntheticCamerasVariable);
        fs::remove_all(folder_);
    }

    fs::path devices() const { return folder_ / "dev"; }
    fs::path pictures() const { return folder_ / "pictures"; }

    fs::path folder_;
    std::atomic<int> arrivals{0};
};

TEST_F(CameraArrivalPeerFault, ANewVideoNodeOrAReturningPhotoIsToldAtOnce) {
    const capture::CameraArrivalWatch watch([this] { ++arrivals; }, devices());

    std::ofstream(devices() / "video3") << "";
    ASSERT_TRUE(waitUntil([&] { return arrivals > 0; })) << "a new video node";

    const int before = arrivals;
    std::ofstream(pictures() / "away.jpg") << "photo";
    fs::rename(pictures() / "away.jpg", pictures() / "face.jpg");
    EXPECT_TRUE(waitUntil([&] { return arrivals > before; })) << "the photo came back";
}

} // namespace
