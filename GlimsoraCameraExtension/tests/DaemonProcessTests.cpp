// The real daemon process, read by real consumer processes through its socket.

#include "GlimsoraCameraExtension/Provider/tests/TemporaryContainer.hpp"
#include "GlimsoraCameraExtension/Provider/tests/WaitUntil.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "tools/LocalBackend/TelemetryRoutes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pallavorn {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The first start loads the face models, which can take a while on a loaded machine.
bool waitUntil(const std::function<bool()>& condition) { return testing::waitUntil(condition, 120s); }

// A child process whose standard output goes to a file; killed at the end if still running.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, fs::path output) : output_(std::move(output)) {
        pid_ = fork();
        if (pid_ == 0) {
            const int file = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(file, STDOUT_FILENO);
            std::vector<char*> argv;
            for (const auto& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~ChildProcess() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    bool running() const { return !ended_; }
    std::string output() const {
        std::error_code error;
        return fs::exists(output_, error) ? foundation::readFile(output_) : std::string();
    }
    // Sends the signal and waits for the end; the exit status, or 128 + the signal.
    int end(int signal) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    fs::path output_;
};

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
        setenv("GLIMSORA_SYNTHETIC_CAMERAS", "pattern:640x480@30", 1);
        daemon = std::make_unique<ChildProcess>(std::vector<std::string>{GLIMSORA_CAMERA_DAEMON},
                                                container.root() / "daemon.out");
        ASSERT_TRUE(waitUntil([&] { return fs::exists(socketPath()); })) << "the daemon never listened";
    }

    fs::path configFolder() const { return container.root() / "config"; }
    fs::path socketPath() const { return runtimeFolder / "glimsora" / "camera.sock"; }

    std::unique_ptr<ChildProcess> consumer(const std::string& name) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{GLIMSORA_CAMERA_CONSUMER, "--socket", socketPath().string(), "--frames",
                                     "1000000", "--timeout", "120"},
            container.root() / (name + ".out"));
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

    testing::TemporaryContainer container;
    fs::path runtimeFolder;
    std::unique_ptr<ChildProcess> daemon;
};

TEST_F(DaemonProcessTest, TwoConsumersStreamAndAKilledOneCountsAsAStop) {
    auto first = consumer("first");
    auto second = consumer("second");
    ASSERT_TRUE(waitUntil([&] {
        return first->output().find("Streaming") != std::string::npos &&
               second->output().find("Streaming") != std::string::npos;
    })) << first->output() << second->output();

    // The clients and the count are taken at different moments; wait for both to agree.
    ASSERT_TRUE(waitUntil([&] {
        return activeClientPids() == std::set<int>{first->pid(), second->pid()} && activity()["clientCount"] == 2;
    })) << activity().dump();

    first->end(SIGKILL);
    ASSERT_TRUE(waitUntil([&] {
        return activeClientPids() == std::set<int>{second->pid()} && activity()["clientCount"] == 1;
    })) << activity().dump();

    second->end(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return activity().value("active", true) == false; })) << activity().dump();
    EXPECT_EQ(activity()["clientCount"], 0);

    EXPECT_EQ(daemon->end(SIGTERM), 0) << daemon->output();
}

TEST_F(DaemonProcessTest, TheDaemonEndsCleanlyWhileSomeoneStreams) {
    auto reader = consumer("reader");
    ASSERT_TRUE(waitUntil([&] { return activeClientPids() == std::set<int>{reader->pid()}; })) << activity().dump();

    EXPECT_EQ(daemon->end(SIGTERM), 0) << daemon->output();
    EXPECT_EQ(activity()["active"], false) << "the stream was stopped before the end";
}

// The daemon's usage telemetry, reported to a local back end that the configuration points at.
class DaemonTelemetryTest : public DaemonProcessTest {
protected:
    void SetUp() override {
        backend.start();
        foundation::writeFileAtomically(configFolder() / "glimsora" / "local-backend.json",
                                        nlohmann::json{{"backendBaseUrl", backend.baseURL()}}.dump());
        DaemonProcessTest::SetUp();
    }

    std::vector<nlohmann::json> events() {
        return backend.routes<localbackend::TelemetryRoutes>().events();
    }

    localbackend::LocalBackend backend;
};

TEST_F(DaemonTelemetryTest, AStreamedStateIsReportedOnceToTheConfiguredBackend) {
    auto reader = consumer("reader");
    ASSERT_TRUE(waitUntil([&] { return !events().empty(); })) << daemon->output();

    // The synthetic pattern holds no face and the settings never change: one state, one event,
    // however long the stream runs.
    const auto event = events().front();
    EXPECT_EQ(event["event_name"], "camera_state_confirmed");
    EXPECT_EQ(event["surface"], "vcam");
    EXPECT_EQ(event["platform"], "linux");
    EXPECT_EQ(event["runtime_version"], "linux-camera-daemon");
    EXPECT_EQ(event["consumer_raw"], fs::path(GLIMSORA_CAMERA_CONSUMER).filename().string()) << event.dump();
    EXPECT_EQ(event["confirmed_after_frames"], 15);
    EXPECT_GT(event["output_width"].get<int>(), 0);

    reader->end(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return activity().value("active", true) == false; })) << activity().dump();
    EXPECT_EQ(daemon->end(SIGTERM), 0) << daemon->output();
    EXPECT_EQ(events().size(), 1U) << events().back().dump();
}

} // namespace
} // namespace pallavorn
