#pragma once

#include "Platform/CameraExtension/Socket/CameraClient.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>

// The real camera daemon in a process of its own, with a folder of its own for the shared
// container, the runtime folder of its socket and the photo its synthetic camera plays.
namespace frames_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Checks `condition` until it holds or `timeout` passes; the machine may be loaded, so callers
// give generous time-outs and the check itself stays cheap.
inline bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class CameraDaemon {
public:
    CameraDaemon() {
        char pattern[] = "/tmp/glimsora-daemon-XXXXXX";
        folder_ = mkdtemp(pattern);
        fs::create_directories(container());
        fs::create_directories(runtime());
        fs::create_directories(pictures());
        fs::copy_file(graphics::graceHopperPhotoPath, photo());
        setenv("GLIMSORA_CONTAINER", container().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
        unsetenv("GLIMSORA_BUNDLE_PATH");
    }

    ~CameraDaemon() {
        stop();
        if (!::testing::Test::HasFailure()) {
            fs::remove_all(folder_);
        } else {
            std::fprintf(stderr, "The daemon's folder is kept: %s\n", folder_.c_str());
        }
    }

    // The synthetic cameras, as GLIMSORA_SYNTHETIC_CAMERAS takes them.
    void setCameras(const std::string& cameras) { setenv("GLIMSORA_SYNTHETIC_CAMERAS", cameras.c_str(), 1); }
    std::string photoCamera(const std::string& mode) const { return "photo:" + mode + ":" + photo().string(); }

    // A copy of the library bundle without its model packages, searched first.
    void hideModels() {
        const fs::path bundles = folder_ / "bundles";
        const fs::path copy = bundles / "Pallavorn_PallavornCore.bundle";
        fs::create_directories(copy);
        for (const char* part : {"Shaders", "Resources"}) {
            fs::copy(fs::path(GLIMSORA_LIBRARY_BUNDLE) / part, copy / part, fs::copy_options::recursive);
        }
        setenv("GLIMSORA_BUNDLE_PATH", bundles.c_str(), 1);
    }

    void start() {
        const auto pid = foundation::spawnProcess(GLIMSORA_CAMERA_DAEMON, {});
        ASSERT_TRUE(pid) << "cannot start " << GLIMSORA_CAMERA_DAEMON;
        pid_ = *pid;
    }

    void stop() {
        if (pid_ <= 0) {
            return;
        }
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + 20s;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid_ = -1;
    }

    // True while the daemon runs.
    bool running() const {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }

    // A consumer connected to the daemon's socket, once the daemon listens.
    std::unique_ptr<vcam::socket::CameraClient> connect() {
        std::unique_ptr<vcam::socket::CameraClient> client;
        waitUntil(60s, [&] {
            try {
                client = std::make_unique<vcam::socket::CameraClient>(socketPath());
                return !client->streamIDs().empty();
            } catch (const vcam::socket::CameraClientError&) {
                return false;
            }
        });
        return client;
    }

    fs::path socketPath() const { return runtime() / "glimsora" / "camera.sock"; }
    fs::path container() const { return folder_ / "container"; }
    fs::path runtime() const { return folder_ / "runtime"; }
    fs::path pictures() const { return folder_ / "pictures"; }
    fs::path photo() const { return pictures() / "face.jpg"; }
    fs::path activityFile() const {
        return container() / "Library" / "Application Support" / "Glimsora" / "activity.json";
    }
    const fs::path& folder() const { return folder_; }
    int pid() const { return pid_; }

    // Unplugs and plugs in the synthetic photo camera.
    void unplugCamera() { fs::rename(photo(), pictures() / "away.jpg"); }
    void plugCameraIn() { fs::rename(pictures() / "away.jpg", photo()); }

private:
    fs::path folder_;
    int pid_ = -1;
};

} // namespace frames_test
