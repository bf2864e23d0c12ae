#include "Glimsora/Account/SessionKeeper.hpp"

#include "Glimsora/Account/CloudSyncError.hpp"

namespace glimsora {

SessionKeeper::SessionKeeper(foundation::UserDefaults defaults) : store_(std::move(defaults)) {}

SessionGeneration SessionKeeper::beginLocked(const AuthSession& session) {
    session_ = session;
    return SessionGeneration{++number_, session.uid};
}

SessionGeneration SessionKeeper::begin(const AuthSession& session) {
    foundation::LockGuard lock(mutex_);
    store_.save(session);
    return beginLocked(session);
}

std::optional<SessionGeneration> SessionKeeper::beginStored(const AuthSession& stored, std::uint64_t observed) {
    foundation::LockGuard lock(mutex_);
    if (number_ != observed) {
        return std::nullopt;
    }
    return beginLocked(stored);
}

void SessionKeeper::endLocked() {
    ++number_;
    session_.reset();
    store_.remove();
}

void SessionKeeper::end() {
    foundation::LockGuard lock(mutex_);
    endLocked();
}

bool SessionKeeper::end(const SessionGeneration& generation) {
    foundation::LockGuard lock(mutex_);
    if (!isCurrentLocked(generation)) {
        return false;
    }
    endLocked();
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

AuthSession SessionKeeper::session(const SessionGeneration& generation) const {
    foundation::LockGuard lock(mutex_);
    if (!isCurrentLocked(generation)) {
        throw CloudSyncError::notSignedIn();
    }
    return *session_;
}

std::optional<AuthSession> SessionKeeper::session() const {
    foundation::LockGuard lock(mutex_);
    return session_;
}

AuthSession SessionKeeper::replace(const SessionGeneration& generation, const AuthSession& refreshed) {
    foundation::LockGuard lock(mutex_);
    if (!isCurrentLocked(generation)) {
        throw CloudSyncError::notSignedIn();
    }
    // Another account's session never takes this generation's place.
    if (refreshed.uid != generation.uid) {
        throw CloudSyncError::unexpectedResponse("Firebase refresh response named another user.");
    }
    session_ = refreshed;
    store_.save(refreshed);
    return refreshed;
}

bool SessionKeeper::whileCurrent(const SessionGeneration& generation, const std::function<void()>& write) {
    foundation::LockGuard lock(mutex_);
    if (!isCurrentLocked(generation)) {
        return false;
    }
    write();
    return true;
}

} // namespace glimsora
