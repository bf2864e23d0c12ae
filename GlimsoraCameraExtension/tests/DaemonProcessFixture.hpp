#pragma once

#include "GlimsoraCameraExtension/Provider/tests/TemporaryContainer.hpp"
#include "GlimsoraCameraExtension/Provider/tests/WaitUntil.hpp"
#include "GlimsoraCameraExtension/tests/ChildProcess.hpp"
#include "Platform/CameraExtension/Socket/CameraClient.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "tools/LocalBackend/TelemetryRoutes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <system_error>

// The real daemon process, read by real consumer processes through its socket.
namespace pallavorn::testing {

namespace fs = std::filesystem;

// The first start loads the face models, which can take a while on a loaded machine.
inline bool waitLong(const std::function<bool()>& condition) {
    return waitUntil(condition, std::chrono::seconds(120));
}

class DaemonProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtimeFolder = container.root() / "run";
        fs::create_directories(runtimeFolder);
        fs::permissions(runtimeFolder, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
        // The daemon reads the user's configuration folder (the local back end file): keep it in
        // the container.
        setenv("XDG_CONFIG_HOME", configFolder().c_str(), 1);
        setenv("GLIMSORA_SYNTHETIC_CAMERAS", cameras().c_str(), 1);
        daemon = std::make_unique<ChildProcess>(std::vector<std::string>{GLIMSORA_CAMERA_DAEMON}, daemonOptions());
        ASSERT_TRUE(waitLong([&] { return publishesTheCamera(); })) << "the daemon never published its camera";
    }

    // Whether a client is welcomed with the camera's stream. The daemon listens before its camera
    // is added (and adds the camera's stream again later when it cannot at once), and welcomes a
    // client that comes in between with no stream.
    bool publishesTheCamera() const {
        std::error_code error;
        if (!fs::exists(socketPath(), error)) {
            return false;
        }
        try {
            return !vcam::socket::CameraClient(socketPath()).streamIDs().empty();
        } catch (const vcam::socket::CameraClientError&) {
            return false;
        }
    }

    // The synthetic cameras the daemon finds, as GLIMSORA_SYNTHETIC_CAMERAS gives them.
    virtual std::string cameras() const { return "pattern:640x480@30"; }

    // How the daemon is started; its standard error is kept when a test reads the log.
    virtual ChildProcess::Options daemonOptions() const { return {container.root() / "daemon.out", {}, {}}; }

    fs::path configFolder() const { return container.root() / "config"; }
    fs::path socketPath() const { return runtimeFolder / "glimsora" / "camera.sock"; }

    // A consumer tool that streams until it is ended; `program` may be a copy of the tool.
    std::unique_ptr<ChildProcess> consumer(const std::string& name, const std::string& program = GLIMSORA_CAMERA_CONSUMER) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{program, "--socket", socketPath().string(), "--frames", "1000000", "--timeout", "120"},
            ChildProcess::Options{container.root() / (name + ".out"), {}, {}});
    }

    nlohmann::json activity() const {
        const fs::path path = container.supportFolder() / "activity.json";
        std::error_code error;
        if (!fs::exists(path, error)) {
            return nullptr;
        }
        auto parsed = nlohmann::json::parse(foundation::readFile(path), nullptr, false);
        return parsed.is_object() ? parsed : nullptr;
    }

    std::set<int> activeClientPids() const {
        const auto file = activity();
        std::set<int> pids;
        if (file.is_object() && file.value("active", false)) {
            for (const auto& client : file["clients"]) {
                pids.insert(client.value("pid", 0));
            }
        }
        return pids;
    }

    TemporaryContainer container;
    fs::path runtimeFolder;
    std::unique_ptr<ChildProcess> daemon;
};

// The daemon's usage telemetry, reported to a local back end that the configuration points at.
class DaemonTelemetryTest : public DaemonProcessTest {
protected:
    void SetUp() override {
        backend.start();
        foundation::writeFileAtomically(configFolder() / "glimsora" / "local-backend.json",
                                        nlohmann::json{{"backendBaseUrl", backend.baseURL()}}.dump());
        DaemonProcessTest::SetUp();
    }

    std::vector<nlohmann::json> events() { return backend.routes<localbackend::TelemetryRoutes>().events(); }

    localbackend::LocalBackend backend;
};

} // namespace pallavorn::testing
