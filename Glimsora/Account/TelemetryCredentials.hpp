#pragma once

#include "Glimsora/Account/CloudSyncService.hpp"
#include "PallavornCore/Telemetry/TelemetryStore.hpp"
#include "Platform/Foundation/Log.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace glimsora {

// The telemetry credentials that the app leaves in the shared telemetry folder for both telemetry
// clients, which cannot sign in themselves: "install-id.txt", "user-id.txt" and
// "telemetry-token.json" (mode 0600, written atomically). The app model calls these at start-up,
// after sign-in, at sign-out and when a telemetry upload reports a rejected credential.
class TelemetryCredentials {
public:
    // The platform the token is asked for and must name.
    static constexpr const char* platform = "linux";
    // A token with less than this left is renewed.
    static constexpr std::chrono::seconds renewalWindow{30 * 24 * 3600};

    // Without `folder`, the shared telemetry folder, worked out again at every use.
    explicit TelemetryCredentials(std::function<foundation::Date()> now = [] { return std::chrono::system_clock::now(); },
                                  std::optional<pallavorn::telemetry::TelemetryFolder> folder = std::nullopt);

    pallavorn::telemetry::TelemetryFolder telemetryFolder() const;
    // The install identifier, made and stored when there is none.
    std::string telemetryInstallID() const;
    // True when the stored token is missing, damaged, for another user, installation or platform,
    // or has less than 30 days left.
    bool telemetryTokenNeedsRefresh(const std::string& uid, const std::string& installID) const;
    // Throws std::system_error when the file cannot be written; an earlier file then stays whole.
    void writeTelemetryToken(const TelemetryTokenResult& result) const;
    // A failure is logged, not thrown.
    void writeTelemetryUserID(const std::string& uid) const;
    // The same for the signed-in session `signedIn`, in turn with the session's storage and only
    // while it lasts. Waits for the secret store's earlier writes, so it is called off the UI thread.
    void writeTelemetryUserID(CloudSyncService& cloud, const SessionGeneration& signedIn) const;
    void clearTelemetryUserID() const;
    void clearTelemetryToken() const;

    // Obtains and stores a token for the signed-in session `signedIn` when a token is due (or
    // `force`), unless that session ended meanwhile; a failure is logged, and one that refused the
    // account's sign-in for good (credentialsRejected) is thrown too. Blocks while the request
    // runs, so it is called off the UI thread.
    void refreshTelemetryTokenIfNeeded(CloudSyncService& cloud, const std::optional<SessionGeneration>& signedIn,
                                       bool force, const std::optional<std::string>& appVersion,
                                       std::stop_token stop = {}) const;

private:
    std::function<foundation::Date()> now_;
    std::optional<pallavorn::telemetry::TelemetryFolder> folder_;
    foundation::Logger logger_;
};

} // namespace glimsora
