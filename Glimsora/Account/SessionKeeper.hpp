#pragma once

#include "Glimsora/Account/AuthSession.hpp"
#include "Glimsora/Account/AuthSessionStore.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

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
// what else this computer keeps for the account, and which generation it is. A sign-in or restore
// begins a generation, a sign-out ends it; a refresh of its ID token replaces the session only
// while its generation lasts. The lock guards the memory alone, so no caller ever waits for the
// secret store (which may wait on its unlock prompt) to learn or end the session. Every write to
// storage goes through one queue, in the order asked, and is made only if its generation is still
// the current one when its turn comes; an end's removals are queued after every write asked for
// before it. So an answer that comes after a sign-out stores nothing, or is removed again at once.
// Safe from any thread.
class SessionKeeper {
public:
    // `forgetAccountFiles` removes what this computer keeps for the account besides its session;
    // it runs with the stored session's removal at every end of a generation.
    SessionKeeper(foundation::UserDefaults defaults, std::function<void()> forgetAccountFiles);
    // Finishes every write asked for.
    ~SessionKeeper();
    SessionKeeper(const SessionKeeper&) = delete;
    SessionKeeper& operator=(const SessionKeeper&) = delete;

    // Begins a generation with a new sign-in's session, which replaces any other; it is stored
    // in the background (settle() waits for it).
    SessionGeneration begin(const AuthSession& session);
    // Begins a generation with the stored session, unless a generation began or ended since
    // `observed` (number()) was read: a sign-in or sign-out made meanwhile wins.
    std::optional<SessionGeneration> beginStored(const AuthSession& stored, std::uint64_t observed);
    // Ends the current generation: no session in memory at once, and none in storage nor any of
    // the account's files once the queue has come to it. Never waits for storage.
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
    // Replaces the generation's session with its refresh, in memory and then in storage, and
    // returns it once stored; notSignedIn once the generation has ended (before: with nothing
    // changed; while it was being stored: the end's removal comes after).
    AuthSession replace(const SessionGeneration& generation, const AuthSession& refreshed);
    // Runs `write` (of a file kept for the account) in its turn among the writes to storage, if
    // the generation is still current then, and waits for it; false, and nothing run, once it has
    // ended. What `write` throws is thrown here.
    bool whileCurrent(const SessionGeneration& generation, const std::function<void()>& write);
    // Waits until every write asked for so far is done.
    void settle() const;

    // What the secret store holds once every write asked for so far is done; a session an
    // earlier build kept in the user defaults is moved into the store in the same turn.
    std::optional<AuthSession> stored() const;
    // The last session stored did not reach the secret store: it lasts only for this run.
    bool lastSaveFailed() const { return store_.lastSaveFailed(); }

private:
    bool isCurrentLocked(const SessionGeneration& generation) const GLIMSORA_REQUIRES(mutex_);
    // The generation's session in memory, while it lasts.
    std::optional<AuthSession> sessionIfCurrent(const SessionGeneration& generation) const;
    // Queues the storing of the generation's session as memory holds it when its turn comes.
    void storeInTurn(const SessionGeneration& generation);
    // Queues the removal of the stored session and the account's files.
    void forgetInTurn();

    AuthSessionStore store_;
    std::function<void()> forgetAccountFiles_;
    mutable foundation::Mutex mutex_;
    std::optional<AuthSession> session_ GLIMSORA_GUARDED_BY(mutex_);
    std::uint64_t number_ GLIMSORA_GUARDED_BY(mutex_) = 0;
    // Declared last: destroyed first, after it has run what is queued, while what that uses lives.
    mutable foundation::SerialQueue storage_;
};

} // namespace glimsora
