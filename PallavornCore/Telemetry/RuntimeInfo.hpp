#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace pallavorn::telemetry {

// What a telemetry event says about the program and the machine.
struct RuntimeInfo {
    std::string platform = "linux";
    std::string appVersion;      // "unknown" when not known
    std::string build;           // "unknown" when not known
    std::string runtimeVersion;  // "linux-camera-daemon", "linux-app-preview"
    std::string osVersion;
    std::string arch;            // "x64", "arm64"

    // This build's version and architecture and this machine's system, for `runtimeVersion`.
    static RuntimeInfo current(std::string runtimeVersion);

    // Sets "platform", "app_version", "runtime_version", "build", "os_version" and "arch".
    void addTo(nlohmann::json& event) const;
};

// "Debian GNU/Linux 12 (bookworm); Linux 6.1.0-18-amd64": the PRETTY_NAME of `osRelease` (or
// its NAME and VERSION) and the kernel release; "Linux <release>" alone without a readable file.
std::string operatingSystemVersion(const std::filesystem::path& osRelease = "/etc/os-release");

} // namespace pallavorn::telemetry
