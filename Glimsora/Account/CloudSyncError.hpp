#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace glimsora {

// What a service's own JSON error body names ({"error": {"message": ..., "status": ...}}); empty
// when the answer was no such body (a page from a filter or proxy on the way, an empty body).
struct ServiceError {
    // Its code: the upper-case word its message starts with ("TOKEN_EXPIRED",
    // "USER_DISABLED : The user account has been disabled..."), else its status word.
    std::optional<std::string> code;
    // Its status word ("NOT_FOUND", "UNAUTHENTICATED").
    std::optional<std::string> status;
};

// The one error of the cloud client; what() is the text the app shows, which never carries an
// answer's body: at most the service's error code. detail() keeps more for the log.
class CloudSyncError : public std::runtime_error {
public:
    enum class Case { unexpectedResponse, httpStatus, credentialsRejected, invalidAuthState, notSignedIn };

    static CloudSyncError unexpectedResponse(std::optional<std::string> detail);
    // `detail`: the service's error text, else the body's text; `service`: what the service's own
    // error body named, when the answer was one.
    static CloudSyncError httpStatus(int status, std::optional<std::string> detail, ServiceError service = {});
    // The token service refused the refresh token, or its account, for good with `code`: the user
    // must sign in again.
    static CloudSyncError credentialsRejected(int status, const std::string& code);
    // A sign-in callback whose state matches no recent sign-in.
    static CloudSyncError invalidAuthState();
    static CloudSyncError notSignedIn();

    Case kind() const { return case_; }
    // The HTTP status of httpStatus and credentialsRejected; 0 otherwise.
    int status() const { return status_; }
    const std::optional<std::string>& detail() const { return detail_; }
    // The service's error code and status word; none when the answer was not the service's.
    const std::optional<std::string>& code() const { return service_.code; }
    const std::optional<std::string>& serviceStatus() const { return service_.status; }

private:
    CloudSyncError(Case kind, int status, std::optional<std::string> detail, const std::string& description);

    Case case_;
    int status_;
    std::optional<std::string> detail_;
    ServiceError service_;
};

} // namespace glimsora
