#pragma once

#include "Glimsora/Account/AuthSessionStore.hpp"
#include "Glimsora/Account/CloudEndpoints.hpp"
#include "Glimsora/Account/CloudSyncError.hpp"
#include "Glimsora/Account/SessionKeeper.hpp"
#include "Glimsora/AppCore/Model/AccountTypes.hpp"
#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/LogSpell.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/Net/URLSession.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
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

// Which of a computer's uploads a mark names: its number there, and the run of the app that sent
// it (a random token of each run, which no copy of the settings file shares). A mark an older
// version wrote has no run; one that cannot be read names number 0 of no run.
struct CloudUploadStamp {
    std::uint64_t number = 0;
    std::string run;

    friend bool operator==(const CloudUploadStamp&, const CloudUploadStamp&) = default;
};

// The mark an upload leaves in the settings document: the computer it came from (a name made of
// letters and digits) and which of its uploads it was. A document holds each computer's latest.
struct CloudUploadMark {
    std::string computer;
    CloudUploadStamp stamp;

    friend bool operator==(const CloudUploadMark&, const CloudUploadMark&) = default;
};

// The settings document as read: present with its record, present but damaged (no record), or
// absent.
struct CloudSettingsResult {
    bool exists = false;
    // Present when the document holds settings this app can read.
    std::optional<VcamControlSettings> settings;
    // The settings the document holds readable, by path ("filter.tone"); those it lacks or holds
    // damaged are defaults (numbers out of range clamped) in `settings`.
    std::set<std::string> fields;
    CloudDocumentVersion version;
    // The uploads' marks the document holds: by computer, its latest upload.
    std::map<std::string, CloudUploadStamp> uploads;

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
    // Removes what this computer keeps for the signed-in account besides its session (the
    // telemetry user id and token): run with the stored session's removal whenever a session ends.
    std::function<void()> forgetAccountFiles;
};

// A completed sign-in or a restored session: who is signed in, and the generation that the work
// done for them carries.
struct SignedInUser {
    GlimsoraUser user;
    SessionGeneration generation;

    friend bool operator==(const SignedInUser&, const SignedInUser&) = default;
};

// What the restore at start found.
struct RestoredSession {
    // None: signed out.
    std::optional<SignedInUser> signedIn;
    // The stored session was refused for good and signed out: the refusal, which says to sign in
    // again.
    std::optional<std::string> refusal;

    friend bool operator==(const RestoredSession&, const RestoredSession&) = default;
};

// A sign-in link whose state matched: the sign-in attempt it completes.
struct SignInClaim {
    std::uint64_t attempt = 0;
};

// The app's client of the back-end services: browser sign-in ending in a custom-token exchange,
// the session kept valid by refreshing its ID token, restoring it at launch, signing out, the
// settings document, and telemetry tokens.
//
// The network operations block their caller until the answer is in, so they are called from a
// worker thread, never from the UI thread; each takes a stop token that cancels its request (the
// operation then throws the transport's cancellation error). The operations may overlap from
// several threads: the session is its keeper's, the pending sign-in state is guarded, and no lock
// is held while a request is in flight. Every operation for the signed-in user names the session
// generation it works for; once that has ended it sends nothing more and stores nothing (it throws
// notSignedIn). A request whose ID token the service refuses (401, UNAUTHENTICATED) is sent once
// more with the token renewed, whatever this computer's clock says of it. Failures are thrown as
// CloudSyncError, net::NetError (no answer at all) or nlohmann::json::parse_error (a success answer
// that is not JSON).
class CloudSyncService {
public:
    explicit CloudSyncService(CloudSyncEnvironment environment = {});
    ~CloudSyncService();
    CloudSyncService(const CloudSyncService&) = delete;
    CloudSyncService& operator=(const CloudSyncService&) = delete;

    // --- Sign-in and the session ---

