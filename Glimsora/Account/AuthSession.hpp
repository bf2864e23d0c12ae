#pragma once

#include "Platform/Foundation/ISO8601.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace glimsora {

// The proof that a user is signed in: the ID token the back end accepts as a bearer credential,
// the refresh token that renews it, when the ID token stops being accepted, and who the user is.
struct AuthSession {
    std::string uid;
    std::string idToken;
    std::string refreshToken;
    foundation::Date expiresAt;
    std::optional<std::string> email;

    friend bool operator==(const AuthSession&, const AuthSession&) = default;
};

// A browser sign-in that was started and has not come back yet.
struct PendingAuthState {
    // The random value sent to the login page: an upper-case UUID.
    std::string state;
    // "google" or "microsoft".
    std::string provider;
    foundation::Date createdAt;

    friend bool operator==(const PendingAuthState&, const PendingAuthState&) = default;
};

// Compact JSON: "uid", "idToken", "refreshToken", "expiresAt" (seconds since 2001-01-01 UTC) and,
// when there is one, "email". Nothing when the record cannot be written (text that is not UTF-8).
std::optional<std::string> encodeAuthSession(const AuthSession& session);
// Requires the four members with their types; "email" may be missing or null; other members are
// ignored. Nothing when the data does not decode.
std::optional<AuthSession> decodeAuthSession(std::string_view data);

// Compact JSON: "state", "provider" and "createdAt" (seconds since 2001-01-01 UTC), all required.
std::optional<std::string> encodePendingAuthState(const PendingAuthState& pending);
std::optional<PendingAuthState> decodePendingAuthState(std::string_view data);

} // namespace glimsora
