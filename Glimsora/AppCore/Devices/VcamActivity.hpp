#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace glimsora {

// An application streaming from the virtual camera.
struct VcamClient {
    // What the daemon reported to identify the client (on Linux its executable's name).
    std::optional<std::string> signingID;
    std::int64_t pid = 0;
    // The application name to show, resolved when the file was read.
    std::string displayName;

    friend bool operator==(const VcamClient&, const VcamClient&) = default;
};

// One reading of the camera daemon's activity file.
struct VcamActivity {
    // Streaming to at least one client, and the file is fresh.
    bool active = false;
    // The client count the file states, never negative; kept when not active.
    std::int64_t clientCount = 0;
    // Empty unless active.
    std::vector<VcamClient> clients;
    std::optional<std::string> updatedAt;
    std::optional<std::string> heartbeatAt;
    // The daemon's stream state word; only while active.
    std::optional<std::string> streamStatus;
    // The file says active but its heartbeat is missing, unreadable or too far from now.
    bool stale = false;
    std::filesystem::path path;

    // The reading used for every failure and before the first read.
    static VcamActivity inactive(std::filesystem::path path);

    // "In use by Zoom +2 more", "In use", or nothing when not in use.
    std::optional<std::string> consumerSummary() const;
    // What is wrong with the camera feed, for the stream states that need the user.
    std::optional<std::string> feedIssueSummary() const;

    friend bool operator==(const VcamActivity&, const VcamActivity&) = default;
};

} // namespace glimsora
