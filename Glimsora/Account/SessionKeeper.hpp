#pragma once

#include "Glimsora/Account/AuthSession.hpp"
#include "Glimsora/Account/AuthSessionStore.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace glimsora {

// One signed-in session, from its sign-in (or its restore at start) to its sign-out: the work
// begun for it carries it, and once it has ended that work changes nothing.
struct SessionGeneration {
    std::uint64_t number = 0;
    std::string uid;

    friend bool operator==(const SessionGeneration&, const SessionGeneration&) = default;
};

// The one owner of the signed-in session: the session in memory, its copy in the secret store,
// and which generation it is. A sign-in or restore begins a generation, a sign-out ends it; a
// refresh of its ID token replaces the session only while its generation lasts. Each step holds
// the owner's lock, store write included, so a sign-out cannot fall between a refresh's check
// and its write: an answer that comes after the sign-out stores nothing. Safe from any thread.
class SessionKeeper {
public:
    explicit SessionKeeper(foundation::UserDefaults defaults);

    // Begins a generation with a new sign-in's session, stored; it replaces any other.
    SessionGeneration begin(const AuthSession& session);
    // Begins a generation with the stored session, unless a generation began or ended since
    // `observed` (number()) was read: a sign-in or sign-out made meanwhile wins.
    std::optional<SessionGeneration> beginStored(const AuthSession& stored, std::uint64_t observed);
    // Ends the current generation: no session in memory or in storage.
    void end();
    // Ends the generation if it is still the current one; true when it was.
    bool end(const SessionGeneration& generation);

    // The count of generations begun or ended so far.
    std::uint64_t number() const;
    std::optional<SessionGeneration> current() const;
    bool isCurrent(const SessionGeneration& generation) const;
    // The generation's session; notSignedIn once it has ended.
    AuthSession session(const SessionGeneration& generation) const;
    // The session in memory, whichever generation it is.
    std::optional<AuthSession> session() const;
    // Replaces the generation's session with its refresh, in memory and stored, and returns it;
    // notSignedIn, with nothing changed, once the generation has ended.
    AuthSession replace(const SessionGeneration& generation, const AuthSession& refreshed);
    // Runs `write` while the generation lasts; its end waits until `write` returns. False, and
    // nothing run, once it has ended.
    bool whileCurrent(const SessionGeneration& generation, const std::function<void()>& write);

    // What the secret store holds.
    std::optional<AuthSession> stored() const { return store_.read(); }
    // The last session stored did not reach the secret store: it lasts only for this run.
    bool lastSaveFailed() const { return store_.lastSaveFailed(); }

private:
    bool isCurrentLocked(const SessionGeneration& generation) const GLIMSORA_REQUIRES(mutex_);
    SessionGeneration beginLocked(const AuthSession& session) GLIMSORA_REQUIRES(mutex_);
    void endLocked() GLIMSORA_REQUIRES(mutex_);

    AuthSessionStore store_;
    mutable foundation::Mutex mutex_;
    std::optional<AuthSession> session_ GLIMSORA_GUARDED_BY(mutex_);
    std::uint64_t number_ GLIMSORA_GUARDED_BY(mutex_) = 0;
};

} // namespace glimsora
