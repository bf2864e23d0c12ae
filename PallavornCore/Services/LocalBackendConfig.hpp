#pragma once

#include "Platform/Foundation/URL.hpp"

#include <filesystem>
#include <optional>

namespace pallavorn {

// Points the back-end endpoints at a back end on this machine when "local-backend.json" is
// present: the telemetry functions and, for running the whole app locally, the login page, the
// identity and token services and the document store, which all share the one base address.
// Only plain-HTTP loopback addresses are accepted, so the file can never send traffic to another
// machine.
struct LocalBackendConfig {
    static constexpr const char* fileName = "local-backend.json";

    foundation::URL backendBaseURL;
    // The file's "webApiKey" text, the key the local identity services expect; none when absent.
    std::optional<std::string> webAPIKey;

    foundation::URL telemetryTokenURL() const;
    foundation::URL telemetryBatchURL() const;
    // The base path + "desktop-login".
    foundation::URL authLoginURL() const;
    // The base of the identity, token and document services ("/v1/..." follows).
    foundation::URL servicesBaseURL() const { return backendBaseURL; }

    // Reads `fileName` in `directory`; nothing on any failure (missing or unreadable file, bad
    // JSON, no "backendBaseUrl" string, a scheme other than http, a host other than loopback).
    static std::optional<LocalBackendConfig> load(const std::filesystem::path& directory);

    friend bool operator==(const LocalBackendConfig&, const LocalBackendConfig&) = default;
};

// Where telemetry batches go: the local back end's address when the user's configuration folder
// (beside the app's settings, where the app and the camera daemon both look) holds the file,
// otherwise `production`. The telemetry token comes from the back end the app signs in to, so
// both programs must report to that same one.
foundation::URL configuredTelemetryBatchURL(const foundation::URL& production);

} // namespace pallavorn
