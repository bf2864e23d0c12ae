// Browser sign-in, the custom-token exchange, keeping the session valid, restoring and signing out.

#include "Glimsora/Account/CloudSyncService.hpp"

#include "Glimsora/Account/IDTokenClaims.hpp"
#include "Glimsora/Account/ResponseMembers.hpp"
#include "Platform/Foundation/StringFormat.hpp"
#include "Platform/Foundation/UTF8Text.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Workspace/Workspace.hpp"

#include <charconv>
#include <cmath>

namespace glimsora {

namespace {

using namespace std::chrono_literals;

// A pending sign-in recorded by an earlier run counts for this long.
constexpr auto pendingSignInLifetime = 900s;
// An ID token with this little time left is refreshed before use.
constexpr auto refreshMargin = 60s;
constexpr auto defaultTokenLifetime = 3600s;

// A lifetime given as text holding a number; anything else (a JSON number included) gives the
// default. A lifetime beyond a century is no real token's and would overflow the clock.
std::chrono::duration<double> tokenLifetime(const nlohmann::json& object, const char* name) {
    const auto text = stringMember(object, name);
    double seconds = 0;
    if (text && !text->empty()) {
        const char* end = text->data() + text->size();
        const auto parsed = std::from_chars(text->data(), end, seconds);
        if (parsed.ec == std::errc() && parsed.ptr == end && std::fabs(seconds) < 3.2e9) {
            return std::chrono::duration<double>(seconds);
        }
    }
    return defaultTokenLifetime;
}

foundation::Date after(foundation::Date start, std::chrono::duration<double> lifetime) {
    return start + std::chrono::duration_cast<foundation::Date::duration>(lifetime);
}

// Rejected callbacks are logged as spells: the first one's line at once, then the count once none
// has come for this long.
constexpr auto rejectedCallbacksQuiet = 10s;

std::string rejectedCallbacksLine(std::uint64_t callbacks, std::chrono::seconds length) {
    return "Rejected " + std::to_string(callbacks) + (callbacks == 1 ? " auth callback" : " auth callbacks") +
           " over " + std::to_string(length.count()) + " s";
}

} // namespace

CloudSyncService::CloudSyncService(CloudSyncEnvironment environment)
    : environment_(std::move(environment)),
      sessions_(environment_.defaults, environment_.forgetAccountFiles),
      pendingStore_(environment_.defaults),
      logger_("com.durnvexel.glimsora", "auth"),
      rejectedCallbacks_(logger_, rejectedCallbacksQuiet, rejectedCallbacksLine),
      completionQueue_("Glimsora.CloudSync") {
    if (!environment_.openURL) {
        environment_.openURL = [](const foundation::URL& url) { workspace::openURL(url.absoluteString()); };
    }
}

CloudSyncService::~CloudSyncService() = default;

std::string CloudSyncService::startLogin(AuthProvider provider) {
    const std::string state = foundation::makeUUIDString();
    const std::string providerName(rawValue(provider));
    {
        foundation::LockGuard lock(signInMutex_);
        ++signInAttempts_;
        pendingState_ = state;
        pendingStore_.save(PendingAuthState{state, providerName, environment_.now()});
    }
    const foundation::URL url = environment_.endpoints.authLoginURL.settingQueryItems({
        {"state", state},
        {"provider", providerName},
    });
    logger_.info(foundation::formatString("Starting %s sign-in", providerName.c_str()));
    environment_.openURL(url);
    return state;
}

std::optional<SignInClaim> CloudSyncService::takePendingState(const std::string& state) {
    // Checked and cleared in one step: a link delivered twice at once must not pass twice.
    foundation::LockGuard lock(signInMutex_);
    if (pendingState_ != state) {
        const auto stored = pendingStore_.read();
        const bool fresh = stored && environment_.now() - stored->createdAt < pendingSignInLifetime;
        if (!fresh) {
            pendingStore_.clear();
        }
        // A fresh record of another sign-in stays for that sign-in's own callback.
        if (!fresh || stored->state != state) {
            return std::nullopt;
        }
    }
    pendingState_.reset();
    pendingStore_.clear();
    return SignInClaim{signInAttempts_};
}

std::optional<SignInClaim> CloudSyncService::claimSignIn(const std::string& customToken, const std::string& state) {
    // The login page issues UTF-8 tokens only, and the exchange sends the token inside JSON: any
    // other bytes come from a link that page did not make. Refused before the state is looked at,
    // so the pending sign-in stays for the real callback.
    if (!foundation::isValidUTF8(customToken) || !foundation::isValidUTF8(state)) {
        rejectedCallbacks_.record(foundation::LogLevel::error, "Rejected auth callback whose token or state is not UTF-8 text");
        return std::nullopt;
    }
    const std::optional<SignInClaim> claim = takePendingState(state);
    if (!claim) {
        rejectedCallbacks_.record(foundation::LogLevel::error,
                                  "Rejected auth callback because the state did not match a fresh pending login");
    }
    return claim;
}

SignedInUser CloudSyncService::completeSignIn(const std::string& customToken, const std::string& state,
                                              std::stop_token stop) {
    const std::optional<SignInClaim> claim = claimSignIn(customToken, state);
    if (!claim) {
        throw CloudSyncError::invalidAuthState();
    }
    return exchangeCustomToken(customToken, *claim, std::move(stop));
}

SignedInUser CloudSyncService::exchangeCustomToken(const std::string& customToken, SignInClaim claim,
                                                   std::stop_token stop) {
    logger_.info("Completing Firebase custom-token sign-in");

    net::URLRequest request(environment_.endpoints.signInWithCustomTokenURL());
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.httpBody = nlohmann::json{{"token", customToken}, {"returnSecureToken", true}}.dump();
    const nlohmann::json answer = decodedJSONObject(std::move(request), "custom-token sign-in", false, std::move(stop));

    const auto idToken = stringMember(answer, "idToken");
    if (!idToken) {
        throw CloudSyncError::unexpectedResponse("Firebase sign-in response omitted idToken. Keys: " + responseKeyList(answer) + ".");
    }
    const auto refreshToken = stringMember(answer, "refreshToken");
    if (!refreshToken) {
        throw CloudSyncError::unexpectedResponse("Firebase sign-in response omitted refreshToken. Keys: " +
                                                 responseKeyList(answer) + ".");
    }
    auto uid = stringMember(answer, "localId");
    if (!uid) {
        uid = uidFromFirebaseIDToken(*idToken);
    }
    if (!uid) {
        throw CloudSyncError::unexpectedResponse(
            "Firebase sign-in response omitted localId and the idToken subject could not be decoded. Keys: " +
            responseKeyList(answer) + ".");
    }
    auto email = stringMember(answer, "email");
    if (!email) {
        email = emailFromFirebaseIDToken(*idToken);
    }
    const AuthSession session{
        .uid = *uid,
        .idToken = *idToken,
        .refreshToken = *refreshToken,
        .expiresAt = after(environment_.now(), tokenLifetime(answer, "expiresIn")),
        .email = email,
    };
    SessionGeneration generation;
    {
        // A sign-out, or another sign-in started, since the claim: the user no longer wants this one.
        foundation::LockGuard lock(signInMutex_);
        if (claim.attempt != signInAttempts_) {
            logger_.info("Firebase custom-token sign-in completed after it was given up; nothing is kept");
            throw CloudSyncError::invalidAuthState();
        }
        generation = sessions_.begin(session);
    }
    // Stored outside the sign-in's lock: a sign-out meanwhile never waits for the secret store.
    sessions_.settle();
    logger_.info("Firebase custom-token sign-in completed");
    return SignedInUser{GlimsoraUser{session.uid, session.email}, generation};
}

AuthSession CloudSyncService::refreshSession(const std::string& refreshToken, std::stop_token stop) {
    net::URLRequest request(environment_.endpoints.tokenRefreshURL());
    request.httpMethod = "POST";
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    // Every byte outside the unreserved set is escaped, so a token holding "&", "=" or "+" reaches
    // the service as it is.
    request.httpBody = "grant_type=refresh_token&refresh_token=" + foundation::percentEncode(refreshToken);
    const nlohmann::json answer = decodedJSONObject(std::move(request), "refresh-token sign-in", true, std::move(stop));

    const auto uid = stringMember(answer, "user_id");
    const auto idToken = stringMember(answer, "id_token");
    const auto newRefreshToken = stringMember(answer, "refresh_token");
    if (!uid || !idToken || !newRefreshToken) {
        throw CloudSyncError::unexpectedResponse("Firebase refresh response missed required fields. Keys: " +
                                                 responseKeyList(answer) + ".");
    }
    auto email = emailFromFirebaseIDToken(*idToken);
    if (!email) {
        // Only the same user's: the session in memory may be another account's by now.
        if (const auto current = currentSession(); current && current->uid == *uid) {
            email = current->email;
        }
    }
    return AuthSession{
        .uid = *uid,
        .idToken = *idToken,
        .refreshToken = *newRefreshToken,
        .expiresAt = after(environment_.now(), tokenLifetime(answer, "expires_in")),
        .email = email,
    };
}

bool CloudSyncService::isFresh(const AuthSession& session) const {
    return session.expiresAt - environment_.now() > refreshMargin;
}

AuthSession CloudSyncService::validSession(const SessionGeneration& generation, std::stop_token stop) {
    const AuthSession session = sessions_.session(generation);
    if (isFresh(session)) {
        return session;
    }
    return sessions_.replace(generation, refreshSession(session.refreshToken, std::move(stop)));
}

AuthSession CloudSyncService::renewedSession(const SessionGeneration& generation, const AuthSession& refused,
                                             std::stop_token stop) {
    const AuthSession session = sessions_.session(generation);
    // Another request renewed it after the refused one was sent.
    if (session.idToken != refused.idToken) {
        return session;
    }
    logger_.info("The ID token was refused; renewing it");
    return sessions_.replace(generation, refreshSession(session.refreshToken, std::move(stop)));
}

RestoredSession CloudSyncService::restoreSession(std::stop_token stop) {
    {
        // Under the sign-in's lock: a sign-in started meanwhile must not lose its fresh record.
        foundation::LockGuard lock(signInMutex_);
        if (const auto pending = pendingStore_.read(); pending && environment_.now() - pending->createdAt >= pendingSignInLifetime) {
            pendingStore_.clear();
        }
    }
    const std::uint64_t observed = sessions_.number();
    const auto stored = sessions_.stored();
    if (!stored) {
        return {};
    }
    const std::optional<SessionGeneration> generation = sessions_.beginStored(*stored, observed);
    if (!generation) {
        return {};
    }
    try {
        const AuthSession session = validSession(*generation, std::move(stop));
        return RestoredSession{.signedIn = SignedInUser{GlimsoraUser{session.uid, session.email}, *generation},
                               .refusal = std::nullopt};
    } catch (const std::exception& error) {
        const auto* rejection = dynamic_cast<const CloudSyncError*>(&error);
        if (rejection == nullptr || rejection->kind() != CloudSyncError::Case::credentialsRejected) {
            if (!sessions_.isCurrent(*generation)) {
                return {};
            }
            logger_.error(foundation::formatString("Session refresh failed transiently (%s); keeping the stored session",
                                                   error.what()));
            return RestoredSession{.signedIn = SignedInUser{GlimsoraUser{stored->uid, stored->email}, *generation},
                                   .refusal = std::nullopt};
        }
        logger_.error(foundation::formatString("Stored session was rejected (HTTP %d: %s); signing out",
                                               rejection->status(),
                                               rejection->detail() ? rejection->detail()->c_str() : "no detail"));
        // Only the restored session's own: a sign-in made meanwhile stays.
        if (!endIfCurrent(*generation)) {
            return {};
        }
        // Gone from storage, with the account's files, before the start goes on signed out.
        sessions_.settle();
        return RestoredSession{.signedIn = std::nullopt, .refusal = rejection->what()};
    }
}

void CloudSyncService::signOut() {
    foundation::LockGuard lock(signInMutex_);
    forgetSignIns();
    sessions_.end();
}

bool CloudSyncService::endIfCurrent(const SessionGeneration& generation) {
    foundation::LockGuard lock(signInMutex_);
    if (!sessions_.end(generation)) {
        return false;
    }
    forgetSignIns();
    return true;
}

void CloudSyncService::forgetSignIns() {
    ++signInAttempts_;
    pendingState_.reset();
    pendingStore_.clear();
}

} // namespace glimsora
