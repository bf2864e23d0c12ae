/*
 * Issues and checks sign-in tokens in memory, all under mutex_. The login page hands out a custom
 * token, signInWithCustomToken trades a live one for an ID token and a refresh token, and refresh
 * trades a refresh token for a new ID token. Each token is a key in one of three maps whose Grant
 * holds the uid, the user's generation when issued and an expiry; ID and refresh tokens count only
 * while unexpired and while their user exists, is enabled and keeps that generation. Methods
 * ending in Locked expect the caller to hold mutex_.
 */
#include "tools/LocalBackend/IdentityRoutes.hpp"

#include "Platform/Foundation/Base64.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "tools/LocalBackend/HTTPMessage.hpp"

namespace localbackend {

namespace {

// Custom tokens from the login page are good for this long.
constexpr std::chrono::seconds customTokenLifetime{3600};
constexpr const char* projectID = "glimsora-b0724";

// Whole seconds since the clock's epoch, truncated, as the "iat", "auth_time" and "exp" claims
// carry them.
std::int64_t unixSeconds(foundation::Date date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

// The fields of an "application/x-www-form-urlencoded" body.
std::map<std::string, std::string> formFields(std::string_view body) {
    // Unlike parseQuery, an empty name is kept; a name without '=' maps to "" and a repeated name
    // keeps its last value.
    std::map<std::string, std::string> fields;
    while (!body.empty()) {
        const auto ampersand = body.find('&');
        const std::string_view pair = body.substr(0, ampersand);
        body = ampersand == std::string_view::npos ? std::string_view{} : body.substr(ampersand + 1);
        const auto equals = pair.find('=');
        fields[percentDecode(pair.substr(0, equals))] =
            equals == std::string_view::npos ? "" : percentDecode(pair.substr(equals + 1));
    }
    return fields;
}

} // namespace

HTTPAnswer identityError(int status, const std::string& message) {
    // Status 400 reads "INVALID_ARGUMENT"; other codes use their reason phrase, e.g. 401 gives
    // "Unauthorized".
    return jsonAnswer(status, {{"error",
                                {{"code", status},
                                 {"message", message},
                                 {"errors", {{{"message", message}, {"domain", "global"}, {"reason", "invalid"}}}},
                                 {"status", status == 400 ? "INVALID_ARGUMENT" : reasonPhrase(status)}}}});
}

IdentityRoutes::IdentityRoutes(LocalBackend& backend)
    : backend_(backend), now_([] { return std::chrono::system_clock::now(); }) {
    backend.addRoute("GET", "/desktop-login", [this](const HTTPRequest& request) { return loginPage(request); });
    backend.addRoute("POST", "/v1/accounts:signInWithCustomToken",
                     [this](const HTTPRequest& request) { return signInWithCustomToken(request); });
    backend.addRoute("POST", "/v1/token", [this](const HTTPRequest& request) { return refresh(request); });
    // Accounts asks this validator about tokens it did not issue itself, which is how the other
    // routes accept these ID tokens.
    backend.accounts().setIDTokenValidator([this](const std::string& token) { return uidForIDToken(token); });
}

void IdentityRoutes::reset() {
    std::lock_guard lock(mutex_);
    now_ = [] { return std::chrono::system_clock::now(); };
    apiKey_ = defaultAPIKey;
    idTokenLifetime_ = std::chrono::seconds(3600);
    loginUser_ = defaultUser;
    users_.clear();
    customTokens_.clear();
    idTokens_.clear();
    refreshTokens_.clear();
}

void IdentityRoutes::setClock(std::function<foundation::Date()> now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}

void IdentityRoutes::setAPIKey(std::string key) {
    std::lock_guard lock(mutex_);
    apiKey_ = std::move(key);
}

void IdentityRoutes::setIDTokenLifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(mutex_);
    idTokenLifetime_ = lifetime;
}

void IdentityRoutes::createUser(const std::string& uid, std::optional<std::string> email) {
    std::lock_guard lock(mutex_);
    // Replaces any existing user of this uid, enabling it and setting its generation back to 0.
    users_[uid] = User{std::move(email), false, 0};
}

void IdentityRoutes::setUserDisabled(const std::string& uid, bool disabled) {
    std::lock_guard lock(mutex_);
    // at throws std::out_of_range for an unknown uid, here and in revokeTokens.
    users_.at(uid).disabled = disabled;
}

void IdentityRoutes::deleteUser(const std::string& uid) {
    std::lock_guard lock(mutex_);
    // The user's tokens stay in the maps but fail, since each check looks the user up.
    users_.erase(uid);
}

void IdentityRoutes::revokeTokens(const std::string& uid) {
    std::lock_guard lock(mutex_);
    // A refresh token issued at generation 0 fails once this raises the user to 1.
    ++users_.at(uid).generation;
}

void IdentityRoutes::setLoginUser(const std::string& uid) {
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing user untouched; a new one gets "<uid>@example.test".
    users_.try_emplace(uid, User{uid + "@example.test", false, 0});
    loginUser_ = uid;
}

std::string IdentityRoutes::issueCustomToken(const std::string& uid) {
    std::lock_guard lock(mutex_);
    users_.try_emplace(uid, User{uid + "@example.test", false, 0});
    std::string token = "local-custom-" + foundation::makeUUIDString();
    // Read under mutex_ because setClock may swap now_ from another thread.
    const auto now = now_();
    customTokens_[token] = grantLocked(uid, now + customTokenLifetime);
    return token;
}

IdentityRoutes::Tokens IdentityRoutes::signIn(const std::string& uid) {
    std::lock_guard lock(mutex_);
    users_.try_emplace(uid, User{uid + "@example.test", false, 0});
    // Skips the custom-token step but records grants as the HTTP sign-in does, so revocation and
    // expiry apply the same way.
    return Tokens{issueIDTokenLocked(uid), issueRefreshTokenLocked(uid)};
}

std::optional<std::string> IdentityRoutes::uidForIDToken(const std::string& token) const {
    std::lock_guard lock(mutex_);
    const auto grant = idTokens_.find(token);
    // With a lifetime of 3600 s issued at T, the token is refused from T + 3600 on.
    if (grant == idTokens_.end() || now_() >= grant->second.expiresAt) {
        return std::nullopt;
    }
    const auto user = users_.find(grant->second.uid);
    if (user == users_.end() || user->second.disabled || grant->second.generation != user->second.generation) {
        return std::nullopt;
    }
    return grant->second.uid;
}

IdentityRoutes::Grant IdentityRoutes::grantLocked(const std::string& uid, foundation::Date expiresAt) const {
    // Uses the user's current generation; callers create the user first, since at throws for an
    // unknown uid.
    return Grant{uid, users_.at(uid).generation, expiresAt};
}

std::string IdentityRoutes::issueIDTokenLocked(const std::string& uid) {
    const auto now = now_();
    const auto expiresAt = now + idTokenLifetime_;
    nlohmann::json claims = {
        {"iss", std::string("https://securetoken.google.com/") + projectID},
        {"aud", projectID},
        {"auth_time", unixSeconds(now)},
        {"user_id", uid},
        {"sub", uid},
        {"iat", unixSeconds(now)},
        {"exp", unixSeconds(expiresAt)},
        {"firebase", {{"sign_in_provider", "custom"}}},
    };
    if (const auto& email = users_.at(uid).email) {
        claims["email"] = *email;
    }
    const nlohmann::json header = {{"alg", "RS256"}, {"kid", "local"}, {"typ", "JWT"}};
    // The last piece only carries a fresh UUID, making every token distinct; validity comes from
    // the idTokens_ entry stored below.
    std::string token = foundation::base64URLEncoded(header.dump()) + "." + foundation::base64URLEncoded(claims.dump()) +
                        "." + foundation::base64URLEncoded("local-signature-" + foundation::makeUUIDString());
    idTokens_[token] = grantLocked(uid, expiresAt);
    return token;
}

std::string IdentityRoutes::issueRefreshTokenLocked(const std::string& uid) {
    std::string token = "local-refresh-" + foundation::makeUUIDString();
    // With Date::max as expiry, only revoking, disabling or deleting the user ends a refresh
    // token.
    refreshTokens_[token] = grantLocked(uid, foundation::Date::max());
    return token;
}

std::optional<HTTPAnswer> IdentityRoutes::refuseKey(const HTTPRequest& request) const {
    const auto key = request.query.find("key");
    std::lock_guard lock(mutex_);
    if (key == request.query.end() || key->second != apiKey_) {
        return identityError(400, "API key not valid. Please pass a valid API key.");
    }
    return std::nullopt;
}

HTTPAnswer IdentityRoutes::loginPage(const HTTPRequest& request) {
    const auto state = request.query.find("state");
    const auto provider = request.query.find("provider");
    if (state == request.query.end() || state->second.empty() || provider == request.query.end() ||
        (provider->second != "google" && provider->second != "microsoft")) {
        HTTPAnswer answer;
        answer.status = 400;
        answer.headers.set("Content-Type", "text/html; charset=utf-8");
        answer.body = "<!DOCTYPE html><html><body><h1>This sign-in link is incomplete.</h1></body></html>";
        return answer;
    }
    std::string uid;
    {
        // Released before issueCustomToken, which takes the same non-recursive mutex_.
        std::lock_guard lock(mutex_);
        uid = loginUser_;
    }
    const std::string customToken = issueCustomToken(uid);
    HTTPAnswer answer;
    answer.status = 302;
    // The custom token and the unchanged state go back as query items of the auth URL.
    answer.headers.set("Location", foundation::URL::parse("glimsora://auth")
                                       ->settingQueryItems({{"token", customToken}, {"state", state->second}})
                                       .absoluteString());
    return answer;
}

HTTPAnswer IdentityRoutes::signInWithCustomToken(const HTTPRequest& request) {
    if (auto refusal = refuseKey(request)) {
        return *refusal;
    }
    // With exceptions off, bad JSON gives a discarded value, which is not an object, so it meets
    // the same MISSING_CUSTOM_TOKEN error.
    const auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || !body.contains("token") || !body["token"].is_string()) {
        return identityError(400, "MISSING_CUSTOM_TOKEN");
    }
    std::lock_guard lock(mutex_);
    // The custom token is not removed, so it can be traded again until it expires.
    const auto grant = customTokens_.find(body["token"].get<std::string>());
    if (grant == customTokens_.end() || now_() >= grant->second.expiresAt) {
        return identityError(400, "INVALID_CUSTOM_TOKEN");
    }
    const auto user = users_.find(grant->second.uid);
    if (user == users_.end()) {
        return identityError(400, "USER_NOT_FOUND");
    }
    if (user->second.disabled) {
        return identityError(400, "USER_DISABLED");
    }
    const std::string uid = grant->second.uid;
    // expiresIn is the ID token lifetime as a string, e.g. "3600"; issuing runs under the lock
    // taken above.
    return jsonAnswer(200, {{"kind", "identitytoolkit#VerifyCustomTokenResponse"},
                            {"idToken", issueIDTokenLocked(uid)},
                            {"refreshToken", issueRefreshTokenLocked(uid)},
                            {"expiresIn", std::to_string(idTokenLifetime_.count())},
                            {"isNewUser", false}});
}

