#pragma once

#include "Glimsora/Account/AuthSessionStore.hpp"
#include "Glimsora/Account/CloudEndpoints.hpp"
#include "Glimsora/Account/CloudSyncError.hpp"
#include "Glimsora/AppCore/Model/AccountTypes.hpp"
#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/LogSpell.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/Net/URLSession.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace glimsora {

// One version of the settings document: its update time as the store gave it, or none when there
// was no document. An upload names the version it was made on, and the store refuses it once the
// document is another.
struct CloudDocumentVersion {
    std::optional<std::string> updateTime;

    friend bool operator==(const CloudDocumentVersion&, const CloudDocumentVersion&) = default;
};

// The settings document as read: present with its record, present but damaged (no record), or
// absent.
struct CloudSettingsResult {
    bool exists = false;
    // Present when the document holds settings this app can read.
    std::optional<VcamControlSettings> settings;
    // The settings the document holds, by path ("filter.tone"); those it lacks are defaults in
    // `settings`.
    std::set<std::string> fields;
    CloudDocumentVersion version;

    friend bool operator==(const CloudSettingsResult&, const CloudSettingsResult&) = default;
};

// What the store made of an upload.
struct CloudPushResult {
    // Refused: the document is no longer the version the upload was made on.
    bool documentChanged = false;
    // Written: the document's version now.
    CloudDocumentVersion version;

    friend bool operator==(const CloudPushResult&, const CloudPushResult&) = default;
};

// The telemetry token function's answer.
struct TelemetryTokenResult {
    std::string token;
    std::string uid;
    std::string installId;
    std::string platform;
    // "production" when the answer names none; not stored.
    std::string kind;
    foundation::Date expiresAt;

    friend bool operator==(const TelemetryTokenResult&, const TelemetryTokenResult&) = default;
};

// What the cloud client reaches outside itself; tests replace any of it.
struct CloudSyncEnvironment {
    CloudEndpoints endpoints = CloudEndpoints::configured();
    foundation::UserDefaults defaults = foundation::UserDefaults::standard();
    std::function<foundation::Date()> now = [] { return std::chrono::system_clock::now(); };
    // Opens the login page in the user's browser.
    std::function<void(const foundation::URL&)> openURL;
    // Null: the process-wide session.
    net::URLSession* urlSession = nullptr;
};

// The app's client of the back-end services: browser sign-in ending in a custom-token exchange,
// the session kept valid by refreshing its ID token, restoring it at launch, signing out, the
// settings document, and telemetry tokens.
//
// The network operations block their caller until the answer is in, so they are called from a
// worker thread, never from the UI thread; each takes a stop token that cancels its request (the
// operation then throws the transport's cancellation error). The operations may overlap from
// several threads: the session and the pending sign-in state are guarded, and no lock is held
// while a request is in flight. Failures are thrown as CloudSyncError, net::NetError (no answer
// at all) or nlohmann::json::parse_error (a success answer that is not JSON).
class CloudSyncService {
public:
    explicit CloudSyncService(CloudSyncEnvironment environment = {});
    ~CloudSyncService();
    CloudSyncService(const CloudSyncService&) = delete;
    CloudSyncService& operator=(const CloudSyncService&) = delete;

    // --- Sign-in and the session ---

    // The stored session's user, refreshed when needed. Rejected credentials sign out (none);
    // any other failure keeps the stored session and its user. Never throws.
    std::optional<GlimsoraUser> restoreSession(std::stop_token stop = {});
    // Records a pending sign-in and opens the login page; returns its state value.
    std::string startLogin(AuthProvider provider);
    // Checks a callback's token and state and takes the pending sign-in that the state names, in
    // one step: true once for each sign-in. A forged or repeated callback is refused (and logged).
    // Touches only the user defaults, never the network.
    bool claimSignIn(const std::string& customToken, const std::string& state);
    // Exchanges the custom token of a claimed sign-in for a session, stored before it is returned.
    GlimsoraUser exchangeCustomToken(const std::string& customToken, std::stop_token stop = {});
    // Both of the above; a refused claim throws invalidAuthState.
    GlimsoraUser completeSignIn(const std::string& customToken, const std::string& state, std::stop_token stop = {});
    // Forgets the session and any pending sign-in, here and in storage. Sends nothing.
    void signOut();
    // The session in memory while more than 60 s of its ID token remain, else a refreshed one
    // (stored before it is returned).
    AuthSession validSession(std::stop_token stop = {});

