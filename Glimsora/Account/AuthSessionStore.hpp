#pragma once

#include "Glimsora/Account/AuthSession.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Security/Keychain.hpp"

#include <atomic>
#include <optional>

namespace glimsora {

// Keeps the account session across launches as one generic password in the user's secret store,
// and moves a session that an earlier build kept in the user defaults into it. Every operation
// is synchronous, never throws and may be called from any thread. Failures of the secret store
// are only logged: the caller carries on with the session it holds in memory.
class AuthSessionStore {
public:
    explicit AuthSessionStore(foundation::UserDefaults defaults = foundation::UserDefaults::standard());

    const std::string service = "com.durnvexel.glimsora";
    const std::string account = "FirebaseAuthSession";
    const std::string legacyKey = "Glimsora.FirebaseAuthSession";

    // The item's identity in the secret store.
    secrets::GenericPassword baseQuery() const { return {service, account}; }

    // The stored session; when the store has none (or cannot be read), the legacy value, moved
    // into the store. Stored data that does not decode reads as none and is left in place.
    std::optional<AuthSession> read() const;
    // Stores the session, replacing the stored one.
    void save(const AuthSession& session) const;
    // The last session given to save() did not reach the secret store (none answers, or it stayed
    // locked): that sign-in lasts only as long as this run.
    bool lastSaveFailed() const { return lastSaveFailed_; }
    // Removes the stored session and the legacy value.
    void remove() const;

private:
    std::optional<AuthSession> migrateFromDefaults() const;
    // False when the secret store refused the session.
    bool store(const AuthSession& session) const;
    void logFailure(const char* operation, const secrets::Failure& failure) const;

    foundation::UserDefaults defaults_;
    foundation::Logger logger_;
    // The note that sessions last only for this run is logged once.
    mutable std::atomic<bool> toldMemoryOnly_{false};
    mutable std::atomic<bool> lastSaveFailed_{false};
};

// Keeps the record of a browser sign-in that was started and not completed, in the user defaults.
class PendingAuthStateStore {
public:
    explicit PendingAuthStateStore(foundation::UserDefaults defaults = foundation::UserDefaults::standard());

    const std::string key = "Glimsora.PendingFirebaseAuthState";

    // None when absent or undecodable (an undecodable value stays in place). Ageing the record
    // out is the caller's business.
    std::optional<PendingAuthState> read() const;
    void save(const PendingAuthState& pending) const;
    void clear() const;

private:
    foundation::UserDefaults defaults_;
};

} // namespace glimsora
