#pragma once

// A manager over an application folder of the test's own, whose requests the test answers as the
// system would, with what it records and asks for.

#include "Glimsora/AppCore/Devices/SystemExtensionManager.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace glimsora {

// A camera state as a failed expectation shows it.
inline void PrintTo(const CameraState& state, std::ostream* out) {
    *out << "{health " << static_cast<int>(state.health) << ", obstacle " << static_cast<int>(state.obstacle)
         << ", failure \"" << state.failure << "\", dialog " << (state.approvalDialogOpen ? "open" : "closed")
         << ", status \"" << state.status << "\"}";
}

namespace testing {

namespace fs = std::filesystem;
using sysext::ExtensionProperties;
using sysext::Request;

// Keeps the requests it is given so that the test can answer them as the system would.
class FakeExtensionManager : public sysext::ExtensionManager {
public:
    void submitRequest(std::shared_ptr<Request> request) override { requests.push_back(std::move(request)); }
    std::vector<std::shared_ptr<Request>> requests;
};

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        char pattern[] = "/tmp/glimsora-manager-XXXXXX";
        root_ = mkdtemp(pattern);
        applications_ = root_ / "home/Applications";
        useBundle(applications_ / "Glimsora");
        writeExtension(R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "42"})");
    }
    void TearDown() override {
        manager_.reset();
        fs::remove_all(root_);
    }

    void useBundle(const fs::path& bundle) { bundle_ = bundle; }
    void writeExtension(const std::string& info) {
        const fs::path extension = bundle_ / "Library/SystemExtensions/camera.systemextension";
        fs::create_directories(extension);
        std::ofstream(extension / "Info.json") << info;
    }
    SystemExtensionManager& manager() {
        if (!manager_) {
            SystemExtensionManager::Dependencies dependencies{
                .application = {bundle_, bundle_},
                .extensionManager = fake_,
                .applicationsFolder = applications_,
                .executable = bundle_ / "bin/glimsora",
                .recordEvent = [this](const std::string& event,
                                      const AnalyticsProperties& properties) { events_.push_back({event, properties}); },
                .relaunch = [this](const fs::path& program) {
                    if (!relaunchStarts_) return false;
                    relaunched_ = program;
                    return true;
                },
                .terminate = [this] { terminated_ = true; },
                .approveSystemPart = [this] { ++approvalsAsked_; },
            };
            manager_ = std::make_unique<SystemExtensionManager>(dependencies);
        }
        return *manager_;
    }
    // Answers request `index` as the system would, then lets the main thread run the answer.
    void answer(std::size_t index, std::function<void(sysext::RequestDelegate&, const Request&)> reply) {
        ASSERT_LT(index, fake_->requests.size());
        fake_->requests[index]->deliver(std::move(reply));
        QCoreApplication::processEvents();
    }
    void answerProperties(std::size_t index, std::vector<ExtensionProperties> properties) {
        answer(index, [properties](auto& d, const Request& r) { d.requestFoundProperties(r, properties); });
    }
    // Runs the main thread's events until `done` holds, for up to ten seconds.
    static void waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    Request::Kind kindOf(std::size_t index) const { return fake_->requests.at(index)->kind(); }

    fs::path root_;
    fs::path applications_;
    fs::path bundle_;
    std::shared_ptr<FakeExtensionManager> fake_ = std::make_shared<FakeExtensionManager>();
    std::unique_ptr<SystemExtensionManager> manager_;
    std::vector<std::pair<std::string, AnalyticsProperties>> events_;
    std::optional<fs::path> relaunched_;
    bool relaunchStarts_ = true;
    bool terminated_ = false;
    int approvalsAsked_ = 0;
};

} // namespace testing
} // namespace glimsora
