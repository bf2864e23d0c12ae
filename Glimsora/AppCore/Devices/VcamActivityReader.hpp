#pragma once

#include "Glimsora/AppCore/Devices/VcamActivity.hpp"
#include "Glimsora/AppCore/Settings/SettingsStore.hpp"
#include "Platform/Foundation/ISO8601.hpp"

#include <functional>

namespace glimsora {

// Reads the camera daemon's "activity.json" beside the settings file. Never fails: a missing,
// unreadable, damaged or stale file reads as an idle camera. Keeps nothing between calls.
class VcamActivityReader {
public:
    // What a reading needs of the system; tests put fixed answers in its place.
    struct Environment {
        std::function<foundation::Date()> now = [] { return std::chrono::system_clock::now(); };
        // The name of the listed application that a running process belongs to.
        std::function<std::optional<std::string>(std::int64_t pid)> runningApplicationName;
    };

    static constexpr double defaultStaleInterval = 3.0;
    static constexpr const char* fileName = "activity.json";

    explicit VcamActivityReader(SettingsStore store, double staleInterval = defaultStaleInterval);
    VcamActivityReader(SettingsStore store, double staleInterval, Environment environment);

    VcamActivity read() const;

    // The name to show for a client, from its identifier and process id.
    std::string displayName(std::int64_t pid, const std::optional<std::string>& signingID) const;

private:
    std::vector<VcamClient> parseClients(const nlohmann::json* clients) const;

    SettingsStore store_;
    double staleInterval_;
    Environment environment_;
};

// The application name of a known client identifier, exact or as a prefix followed by ".".
std::optional<std::string> knownClientName(const std::string& signingID);

// The last meaningful piece of a dotted identifier: com.google.Chrome.helper.Renderer gives
// Chrome.
std::string cleanedSigningIDLeaf(const std::string& signingID);

} // namespace glimsora
