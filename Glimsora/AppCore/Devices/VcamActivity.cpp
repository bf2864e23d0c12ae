/*
 * Turns one reading of the camera daemon's activity file into short text for the user: who is
 * using the camera, and which stream problem needs the user to act. Both summaries return nothing
 * unless the reading is active, so a reading built by inactive carries only its path.
 */
#include "Glimsora/AppCore/Devices/VcamActivity.hpp"

#include <utility>

namespace glimsora {

VcamActivity VcamActivity::inactive(std::filesystem::path path) {
    VcamActivity activity;
    activity.path = std::move(path);
    return activity;
}

std::optional<std::string> VcamActivity::consumerSummary() const {
    if (!active) {
        return std::nullopt;
    }
    if (clients.empty()) {
        // With no parsed clients but a stated count of one or more, the camera shows as in use
        // without a name.
        return clientCount >= 1 ? std::optional<std::string>("In use") : std::nullopt;
    }
    std::string summary = "In use by " + clients.front().displayName;
    // Three clients, the first named Zoom, give "In use by Zoom +2 more".
    if (clients.size() > 1) {
        summary += " +" + std::to_string(clients.size() - 1) + " more";
    }
    return summary;
}

std::optional<std::string> VcamActivity::feedIssueSummary() const {
    if (!active || !streamStatus) {
        return std::nullopt;
    }
    static const std::pair<const char*, const char*> issues[] = {
        {"no-camera", "No camera found \u2014 connect a camera and Glimsora will resume"},
        // Camera access is membership of the group "video", which no settings window gives.
        {"camera-permission-denied", "Camera access is off \u2014 add your user to the video group"},
        {"camera-busy", "Your camera is in use by another app \u2014 Glimsora will resume when it's free"},
        {"capture-failure", "Camera feed interrupted \u2014 Glimsora is reconnecting"},
        {"model-failure", "Glimsora needs repair \u2014 use Install or repair in Settings \u203a Virtual camera"},
    };
    // Exact, case-sensitive match; any status word not in the table yields nothing.
    for (const auto& [status, text] : issues) {
        if (*streamStatus == status) {
            return text;
        }
    }
    return std::nullopt;
}

} // namespace glimsora
