#include "Glimsora/AppCore/Devices/CameraUnitConfiguration.hpp"

#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/AsciiText.hpp"

#include <array>
#include <cstdlib>
#include <fstream>

namespace glimsora {

namespace {

// The module lists its devices under the label it was given; the daemon publishes only on ours.
constexpr const char* cameraLabel = "Glimsora";

// The user's settings for the daemon. The made-up cameras that tests and trials ask for are not
// among them: the installed camera serves the real ones.
constexpr std::array<const char*, 3> daemonVariables{"GLIMSORA_BUNDLE_PATH", "GLIMSORA_LOG_LEVEL", "GLIMSORA_MESH_TIMING"};

// The command that unloads the module, as the user can run it in a terminal: with sudo for an
// administrator, otherwise with su and root's password.
std::string unloadModuleCommand() {
    if (sysext::approvalAsksForOwnPassword()) return "sudo modprobe -r v4l2loopback";
    // su keeps the user's PATH, which lacks the folders of root's programs.
    const auto loader = sysext::findModuleLoader(sysext::systemProgramFolders).value_or("/usr/sbin/modprobe");
    return "su -c '" + loader.string() + " -r v4l2loopback'";
}

} // namespace

bool hasDeviceLabelled(const std::filesystem::path& videoDevices, const std::string& label) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(videoDevices, error), end; !error && it != end; it.increment(error)) {
        std::ifstream nameFile(it->path() / "name");
        std::string name;
        if (std::getline(nameFile, name) && foundation::trimmed(name) == label) return true;
    }
    return false;
}

sysext::SystemPart cameraSystemPart() {
    // Debian's module (0.12) cannot add a device once loaded: only loading it again gives ours.
    return {
        .module = "v4l2loopback",
        .parameters = {"exclusive_caps=1", std::string("card_label=") + cameraLabel},
        .servesExtension = [] { return hasDeviceLabelled("/sys/class/video4linux", cameraLabel); },
        .notServingAdvice = "Another virtual-camera program loaded the v4l2loopback module without the Glimsora "
                            "camera. Quit that program, run \"" +
                            unloadModuleCommand() + "\" in a terminal, then try again.",
        .notServingCommand = unloadModuleCommand(),
        .notBuiltAdvice =
            [](const std::string& kernelRelease) {
                return "install the packages v4l2loopback-dkms and linux-headers-" + kernelRelease +
                       " (the kernel's headers, which the module is built with), then try again.";
            },
    };
}

sysext::UserUnitExtensionManager::Configuration cameraUnitConfiguration(const sysext::ApplicationLocation& application) {
    auto configuration = sysext::UserUnitExtensionManager::Configuration::standard(application, cameraSystemPart());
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
