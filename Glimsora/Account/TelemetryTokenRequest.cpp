// The telemetry token that the app obtains for the signed-in user on behalf of both telemetry
// clients.

#include "Glimsora/Account/CloudSyncService.hpp"

#include "Glimsora/Account/ResponseMembers.hpp"
#include "Glimsora/Account/TelemetryCredentials.hpp"

namespace glimsora {

TelemetryTokenResult CloudSyncService::provisionTelemetryToken(const SessionGeneration& generation,
                                                               const std::string& installId,
                                                               const std::optional<std::string>& appVersion,
                                                               std::stop_token stop) {
    nlohmann::json body = {{"installId", installId}, {"platform", TelemetryCredentials::platform}};
    if (appVersion) {
        body["appVersion"] = *appVersion;
    }
    const auto build = [&](const AuthSession& session) {
        net::URLRequest request(environment_.endpoints.telemetryTokenFunctionURL);
        request.httpMethod = "POST";
        request.setValue("Bearer " + session.idToken, "Authorization");
        request.setValue("application/json", "Content-Type");
        request.httpBody = body.dump();
        return request;
    };
    const nlohmann::json answer = authorizedJSONObject(authority(generation, stop), build, "telemetry token", stop);

    const auto token = stringMember(answer, "token");
    const auto uid = stringMember(answer, "uid");
    const auto answeredInstallId = stringMember(answer, "installId");
    const auto platform = stringMember(answer, "platform");
    const auto expiresText = stringMember(answer, "expiresAt");
    // With or without fractional seconds.
    const auto expiresAt = expiresText ? foundation::parseISO8601(*expiresText) : std::nullopt;
    if (!token || !uid || !answeredInstallId || !platform || !expiresAt) {
        throw CloudSyncError::unexpectedResponse("Telemetry token function omitted required fields. Keys: " +
                                                 responseKeyList(answer) + ".");
    }
    return TelemetryTokenResult{
        .token = *token,
        .uid = *uid,
        .installId = *answeredInstallId,
        .platform = *platform,
        .kind = stringMember(answer, "kind").value_or("production"),
        .expiresAt = *expiresAt,
    };
}

} // namespace glimsora
