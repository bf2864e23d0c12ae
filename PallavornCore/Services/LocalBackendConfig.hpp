#pragma once

#include "Platform/Foundation/URL.hpp"

#include <filesystem>
#include <optional>

namespace pallavorn {

// Points the telemetry endpoints at a back end on this machine when "local-backend.json" is
// present. Only plain-HTTP loopback addresses are accepted, so the file can never send traffic to
// another machine.
struct LocalBackendConfig {
    static constexpr const char* fileName = "local-backend.json";

    foundation::URL backendBaseURL;

    foundation::URL telemetryTokenURL() const;
    foundation::URL telemetryBatchURL() const;

    // Reads `fileName` in `directory`; nothing on any failure (missing or unreadable file, bad
    // JSON, no "backendBaseUrl" string, a scheme other than http, a host other than loopback).
    static std::optional<LocalBackendConfig> load(const std::filesystem::path& directory);

    friend bool operator==(const LocalBackendConfig&, const LocalBackendConfig&) = default;
};

} // namespace pallavorn