    // The stored session's user, refreshed when needed, as a new generation. Rejected credentials
    // sign out (none, with the refusal); any other failure keeps the stored session and its user.
    // A sign-in or sign-out made while it runs wins: it then finds nobody. Never throws.
    RestoredSession restoreSession(std::stop_token stop = {});
    // Records a pending sign-in and opens the login page; returns its state value. A sign-in
    // claimed before and still exchanging no longer completes.
    std::string startLogin(AuthProvider provider);
    // Checks a callback's token and state and takes the pending sign-in that the state names, in
    // one step: a claim once for each sign-in. A forged or repeated callback is refused (and
    // logged). Touches only the user defaults, never the network.
    std::optional<SignInClaim> claimSignIn(const std::string& customToken, const std::string& state);
    // Exchanges the custom token of a claimed sign-in for a session, which begins a generation and
    // is stored before it is returned; invalidAuthState, with nothing stored, when a sign-out or
    // another sign-in came after the claim. A refusal carries the service's error code only when
    // the service's own error answered (code()); any other failed answer carries none.
    SignedInUser exchangeCustomToken(const std::string& customToken, SignInClaim claim, std::stop_token stop = {});
    // Both of the above; a refused claim throws invalidAuthState.
    SignedInUser completeSignIn(const std::string& customToken, const std::string& state, std::stop_token stop = {});
    // Ends the session's generation and forgets it and any pending sign-in, here at once and in
    // storage (with the account's files) in the background: it never waits for the secret store.
    // Sends nothing. Whatever was on its way for the session stores nothing afterwards.
    void signOut();
    // The generation's session while more than 60 s of its ID token remain, else a refreshed one
    // (stored before it is returned).
    AuthSession validSession(const SessionGeneration& generation, std::stop_token stop = {});
    // The generation's session renewed after the service refused `refused`'s ID token, whatever
    // the clock says; the session in memory when it has been renewed since.
    AuthSession renewedSession(const SessionGeneration& generation, const AuthSession& refused,
                               std::stop_token stop = {});

    // --- The settings document ---

    // Only the store's own "not found" is no document; an answer without a document's fields and
    // update time (an empty body, "{}") is no answer and throws unexpectedResponse.
    CloudSettingsResult pullCloudSettings(const SessionGeneration& generation, std::stop_token stop = {});
    // Writes the settings named by `fields` (paths such as "filter.tone") with their values in
    // `settings`, on the document as `basedOn` says it is (none: there is no document yet), and
    // the upload's `mark` when there is one; the document's other settings and marks stay as they
    // are. Every setting at once replaces the settings whole.
    CloudPushResult pushCloudSettings(const VcamControlSettings& settings, const std::vector<std::string>& fields,
                                      const CloudDocumentVersion& basedOn, const std::optional<CloudUploadMark>& mark,
                                      const SessionGeneration& generation, std::stop_token stop = {});
    // The same with `session`, refreshed when it is about to end or refused but neither stored nor
    // taken as the signed-in session: a push that outlives the sign-out it was made before.
    CloudPushResult pushCloudSettings(const VcamControlSettings& settings, const std::vector<std::string>& fields,
                                      const CloudDocumentVersion& basedOn, const std::optional<CloudUploadMark>& mark,
                                      AuthSession session, std::stop_token stop = {});

    // --- Telemetry ---

    TelemetryTokenResult provisionTelemetryToken(const SessionGeneration& generation, const std::string& installId,
                                                 const std::optional<std::string>& appVersion,
                                                 std::stop_token stop = {});

    // --- Building blocks, public for the operations above and their tests ---

    // Sends `request` once and returns the answer's JSON object (an empty body is an empty
    // object). Non-2xx answers throw httpStatus, or credentialsRejected when `classifyRefreshTokenFailure`
    // is set and the token service itself refused the credentials with one of its codes. They are
    // logged as errors, but for an answer whose service status is one of `expectedStatuses` (a
    // pull's "NOT_FOUND": no document yet), which the caller takes as an answer.
    nlohmann::json decodedJSONObject(net::URLRequest request, const std::string& context,
                                     bool classifyRefreshTokenFailure, std::stop_token stop = {},
                                     std::span<const std::string_view> expectedStatuses = {});
    // A new session from the refresh token; not stored.
    AuthSession refreshSession(const std::string& refreshToken, std::stop_token stop = {});
    // The error text of a service's error body, cut to its first 512 characters, or none.
    static std::optional<std::string> firebaseErrorSummary(std::string_view body);

