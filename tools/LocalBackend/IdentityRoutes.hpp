#pragma once

#include "Platform/Foundation/ISO8601.hpp"
#include "tools/LocalBackend/LocalBackend.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace localbackend {

// The sign-in services: the browser login page, the identity toolkit's custom-token sign-in and
// the token service's refresh grant, with their answer and error shapes.
//
//   GET  /desktop-login?state=S&provider=P    302 to glimsora://auth?token=<custom token>&state=S
//   POST /v1/accounts:signInWithCustomToken?key=K   {"token", "returnSecureToken"}
//   POST /v1/token?key=K                       grant_type=refresh_token&refresh_token=R
//
// Users can be created, disabled and deleted, and their refresh tokens revoked; tokens expire on a
// clock the test controls. ID tokens are three base64url pieces whose payload carries "user_id",
// "sub", "email", "iat" and "exp"; the back end's other routes accept them through Accounts while
// they are valid (issued, unexpired, their user enabled and not revoked since).
class IdentityRoutes : public RouteModule {
public:
    static constexpr const char* defaultAPIKey = "local-web-api-key";
    // Who signs in at the login page unless a test names another user.
    static constexpr const char* defaultUser = "local-user";

    explicit IdentityRoutes(LocalBackend& backend);

    void reset() override;

    // The clock of every expiry; the system clock unless a test sets its own.
    void setClock(std::function<foundation::Date()> now);
    void setAPIKey(std::string key);
    void setIDTokenLifetime(std::chrono::seconds lifetime);

    void createUser(const std::string& uid, std::optional<std::string> email);
    void setUserDisabled(const std::string& uid, bool disabled);
    void deleteUser(const std::string& uid);
    // Refresh tokens and ID tokens issued to the user so far stop working.
    void revokeTokens(const std::string& uid);
    // The user whom the login page signs in; created when unknown.
    void setLoginUser(const std::string& uid);

    // A custom token for `uid`, valid for an hour, as the login page hands out.
    std::string issueCustomToken(const std::string& uid);
    // A signed-in user's ID token and refresh token, as the custom-token sign-in gives them.
    struct Tokens {
        std::string idToken;
        std::string refreshToken;
    };
    Tokens signIn(const std::string& uid);

    // The uid of a valid ID token.
    std::optional<std::string> uidForIDToken(const std::string& token) const;

private:
    struct User {
        std::optional<std::string> email;
        bool disabled = false;
        // Raised by every revocation; tokens issued under an earlier one are revoked.
        int generation = 0;
    };
    struct Grant {
        std::string uid;
        int generation = 0;
        foundation::Date expiresAt;
    };
    // Called with mutex_ held.
    Grant grantLocked(const std::string& uid, foundation::Date expiresAt) const;

    HTTPAnswer loginPage(const HTTPRequest& request);
    HTTPAnswer signInWithCustomToken(const HTTPRequest& request);
    HTTPAnswer refresh(const HTTPRequest& request);
    std::optional<HTTPAnswer> refuseKey(const HTTPRequest& request) const;
    // Called with mutex_ held.
    std::string issueIDTokenLocked(const std::string& uid);
    std::string issueRefreshTokenLocked(const std::string& uid);

    LocalBackend& backend_;
    mutable std::mutex mutex_;
    std::function<foundation::Date()> now_;
    std::string apiKey_ = defaultAPIKey;
    std::chrono::seconds idTokenLifetime_{3600};
    std::string loginUser_ = defaultUser;
    std::map<std::string, User> users_;
    std::map<std::string, Grant> customTokens_;
    std::map<std::string, Grant> idTokens_;
    std::map<std::string, Grant> refreshTokens_;
};

// {"error": {"code", "message", "errors": [{"message", "domain", "reason"}], "status"}}: how the
// identity services answer a refused request.
HTTPAnswer identityError(int status, const std::string& message);

} // namespace localbackend