    // --- The settings document ---

    // Only the store's own "not found" is no document; an answer without a document's fields and
    // update time (an empty body, "{}") is no answer and throws unexpectedResponse.
    CloudSettingsResult pullCloudSettings(std::stop_token stop = {});
    // Writes the settings named by `fields` (paths such as "filter.tone") with their values in
    // `settings`, on the document as `basedOn` says it is (none: there is no document yet); the
    // document's other settings stay as they are. Every setting at once replaces the settings
    // whole.
    CloudPushResult pushCloudSettings(const VcamControlSettings& settings, const std::vector<std::string>& fields,
                                      const CloudDocumentVersion& basedOn, std::stop_token stop = {});
    // The same with `session`, refreshed first when it is about to end but neither stored nor
    // taken as the signed-in session: a push that outlives the sign-out it was made before.
    CloudPushResult pushCloudSettings(const VcamControlSettings& settings, const std::vector<std::string>& fields,
                                      const CloudDocumentVersion& basedOn, AuthSession session,
                                      std::stop_token stop = {});

    // --- Telemetry ---

    TelemetryTokenResult provisionTelemetryToken(const std::string& installId,
                                                 const std::optional<std::string>& appVersion,
                                                 std::stop_token stop = {});

    // --- Building blocks, public for the operations above and their tests ---

    // Sends `request` once and returns the answer's JSON object (an empty body is an empty
    // object). Non-2xx answers throw httpStatus, or credentialsRejected when `classifyRefreshTokenFailure`
    // is set and the failure is definitive. They are logged as errors, but for an answer whose
    // service status is one of `expectedStatuses` (a pull's "NOT_FOUND": no document yet), which
    // the caller takes as an answer.
    nlohmann::json decodedJSONObject(net::URLRequest request, const std::string& context,
                                     bool classifyRefreshTokenFailure, std::stop_token stop = {},
                                     std::span<const std::string_view> expectedStatuses = {});
    // A new session from the refresh token; not stored.
    AuthSession refreshSession(const std::string& refreshToken, std::stop_token stop = {});
    // The error text of a service's error body, cut to its first 512 characters, or none.
    static std::optional<std::string> firebaseErrorSummary(std::string_view body);

    // The session in memory.
    std::optional<AuthSession> currentSession() const;
    // The session in memory could not be stored (no secret store answers): it ends with this run.
    bool sessionLastsThisRunOnly() const { return sessionStore_.lastSaveFailed(); }

    const CloudEndpoints& endpoints() const { return environment_.endpoints; }

private:
    net::DataTaskResult send(net::URLRequest request, std::stop_token stop);
    // More than 60 s of the session's ID token remain.
    bool isFresh(const AuthSession& session) const;
    void setSession(std::optional<AuthSession> session);
    // Whether `state` is that of this run's pending sign-in or of a recent one stored by an
    // earlier run; a match is used up at once.
    bool takePendingState(const std::string& state);

    CloudSyncEnvironment environment_;
    AuthSessionStore sessionStore_;
    PendingAuthStateStore pendingStore_ GLIMSORA_GUARDED_BY(signInMutex_);
    foundation::Logger logger_;
    // A program that hands over links in a loop must not flood the log, one line per link.
    foundation::LogSpell rejectedCallbacks_;

    mutable foundation::Mutex mutex_;
    std::optional<AuthSession> session_ GLIMSORA_GUARDED_BY(mutex_);
    // Guards the pending sign-in, in memory and in storage.
    foundation::Mutex signInMutex_;
    std::optional<std::string> pendingState_ GLIMSORA_GUARDED_BY(signInMutex_);

    // Where request completions land before they wake the waiting caller.
    foundation::SerialQueue completionQueue_;
};

} // namespace glimsora