    // The session in memory.
    std::optional<AuthSession> currentSession() const { return sessions_.session(); }
    // The signed-in session's generation; none while signed out.
    std::optional<SessionGeneration> currentGeneration() const { return sessions_.current(); }
    bool isCurrent(const SessionGeneration& generation) const { return sessions_.isCurrent(generation); }
    // Runs `write` in turn with the session's storage while the generation lasts: what an answer
    // leaves behind for the signed-in user (a file in the shared folder) is removed by the
    // sign-out's own removal, which comes after it. Waits for it, so never on the UI thread.
    bool whileCurrent(const SessionGeneration& generation, const std::function<void()>& write) {
        return sessions_.whileCurrent(generation, write);
    }
    // What the secret store holds once every write asked for so far is done.
    std::optional<AuthSession> storedSession() const { return sessions_.stored(); }
    // The session in memory could not be stored (no secret store answers): it ends with this run.
    bool sessionLastsThisRunOnly() const { return sessions_.lastSaveFailed(); }

    const CloudEndpoints& endpoints() const { return environment_.endpoints; }

private:
    net::DataTaskResult send(net::URLRequest request, std::stop_token stop);
    // The session a request goes with, and how it is renewed once the service refuses its ID token.
    struct RequestAuthority {
        AuthSession session;
        std::function<AuthSession(const AuthSession& refused)> renew;
    };
    // The generation's valid session, renewed by its keeper.
    RequestAuthority authority(const SessionGeneration& generation, std::stop_token stop);
    // A session of its own, refreshed when about to end or refused, never stored.
    RequestAuthority authority(AuthSession session, std::stop_token stop);
    // Sends the request that `build` makes for the authority's session through decodedJSONObject();
    // one whose ID token the service refuses (401, UNAUTHENTICATED) is made again, once, for the
    // renewed session.
    nlohmann::json authorizedJSONObject(const RequestAuthority& authority,
                                        const std::function<net::URLRequest(const AuthSession&)>& build,
                                        const std::string& context, std::stop_token stop,
                                        std::span<const std::string_view> expectedStatuses = {});
    CloudPushResult commitSettings(const VcamControlSettings& settings, const std::vector<std::string>& fields,
                                   const CloudDocumentVersion& basedOn, const std::optional<CloudUploadMark>& mark,
                                   const RequestAuthority& authority, std::stop_token stop);
    // More than 60 s of the session's ID token remain.
    bool isFresh(const AuthSession& session) const;
    // Signs the generation out, unless it has ended already; true when it did.
    bool endIfCurrent(const SessionGeneration& generation);
    // No sign-in pending, and none claimed completes.
    void forgetSignIns() GLIMSORA_REQUIRES(signInMutex_);
    // Whether `state` is that of this run's pending sign-in or of a recent one stored by an
    // earlier run; a match is used up at once, and claimed.
    std::optional<SignInClaim> takePendingState(const std::string& state);

    CloudSyncEnvironment environment_;
    SessionKeeper sessions_;
    PendingAuthStateStore pendingStore_ GLIMSORA_GUARDED_BY(signInMutex_);
    foundation::Logger logger_;
    // A program that hands over links in a loop must not flood the log, one line per link.
    foundation::LogSpell rejectedCallbacks_;

    // Guards the pending sign-in, in memory and in storage, and the sign-in attempts; taken before
    // the keeper's lock.
    foundation::Mutex signInMutex_;
    std::optional<std::string> pendingState_ GLIMSORA_GUARDED_BY(signInMutex_);
    // Counted up by every start of a sign-in and every sign-out: a claimed sign-in completes only
    // while its count is the latest.
    std::uint64_t signInAttempts_ GLIMSORA_GUARDED_BY(signInMutex_) = 0;

    // Where request completions land before they wake the waiting caller.
    foundation::SerialQueue completionQueue_;
};

} // namespace glimsora
