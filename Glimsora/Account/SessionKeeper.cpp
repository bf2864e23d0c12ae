#include "Glimsora/Account/SessionKeeper.hpp"

#include "Glimsora/Account/CloudSyncError.hpp"

namespace glimsora {

SessionKeeper::SessionKeeper(foundation::UserDefaults defaults, std::function<void()> forgetAccountFiles)
    : store_(std::move(defaults)),
      forgetAccountFiles_(std::move(forgetAccountFiles)),
      storage_("Glimsora.SessionStorage") {}

SessionKeeper::~SessionKeeper() = default;

SessionGeneration SessionKeeper::begin(const AuthSession& session) {
    SessionGeneration generation;
    {
        foundation::LockGuard lock(mutex_);
        session_ = session;
        generation = SessionGeneration{++number_, session.uid};
    }
    storeInTurn(generation);
    return generation;
}

std::optional<SessionGeneration> SessionKeeper::beginStored(const AuthSession& stored, std::uint64_t observed) {
    foundation::LockGuard lock(mutex_);
    if (number_ != observed) {
        return std::nullopt;
    }
    session_ = stored;
    return SessionGeneration{++number_, stored.uid};
}

void SessionKeeper::end() {
    {
        foundation::LockGuard lock(mutex_);
        ++number_;
        session_.reset();
    }
    forgetInTurn();
}

bool SessionKeeper::end(const SessionGeneration& generation) {
    {
        foundation::LockGuard lock(mutex_);
        if (!isCurrentLocked(generation)) {
            return false;
        }
        ++number_;
        session_.reset();
    }
    forgetInTurn();
    return true;
}

std::uint64_t SessionKeeper::number() const {
    foundation::LockGuard lock(mutex_);
    return number_;
}

std::optional<SessionGeneration> SessionKeeper::current() const {
    foundation::LockGuard lock(mutex_);
    if (!session_) {
        return std::nullopt;
    }
    return SessionGeneration{number_, session_->uid};
}

bool SessionKeeper::isCurrentLocked(const SessionGeneration& generation) const {
    return session_ && generation.number == number_ && generation.uid == session_->uid;
}

bool SessionKeeper::isCurrent(const SessionGeneration& generation) const {
    foundation::LockGuard lock(mutex_);
    return isCurrentLocked(generation);
}

std::optional<AuthSession> SessionKeeper::sessionIfCurrent(const SessionGeneration& generation) const {
    foundation::LockGuard lock(mutex_);
    return isCurrentLocked(generation) ? session_ : std::nullopt;
}

AuthSession SessionKeeper::session(const SessionGeneration& generation) const {
    std::optional<AuthSession> session = sessionIfCurrent(generation);
    if (!session) {
        throw CloudSyncError::notSignedIn();
    }
    return *session;
}

std::optional<AuthSession> SessionKeeper::session() const {
    foundation::LockGuard lock(mutex_);
    return session_;
}

AuthSession SessionKeeper::replace(const SessionGeneration& generation, const AuthSession& refreshed) {
    {
        foundation::LockGuard lock(mutex_);
        if (!isCurrentLocked(generation)) {
            throw CloudSyncError::notSignedIn();
        }
        // Another account's session never takes this generation's place.
        if (refreshed.uid != generation.uid) {
            throw CloudSyncError::unexpectedResponse("Firebase refresh response named another user.");
        }
        session_ = refreshed;
    }
    storeInTurn(generation);
    settle();
    // Signed out while the secret store took its time: nothing more goes out for the session.
    if (!isCurrent(generation)) {
        throw CloudSyncError::notSignedIn();
    }
    return refreshed;
}

bool SessionKeeper::whileCurrent(const SessionGeneration& generation, const std::function<void()>& write) {
    bool wrote = false;
    storage_.sync([&] {
        if (isCurrent(generation)) {
            write();
            wrote = true;
        }
    });
    return wrote;
}

void SessionKeeper::settle() const {
    storage_.sync([] {});
}

std::optional<AuthSession> SessionKeeper::stored() const {
    std::optional<AuthSession> stored;
    storage_.sync([&] { stored = store_.read(); });
    return stored;
}

void SessionKeeper::storeInTurn(const SessionGeneration& generation) {
    storage_.async([this, generation] {
        // A generation that ended meanwhile stores nothing: its end's removal is queued after.
        if (const std::optional<AuthSession> session = sessionIfCurrent(generation)) {
            store_.save(*session);
        }
    });
}

void SessionKeeper::forgetInTurn() {
    storage_.async([this] {
        store_.remove();
        if (forgetAccountFiles_) {
            forgetAccountFiles_();
        }
    });
}

} // namespace glimsora
