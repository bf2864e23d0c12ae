#include "Glimsora/AppCore/Devices/CameraUnitConfiguration.hpp"

#include "Platform/Foundation/AppGroupContainer.hpp"

#include <array>
#include <cstdlib>

namespace glimsora {

const sysext::SystemPart cameraSystemPart{"v4l2loopback", {"exclusive_caps=1", "card_label=Glimsora"}};

namespace {

constexpr std::array<const char*, 4> daemonVariables{"GLIMSORA_BUNDLE_PATH", "GLIMSORA_LOG_LEVEL", "GLIMSORA_MESH_TIMING",
                                                     "GLIMSORA_SYNTHETIC_CAMERAS"};

} // namespace

sysext::UserUnitExtensionManager::Configuration cameraUnitConfiguration(const sysext::ApplicationLocation& application) {
    auto configuration = sysext::UserUnitExtensionManager::Configuration::standard(application, cameraSystemPart);
    const auto container = foundation::appGroupContainerURL();
    configuration.environment.emplace_back("GLIMSORA_CONTAINER", container.string());
    for (const char* name : daemonVariables) {
        if (const char* value = std::getenv(name)) configuration.environment.emplace_back(name, value);
    }
    configuration.writableFolders = {container};
    configuration.runtimeFolderName = "glimsora";
    return configuration;
}

} // namespace glimsora
