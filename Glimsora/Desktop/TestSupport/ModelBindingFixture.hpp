#pragma once

#include "Glimsora/AppCore/Devices/SystemExtensionManager.hpp"
#include "Glimsora/AppModel/tests/AppModelTestSupport.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"

#include <fstream>

namespace glimsora::testing {

// Keeps the extension requests it is given so that a test can answer them as the system would.
class RecordingExtensionRequests : public sysext::ExtensionManager {
public:
    void submitRequest(std::shared_ptr<sysext::Request> request) override { requests.push_back(std::move(request)); }
    std::vector<std::shared_ptr<sysext::Request>> requests;
};

// A signed-in model against the local back end (no face models, so the preview never runs)
// with an extension manager over an application folder of the test's own, holding the camera.
class ModelBindingFixture : public AppModelFixture {
protected:
    void TearDown() override {
        model_.reset();
        manager_.reset();
        AppModelFixture::TearDown();
    }

    GlimsoraAppModel& signedInModel() {
        startSignedInAndWait(LoadState::ready);
        return model();
    }

    // The manager for an application at `place` under the test's folder; "home/Applications/..."
    // may install the camera, anywhere else must move first. `applicationsFolder` is where a
    // move copies to.
    SystemExtensionManager& extensionManager(const std::string& place = "home/Applications/Glimsora",
                                             const std::string& applicationsFolder = "home/Applications") {
        if (!manager_) {
            const std::filesystem::path bundle = root_ / place;
            const std::filesystem::path extension = bundle / "Library/SystemExtensions/camera.systemextension";
            std::filesystem::create_directories(extension);
            std::ofstream(extension / "Info.json")
                << R"({"CFBundleIdentifier": "co.durnvexel.glimsora.camera", "CFBundleVersion": "1"})";
            manager_ = std::make_unique<SystemExtensionManager>(SystemExtensionManager::Dependencies{
                .application = {bundle, bundle},
                .extensionManager = requests_,
                .applicationsFolder = root_ / applicationsFolder,
                .executable = bundle / "bin/glimsora",
                .recordEvent = [](const std::string&, const AnalyticsProperties&) {},
                .relaunch = [](const std::filesystem::path&) { return true; },
                .terminate = [] {},
                .approveSystemPart = [this] { ++approvalsAsked_; },
            });
        }
        return *manager_;
    }

    // Answers extension request `index` as the system would.
    void answer(std::size_t index, std::function<void(sysext::RequestDelegate&, const sysext::Request&)> reply) {
        ASSERT_LT(index, requests_->requests.size());
        requests_->requests[index]->deliver(std::move(reply));
    }

    std::shared_ptr<RecordingExtensionRequests> requests_ = std::make_shared<RecordingExtensionRequests>();
    std::unique_ptr<SystemExtensionManager> manager_;
    // How often the manager opened the password dialog.
    int approvalsAsked_ = 0;
};

} // namespace glimsora::testing
