#include "Glimsora/Account/AuthSessionStore.hpp"

#include "Platform/Foundation/StringFormat.hpp"

namespace glimsora {

namespace {

// What keyring managers show for the item.
constexpr const char* itemLabel = "Glimsora account session";

} // namespace

AuthSessionStore::AuthSessionStore(foundation::UserDefaults defaults)
    : defaults_(std::move(defaults)), logger_("com.durnvexel.glimsora", "auth") {}

std::optional<AuthSession> AuthSessionStore::read() const {
    const secrets::ReadResult result = secrets::readGenericPassword(baseQuery());
    if (result.isNotFound()) {
        return migrateFromDefaults();
    }
    if (const std::string* data = result.data()) {
        return decodeAuthSession(*data);
    }
    logFailure("read", *result.failure());
    return migrateFromDefaults();
}

void AuthSessionStore::save(const AuthSession& session) const {
    lastSaveFailed_ = !store(session);
}

void AuthSessionStore::remove() const {
    secrets::deleteGenericPassword(baseQuery());
    defaults_.removeObject(legacyKey);
}

std::optional<AuthSession> AuthSessionStore::migrateFromDefaults() const {
    const auto data = defaults_.dataValue(legacyKey);
    if (!data) {
        return std::nullopt;
    }
    auto session = decodeAuthSession(*data);
    if (!session) {
        return std::nullopt;
    }
    // The legacy value stays until the session is safely in the secret store, so a store that
    // does not answer this time cannot lose it.
    if (store(*session)) {
        defaults_.removeObject(legacyKey);
        logger_.info("Migrated Firebase session from the user defaults to the Secret Service");
    }
    return session;
}

bool AuthSessionStore::store(const AuthSession& session) const {
    const auto data = encodeAuthSession(session);
    if (!data) {
        return false;
    }
    if (const auto failure = secrets::saveGenericPassword(baseQuery(), *data, itemLabel)) {
        logFailure("save", *failure);
        return false;
    }
    return true;
}

void AuthSessionStore::logFailure(const char* operation, const secrets::Failure& failure) const {
    logger_.error(foundation::formatString("Secret Service %s failed with error %d: %s", operation, failure.code,
                                           failure.message.c_str()));
    if (failure.kind == secrets::Failure::Kind::serviceUnavailable && !toldMemoryOnly_.exchange(true)) {
        logger_.error("No Secret Service answers on the session bus (is a keyring such as gnome-keyring running?); "
                      "the account session is kept in memory for this run only, and signing in will be needed "
                      "again after a restart");
    }
}

PendingAuthStateStore::PendingAuthStateStore(foundation::UserDefaults defaults) : defaults_(std::move(defaults)) {}

std::optional<PendingAuthState> PendingAuthStateStore::read() const {
    const auto data = defaults_.dataValue(key);
    return data ? decodePendingAuthState(*data) : std::nullopt;
}

void PendingAuthStateStore::save(const PendingAuthState& pending) const {
    if (const auto data = encodePendingAuthState(pending)) {
        defaults_.setData(key, *data);
    }
}

void PendingAuthStateStore::clear() const {
    defaults_.removeObject(key);
}

} // namespace glimsora
