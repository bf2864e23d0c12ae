#include "Glimsora/Account/CloudSyncError.hpp"

namespace glimsora {

namespace {

// ": " and the detail, or `otherwise` when there is none.
std::string detailSuffix(const std::optional<std::string>& detail, const char* otherwise) {
    return detail ? ": " + *detail : otherwise;
}

} // namespace

CloudSyncError::CloudSyncError(Case kind, int status, std::optional<std::string> detail, const std::string& description)
    : std::runtime_error(description), case_(kind), status_(status), detail_(std::move(detail)) {}

CloudSyncError CloudSyncError::unexpectedResponse(std::optional<std::string> detail) {
    const std::string description = "Firebase returned an unexpected response" + detailSuffix(detail, ".");
    return CloudSyncError(Case::unexpectedResponse, 0, std::move(detail), description);
}

CloudSyncError CloudSyncError::httpStatus(int status, std::optional<std::string> detail, ServiceError service) {
    // Only the service's code: a body from elsewhere (an HTML page) is no text for the user.
    const std::string description =
        "Firebase request failed with HTTP " + std::to_string(status) + detailSuffix(service.code, ".");
    CloudSyncError error(Case::httpStatus, status, std::move(detail), description);
    error.service_ = std::move(service);
    return error;
}

CloudSyncError CloudSyncError::credentialsRejected(int status, const std::string& code) {
    const std::string description =
        "Your session is no longer valid (HTTP " + std::to_string(status) + ": " + code + "). Sign in again.";
    CloudSyncError error(Case::credentialsRejected, status, code, description);
    error.service_.code = code;
    return error;
}

CloudSyncError CloudSyncError::invalidAuthState() {
    return CloudSyncError(Case::invalidAuthState, 0, std::nullopt,
                          "Sign-in did not match a recent login attempt. Try signing in again from Glimsora.");
}

CloudSyncError CloudSyncError::notSignedIn() {
    return CloudSyncError(Case::notSignedIn, 0, std::nullopt, "Sign in before syncing settings.");
}

} // namespace glimsora