HTTPAnswer IdentityRoutes::refresh(const HTTPRequest& request) {
    if (auto refusal = refuseKey(request)) {
        return *refusal;
    }
    auto fields = formFields(request.body);
    // operator[] adds absent fields as empty strings, so a missing grant_type fails here and a
    // missing refresh_token fails below.
    if (fields["grant_type"] != "refresh_token") {
        return identityError(400, "INVALID_GRANT_TYPE");
    }
    if (fields["refresh_token"].empty()) {
        return identityError(400, "MISSING_REFRESH_TOKEN");
    }
    std::lock_guard lock(mutex_);
    const auto grant = refreshTokens_.find(fields["refresh_token"]);
    if (grant == refreshTokens_.end()) {
        return identityError(400, "INVALID_REFRESH_TOKEN");
    }
    const auto user = users_.find(grant->second.uid);
    if (user == users_.end()) {
        return identityError(400, "USER_NOT_FOUND");
    }
    if (user->second.disabled) {
        return identityError(400, "USER_DISABLED");
    }
    // A mismatch means revokeTokens ran after this token was issued.
    if (grant->second.generation != user->second.generation) {
        return identityError(400, "TOKEN_EXPIRED");
    }
    const std::string uid = grant->second.uid;
    const std::string idToken = issueIDTokenLocked(uid);
    // The refresh token comes back unchanged, and the new ID token fills both access_token and
    // id_token.
    return jsonAnswer(200, {{"access_token", idToken},
                            {"expires_in", std::to_string(idTokenLifetime_.count())},
                            {"token_type", "Bearer"},
                            {"refresh_token", grant->first},
                            {"id_token", idToken},
                            {"user_id", uid},
                            {"project_id", projectID}});
}

} // namespace localbackend
