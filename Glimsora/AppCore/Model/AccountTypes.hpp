#pragma once

#include "Glimsora/AppCore/Model/RawValueEnum.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace glimsora {

// The identity providers of the browser sign-in, in the order the sign-in screen offers them.
enum class AuthProvider { google, microsoft };

constexpr std::string_view rawValue(AuthProvider provider) {
    return provider == AuthProvider::microsoft ? "microsoft" : "google";
}

template <>
struct EnumCases<AuthProvider> {
    static constexpr std::array all{AuthProvider::google, AuthProvider::microsoft};
};

// The signed-in user.
struct GlimsoraUser {
    std::string uid;
    std::optional<std::string> email;

    friend bool operator==(const GlimsoraUser&, const GlimsoraUser&) = default;
};

// Writes "uid" and, when present, "email".
nlohmann::json toJSON(const GlimsoraUser& user);
// Requires a string "uid"; a missing "email" gives none. Throws DecodingError.
GlimsoraUser glimsoraUserFromJSON(const nlohmann::json& json);

// Where the application stands with the account.
class AuthPhase {
public:
    enum class Case { signedIn, restoring, signedOut };

    static AuthPhase signedIn(GlimsoraUser user) { return AuthPhase(Case::signedIn, std::move(user)); }
    static AuthPhase restoring() { return AuthPhase(Case::restoring, std::nullopt); }
    static AuthPhase signedOut() { return AuthPhase(Case::signedOut, std::nullopt); }

    Case kind() const { return case_; }
    // The signed-in user; null in the other phases.
    const GlimsoraUser* user() const { return user_ ? &*user_ : nullptr; }

    friend bool operator==(const AuthPhase&, const AuthPhase&) = default;

private:
    AuthPhase(Case phase, std::optional<GlimsoraUser> user) : case_(phase), user_(std::move(user)) {}

    Case case_;
    std::optional<GlimsoraUser> user_;
};

// Progress of loading the signed-in user's cameras and settings.
enum class LoadState { loading, ready, error };

// Progress of saving the settings after a change.
enum class SaveState { idle, dirty, saving, saved, error };

// How the signed-in account's copy of the settings stands beside this computer's.
enum class AccountSync {
    // Nothing waits: signed out, loading, or the account has what was changed here.
    inStep,
    // Changes made here have not reached the account for a while: an upload failed and is tried
    // again, or has been on its way for seconds.
    changesWaiting,
    // The account's copy could not be loaded: what this computer shows may not be the account's.
    copyUnknown,
};

} // namespace glimsora
