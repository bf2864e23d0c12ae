#include "Glimsora/AppCore/Devices/CameraUnitConfiguration.hpp"
#include "Platform/Foundation/tests/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace glimsora;

using foundation::testing::ScopedEnvironment;

// The user's service manager starts the daemon without the session's variables: the unit names
// the container the app uses, whichever variable chose it.
TEST(CameraUnitConfiguration, NamesTheContainerTheAppUses) {
    struct Case {
        std::optional<std::string> container;
        std::optional<std::string> dataHome;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "/data/session", "/data/session/group.co.durnvexel.glimsora"},
        {"/srv/shared", "/data/session", "/srv/shared"},
        {std::nullopt, std::nullopt, "/home/someone/.local/share/group.co.durnvexel.glimsora"},
    };
    const ScopedEnvironment home("HOME", "/home/someone");
    for (const auto& c : cases) {
        const ScopedEnvironment container("GLIMSORA_CONTAINER", c.container ? c.container->c_str() : nullptr);
        const ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome ? c.dataHome->c_str() : nullptr);
        const auto configuration = cameraUnitConfiguration({"/opt/Glimsora", "/opt/Glimsora"});
        const std::pair<std::string, std::string> named{"GLIMSORA_CONTAINER", c.expected};
        EXPECT_NE(std::find(configuration.environment.begin(), configuration.environment.end(), named),
                  configuration.environment.end())
            << c.expected;
        EXPECT_EQ(configuration.writableFolders, std::vector<std::filesystem::path>{c.expected});
    }
}

// The daemon follows the start's settings for it; the made-up cameras of a trial or a test stay
// the app's own, so that the installed camera never serves a pattern in place of the webcam.
TEST(CameraUnitConfiguration, PassesOnTheDaemonsSettingsButNoMadeUpCameras) {
    const ScopedEnvironment logLevel("GLIMSORA_LOG_LEVEL", "debug");
    const ScopedEnvironment bundles("GLIMSORA_BUNDLE_PATH", nullptr);
    const ScopedEnvironment timing("GLIMSORA_MESH_TIMING", nullptr);
    const ScopedEnvironment cameras("GLIMSORA_SYNTHETIC_CAMERAS", "pattern:640x360@30");
    const auto configuration = cameraUnitConfiguration({"/opt/Glimsora", "/opt/Glimsora"});
    std::vector<std::string> names;
    for (const auto& [name, value] : configuration.environment) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"GLIMSORA_CONTAINER", "GLIMSORA_LOG_LEVEL"}));
}

// Another program may have loaded the module with devices of other names.
TEST(CameraUnitConfiguration, FindsTheCameraDeviceByItsName) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{}, false},
        {{"Dummy video device (0x0000)\n"}, false},
        {{"Dummy video device (0x0000)\n", "Glimsora\n"}, true},
        {{"Glimsora Camera\n"}, false},
    };
    for (const auto& [names, found] : cases) {
        char pattern[] = "/tmp/glimsora-video4linux-XXXXXX";
        const std::filesystem::path folder = mkdtemp(pattern);
        for (std::size_t index = 0; index < names.size(); ++index) {
            const auto device = folder / ("video" + std::to_string(index));
            std::filesystem::create_directories(device);
            std::ofstream(device / "name") << names[index];
        }
        EXPECT_EQ(hasDeviceLabelled(folder, "Glimsora"), found) << names.size();
        std::filesystem::remove_all(folder);
    }
    EXPECT_FALSE(hasDeviceLabelled("/nonexistent/video4linux", "Glimsora"));
}
