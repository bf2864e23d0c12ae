#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace glimsora {

// The one error of the cloud client; what() is the text the app shows.
class CloudSyncError : public std::runtime_error {
public:
    enum class Case { unexpectedResponse, httpStatus, credentialsRejected, invalidAuthState, notSignedIn };

    static CloudSyncError unexpectedResponse(std::optional<std::string> detail);
    // `serviceStatus`: the status word of the service's own error body ("NOT_FOUND"), when it sent one.
    static CloudSyncError httpStatus(int status, std::optional<std::string> detail,
                                     std::optional<std::string> serviceStatus = std::nullopt);
    // The refresh token was refused for good: the user must sign in again.
    static CloudSyncError credentialsRejected(int status, std::optional<std::string> detail);
    // A sign-in callback whose state matches no recent sign-in.
    static CloudSyncError invalidAuthState();
    static CloudSyncError notSignedIn();

    Case kind() const { return case_; }
    // The HTTP status of httpStatus and credentialsRejected; 0 otherwise.
    int status() const { return status_; }
    const std::optional<std::string>& detail() const { return detail_; }
    const std::optional<std::string>& serviceStatus() const { return serviceStatus_; }

private:
    CloudSyncError(Case kind, int status, std::optional<std::string> detail, const std::string& description);

    Case case_;
    int status_;
    std::optional<std::string> detail_;
    std::optional<std::string> serviceStatus_;
};

} // namespace glimsora
