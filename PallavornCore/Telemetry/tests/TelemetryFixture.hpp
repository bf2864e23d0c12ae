/*
 * Shared fixture for the telemetry tests: a temporary root whose Telemetry subfolder holds the
 * client's files, a clock the test moves, a local back end and a client created lazily. Tests
 * write state files directly, drive the client through record() or startSession(), wait with
 * settle(), then inspect files or the back end's requests. The client is built from
 * configuration() at first use, so whatever files exist then are what it starts from.
 */
#pragma once

// A telemetry client in a private folder, with a clock the test moves, talking to the in-memory
// back end on 127.0.0.1.

#include "PallavornCore/Telemetry/PallavornTelemetryClient.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "tools/LocalBackend/TelemetryRoutes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace telemetrytest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class ManualClock {
public:
    // Starts at the real time truncated to whole seconds, so times the tests format and compare
    // carry no fraction.
    ManualClock() : now_(std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())) {}
    foundation::Date now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(std::chrono::seconds seconds) {
        std::lock_guard lock(mutex_);
        now_ += seconds;
    }
    // The function captures this, so the clock must outlive any client holding it. clock_ is
    // declared before client_, so client_ is destroyed first.
    pallavorn::telemetry::Now function() {
        return [this] { return now(); };
    }

private:
    mutable std::mutex mutex_;
    foundation::Date now_;
};

// The settings a fresh settings file gives the camera daemon.
inline pallavorn::telemetry::TelemetryFilterValues defaultFilter() {
    return {true, 0.75f, 0.25f, 0.65f, 0.45f, 0.22f, 0.25f, 0.0f, 0};
}

class TelemetryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-telemetry-XXXXXX";
        // mkdtemp fills in the XXXXXX with a unique name. The Telemetry subfolder itself is not
        // created here.
        root_ = mkdtemp(pattern);
        directory_ = root_ / "Telemetry";
        backend_.start();
    }

    void TearDown() override {
        // The client is destroyed before the back end it talks to is stopped and the folder is
        // removed.
        client_.reset();
        backend_.stop();
        fs::remove_all(root_);
    }

    std::string batchURL() const { return backend_.baseURL() + "/api/telemetryBatch"; }

    // The telemetry folder `directory_`, in a container of the test's own.
    pallavorn::telemetry::TelemetryFolder folder() const {
        // The container holds root_ and the name is relative to it, so the client's files land in
        // directory_.
        return {std::make_shared<foundation::HeldContainer>(root_), "Telemetry"};
    }

    pallavorn::PallavornTelemetryClient::Configuration configuration() {
        pallavorn::PallavornTelemetryClient::Configuration configuration;
        configuration.folder = folder();
        configuration.now = clock_.function();
        // A fixed jitter makes back-off delays exact, so the first unhinted failure waits 66 s.
        configuration.jitter = [] { return 0.5; };
        configuration.streamingClients = [this] {
            std::lock_guard lock(clientsMutex_);
            return streamingClients_;
        };
        // Only pid 4242 resolves to an application, and its identifiers are ones consumer naming
        // turns into "zoom".
        configuration.runningApplication = [](std::int64_t pid) -> std::optional<workspace::RunningApplication> {
            if (pid == 4242) return workspace::RunningApplication{"us.zoom.xos", "Zoom"};
            return std::nullopt;
        };
        return configuration;
    }

    // The endpoint is used only on the first call. Later calls return the existing client whatever
    // they pass, so tests reset client_ before using another URL.
    pallavorn::PallavornTelemetryClient& client(const std::string& endpoint = {}) {
        if (!client_) {
            client_ = std::make_unique<pallavorn::PallavornTelemetryClient>(
                *foundation::URL::parse(endpoint.empty() ? batchURL() : endpoint), configuration());
        }
        return *client_;
    }

    void setStreamingClients(std::vector<pallavorn::TelemetryStreamingClient> clients) {
        std::lock_guard lock(clientsMutex_);
        streamingClients_ = std::move(clients);
    }

    void record(int frames, pallavorn::PallavornTelemetryOutput output = pallavorn::PallavornTelemetryOutput::retouched,
                pallavorn::telemetry::TelemetryFilterValues filter = defaultFilter(),
                std::optional<std::string> camera = std::string("camera-1")) {
        // Each frame is published at 1920x1080 and 30 fps with the same settings, camera and
        // output.
        for (int i = 0; i < frames; ++i) client().recordPublishedFrame(filter, 1920, 1080, 30.0, camera, output);
    }

    // A failed ASSERT inside a helper only returns from the helper, so the calling test carries
    // on.
    void settle() { ASSERT_TRUE(client().waitUntilIdle(30s)); }

    std::vector<json> received() { return backend_.routes<localbackend::TelemetryRoutes>().events(); }

    void writeFile(const std::string& name, const std::string& contents) {
        foundation::writeFileAtomically(directory_ / name, contents);
    }
    std::optional<json> readFile(const std::string& name) const {
        try {
            return json::parse(foundation::readFile(directory_ / name));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    size_t queuedCount() const {
        const auto queue = readFile("usage-queue.json");
        // A missing, unparsable or non-array queue file counts as zero events.
        return queue && queue->is_array() ? queue->size() : 0;
    }
    // Seconds from now on the test's clock to the stored back-off, and the failure count.
    std::pair<double, int> backoff() const {
        const auto file = readFile("backend-backoff.json");
        // Gives {0, 0} when the file is missing or unparsable. A readable file without these keys
        // makes at() throw.
        if (!file) return {0, 0};
        const auto until = foundation::parseISO8601(file->at("backoffUntil").get<std::string>());
        return {std::chrono::duration<double>(*until - clock_.now()).count(), file->at("failureCount").get<int>()};
    }
    // `count` queued events as an earlier run of the daemon left them.
    void queueEvents(size_t count) {
        json events = json::array();
        for (size_t i = 0; i < count; ++i) events.push_back({{"event_name", "camera_state_confirmed"}, {"n", i}});
        writeFile("usage-queue.json", events.dump());
    }

    fs::path root_;
    fs::path directory_;
    ManualClock clock_;
    localbackend::LocalBackend backend_;
    std::mutex clientsMutex_;
    std::vector<pallavorn::TelemetryStreamingClient> streamingClients_;
    std::unique_ptr<pallavorn::PallavornTelemetryClient> client_;
};

} // namespace telemetrytest
