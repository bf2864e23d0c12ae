#pragma once

#include "Glimsora/Account/CloudSyncService.hpp"
#include "Glimsora/AppCore/Settings/SettingsFields.hpp"
#include "Glimsora/AppCore/Model/AccountTypes.hpp"
#include "Glimsora/AppModel/OwedSettings.hpp"
#include "Glimsora/AppModel/SyncSchedule.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace glimsora {

// The settings' sync through its whole life: which session is signed in, whether it has read its
// account's copy (and which version of it), what the user changed in each account that it has not
// received (OwedSettings), which uploads are in flight, and when the next pull or upload is due
// (SyncSchedule). The model asks it what to do and shows what it says.
//
// The rules:
// - Signed out, changes are owed to nobody.
// - From sign-in until this session's pull answers, the settings take no change and nothing goes
//   up.
// - A readable copy wins, with what is owed to the account on top; settings it lacks or holds in a
//   form this app cannot read are filled in from this computer and go up once, owed only while the
//   copy lacks them. No copy at all: this computer's settings stay and go up whole as the account's
//   first copy. An unreadable copy: this computer's settings stay and replace it whole at the next
//   change.
// - A read older than the copy this session knows is dropped and made again when a failed pull
//   would be.
// - A pull that failed leaves the copy unknown: changes are owed, nothing goes up until a pull
//   answers.
// - An upload carries what is owed, goes only to the account whose copy this session read, one at
//   a time, and is made on the version read: the store refuses it once the copy is another, and
//   the copy is read again with what is owed on top. A refusal although the copy read again is the
//   one it was made on is no change of the copy: a failed upload.
// - An upload that landed is recognised in the copy by this computer's mark, so what it carried
//   is settled even when its answer never came; a mark this computer did not write settles nothing
//   (UploadMarks).
// - Work of a session that has ended changes nothing of the session signed in now; an upload of
//   it that landed still settles what it carried.
class SettingsSync {
public:
    enum class Phase {
        signedOut,
        // Signed in, this session's pull has not answered.
        loading,
        // The account's copy is read: what is owed goes up.
        read,
        // An upload was refused because the copy changed: it is read again.
        outdated,
        // The pull failed.
        unknown,
    };

    // What the model is to do next for the signed-in account.
    enum class Due { nothing, pull, upload };

    // One upload: the settings owed to `generation`'s account as they were when it began, on the
    // copy's version, with this computer's mark and the upload's number.
    struct Upload {
        SessionGeneration generation;
        SettingsFields fields;
        CloudDocumentVersion basedOn;
        CloudUploadMark mark;
    };

    // How an upload ended.
    enum class Outcome { landed, documentChanged, failed };

    // What a pull made of the settings.
    struct PullOutcome {
        enum class Kind {
            // The user's settings now are `settings`.
            read,
            // Older than the copy this session knows: to be read again when due() says.
            stale,
            // For a session that has ended.
            ended,
        };
        Kind kind = Kind::ended;
        std::optional<VcamControlSettings> settings;
    };

    explicit SettingsSync(SyncSchedule schedule = SyncSchedule(std::chrono::steady_clock::now, {}));

    // Takes what is owed from a settings file's sync record (see OwedSettings).
    void restore(const nlohmann::json& record, const std::optional<std::string>& legacyMarkUID,
                 const VcamControlSettings& fileSettings) {
        owed_.restore(record, legacyMarkUID, fileSettings);
    }
    // The sync record that the settings file keeps.
    nlohmann::json record() const { return owed_.record(); }

    // --- The session ---
    void signedIn(const SessionGeneration& generation);
    // Forgets the session and the copy read; what is owed stays owed.
    void signedOut();
    Phase phase() const { return phase_; }
    std::optional<std::string> account() const;
    const std::optional<SessionGeneration>& session() const { return session_; }
    bool isCurrent(const SessionGeneration& generation) const { return session_ == generation; }
    // The settings take changes: signed out, or signed in once this session's pull answered.
    bool takesChanges() const { return phase_ != Phase::loading; }

    // --- Pulls ---
    // A pull may begin for the session signed in: none is on its way.
    bool beginPull();
    // A pull of `generation` answered; `shown` are the settings this computer shows (with its
    // camera).
    PullOutcome pulled(const SessionGeneration& generation, const CloudSettingsResult& copy,
                       const VcamControlSettings& shown);
    void pullFailed(const SessionGeneration& generation);

    // --- Changes ---
    // The user changed `before` into `after` by setting the settings `picked` (paths): those are
    // owed with their values, whether they changed or not, and whatever else changed with them.
    void changed(const VcamControlSettings& before, const VcamControlSettings& after,
                 const std::set<std::string>& picked = {});
    bool owes(const std::string& uid) const { return owed_.owes(uid); }
    // The user asked for what is due to go now (a sign-out uploads what is owed).
    void tryNow() { schedule_.tryNow(); }

    // --- Uploads ---
    Due due() const;
    // The upload the signed-in account may have now, counted in flight until uploadEnded(); none
    // unless due() says so. The record changes: it is to be saved before the upload is sent.
    std::optional<Upload> beginUpload();
    // Settles what a landed upload carried. One refused because the copy changed makes the copy
    // it was made on outdated.
    void uploadEnded(const Upload& upload, Outcome outcome, const CloudDocumentVersion& landedAs = {});
    // The upload to `uid` in flight no longer holds back the next one (it is being cancelled);
    // its end still settles what it carried if it landed.
    void abandonUpload(const std::string& uid) { uploading_.erase(uid); }
    bool uploading() const { return !uploading_.empty(); }
    bool uploadingTo(const std::string& uid) const { return uploading_.contains(uid); }

    // --- What to show, and when to look again ---
    AccountSync accountSync() const;
    // The store refuses this computer's uploads although its copy is the one they were made on.
    bool uploadsRefused() const { return uploadsRefused_; }
    // When due() or accountSync() may say otherwise without any other event, after `lookedAt`,
    // when due() was last asked.
    std::optional<SyncSchedule::TimePoint> nextChange(SyncSchedule::TimePoint lookedAt) const {
        return schedule_.nextChange(lookedAt);
    }

private:
    // Forgets everything of the session but what is owed.
    void beginSession(std::optional<SessionGeneration> session, Phase phase);
    // Whether `version` is older than the copy this session knows.
    bool isOlderThanKnown(const CloudDocumentVersion& version) const;
    void know(const CloudDocumentVersion& version);
    // The user's settings after reading `copy` of `uid`'s account.
    VcamControlSettings settingsAfterReading(const std::string& uid, const CloudSettingsResult& copy,
                                             const VcamControlSettings& shown);

    Phase phase_ = Phase::signedOut;
    std::optional<SessionGeneration> session_;
    // The version of the account's copy that the next upload is made on; none while not known.
    std::optional<CloudDocumentVersion> readVersion_;
    // The newest version of the account's copy that this session has seen.
    std::optional<CloudDocumentVersion> knownVersion_;
    // The copy read could not be read: the next change replaces it whole.
    bool replaceWhole_ = false;
    bool pulling_ = false;
    // The last read was older than the copy known: it is made again, also while loading.
    bool readAgain_ = false;
    // The version a refused upload was made on, until the copy is read again.
    std::optional<CloudDocumentVersion> refusedOn_;
    // The user changed something since the last refusal: the upload after the read again goes at once.
    bool changedSinceRefusal_ = false;
    bool uploadsRefused_ = false;
    OwedSettings owed_;
    // Each account's upload in flight, by its number.
    std::map<std::string, std::uint64_t> uploading_;
    SyncSchedule schedule_;
};

} // namespace glimsora
