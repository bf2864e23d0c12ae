#pragma once

#include "tools/LocalBackend/LocalBackend.hpp"

#include <chrono>
#include <optional>

namespace localbackend {

// "/api/telemetryToken" and "/api/telemetryBatch".
//
// The token route needs a signed-in user's ID token (Accounts) and a JSON body with "installId"
// and "platform"; it answers {"token", "uid", "installId", "platform", "expiresAt", "kind"}.
// The batch route takes {"events": [objects...]} and keeps the events. A bearer token, when sent,
// must be one that the token route issued; a request without one is accepted, as a local endpoint
// allows, unless `requireToken` is set. Success answers carry the policy set here, if any.
class TelemetryRoutes : public RouteModule {
public:
    explicit TelemetryRoutes(LocalBackend& backend);

    void reset() override;

    // Every event received in accepted batches, oldest first.
    std::vector<nlohmann::json> events() const;
    // Sets the "policy" object of later success answers (none: no "policy" key).
    void setPolicy(std::optional<nlohmann::json> policy);
    void setRequireToken(bool required);
    void setTokenLifetime(std::chrono::seconds lifetime);
    // A telemetry token as the token route would issue it.
    std::string issueTelemetryToken(const std::string& uid, const std::string& installId);

private:
    HTTPAnswer provideToken(const HTTPRequest& request);
    HTTPAnswer acceptBatch(const HTTPRequest& request);

    LocalBackend& backend_;
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> events_;
    std::optional<nlohmann::json> policy_;
    bool requireToken_ = false;
    std::chrono::seconds tokenLifetime_ = std::chrono::hours(24 * 90);
    std::map<std::string, std::string> uidByTelemetryToken_;
};

} // namespace localbackend
