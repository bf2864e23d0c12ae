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

CloudSyncError CloudSyncError::httpStatus(int status, std::optional<std::string> detail,
                                          std::optional<std::string> serviceStatus) {
    const std::string description =
        "Firebase request failed with HTTP " + std::to_string(status) + detailSuffix(detail, ".");
    CloudSyncError error(Case::httpStatus, status, std::move(detail), description);
    error.serviceStatus_ = std::move(serviceStatus);
    return error;
}

CloudSyncError CloudSyncError::credentialsRejected(int status, std::optional<std::string> detail) {
    const std::string description = "Your session is no longer valid (HTTP " + std::to_string(status) +
                                    detailSuffix(detail, "") + "). Sign in again.";
    return CloudSyncError(Case::credentialsRejected, status, std::move(detail), description);
}

CloudSyncError CloudSyncError::invalidAuthState() {
    return CloudSyncError(Case::invalidAuthState, 0, std::nullopt,
                          "Sign-in did not match a recent login attempt. Try signing in again from Glimsora.");
}

CloudSyncError CloudSyncError::notSignedIn() {
    return CloudSyncError(Case::notSignedIn, 0, std::nullopt, "Sign in before syncing settings.");
}

} // namespace glimsora
