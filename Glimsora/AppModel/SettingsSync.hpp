#pragma once

#include "Glimsora/Account/CloudSyncService.hpp"
#include "Glimsora/AppCore/Settings/SettingsFields.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace glimsora {

// The settings' sync through its whole life: which account is signed in, whether this session
// has read that account's copy (and which version of it), what the user changed since in each
// account (what is owed to it), which uploads are in flight, and what is due next. The model asks
// it and shows what it says. What is owed is kept in the settings file's sync record, so it
// outlives the run; an account's copy is read afresh by every session before anything goes to it.
//
// The rules:
// - Signed out, changes are owed to nobody.
// - From sign-in until this session's pull answers, the settings take no change and nothing goes
//   up.
// - A readable copy wins, with what is owed to the account on top; settings it lacks come from
//   this computer and go up once. No copy at all: this computer's settings stay and go up whole as
//   the account's first copy. An unreadable copy: this computer's settings stay and replace it
//   whole at the next change.
// - A pull that failed leaves the copy unknown: changes are owed, nothing goes up until a pull
//   answers.
// - An upload carries only what is owed, goes only to the account whose copy this session read,
//   one at a time, and is made on the version read: the store refuses it once the document is
//   another, and the copy is read again with what is owed on top. So an upload applied late never
//   undoes a newer one.
class SettingsSync {
public:
    enum class Phase {
        signedOut,
        // Signed in, this session's pull has not answered.
        loading,
        // The account's copy is read: what is owed goes up.
        read,
        // An upload was refused because the document changed: it is read again.
        outdated,
        // The pull failed.
        unknown,
    };

    // What the model is to do next for the signed-in account.
    enum class Due { nothing, pull, upload };

    // One upload: the settings owed to `uid` as they were when it began, on the copy's version.
    struct Upload {
        std::string uid;
        SettingsFields fields;
        CloudDocumentVersion basedOn;
        std::uint64_t id = 0;
    };

    // How an upload ended.
    enum class Outcome { landed, documentChanged, failed };

    // Takes what is owed from a settings file's sync record. A file an older version wrote has no
    // record; its mark beside it (`legacyMarkUID`) owed all of the file's settings to one account.
    void restore(const nlohmann::json& record, const std::optional<std::string>& legacyMarkUID,
                 const VcamControlSettings& fileSettings);
    // The sync record that the settings file keeps.
    nlohmann::json record() const;

    // --- The session ---
    void signedIn(const std::string& uid);
    // Forgets the account and the copy read; what is owed stays owed.
    void signedOut();
    Phase phase() const { return phase_; }
    const std::optional<std::string>& account() const { return account_; }
    // The settings take changes: signed out, or signed in once this session's pull answered.
    bool takesChanges() const { return phase_ != Phase::loading; }

    // --- Pulls ---
    // A pull of `uid` answered; `shown` are the settings this computer shows (with its camera).
    // Returns the user's settings now, or none when `uid` is not the account signed in.
    std::optional<VcamControlSettings> pulled(const std::string& uid, const CloudSettingsResult& copy,
                                              const VcamControlSettings& shown);
    void pullFailed(const std::string& uid);

    // --- Changes ---
    // The user changed `before` into `after`.
    void changed(const VcamControlSettings& before, const VcamControlSettings& after);
    bool owes(const std::string& uid) const { return owed_.contains(uid); }

    // --- Uploads ---
    Due due() const;
    // The upload the signed-in account may have now, counted in flight until uploadEnded(); none
    // unless due() says so.
    std::optional<Upload> beginUpload();
    // Settles what a landed upload carried, unless changed again since. One refused because the
    // document changed makes the copy it was made on outdated.
    void uploadEnded(const Upload& upload, Outcome outcome, const CloudDocumentVersion& landedAs = {});
    // The upload to `uid` in flight no longer holds back the next one (it is being cancelled);
    // its end still settles what it carried if it landed.
    void abandonUpload(const std::string& uid) { uploading_.erase(uid); }
    bool uploading() const { return !uploading_.empty(); }
    bool uploadingTo(const std::string& uid) const { return uploading_.contains(uid); }

    // --- Retries ---
    // The wait before the next try after the troubles in a row so far: none after the first
    // refusal (the copy is read again at once), else `first`, doubled by each further failure or
    // refusal, at most five minutes.
    std::chrono::milliseconds retryWait(std::chrono::milliseconds first) const;

private:
    void owe(const std::string& uid, const SettingsFields& fields);

    Phase phase_ = Phase::signedOut;
    std::optional<std::string> account_;
    // The version of the account's copy that this session read last; none while it is not known.
    std::optional<CloudDocumentVersion> readVersion_;
    // The copy read could not be read: the next change replaces it whole.
    bool replaceWhole_ = false;
    std::map<std::string, SettingsFields> owed_;
    // Each account's upload in flight, by its id.
    std::map<std::string, std::uint64_t> uploading_;
    std::uint64_t uploadsBegun_ = 0;
    // Pulls and uploads that failed since one answered; uploads refused since one landed (a store
    // that refused every upload must not be asked again and again at once).
    int failuresInARow_ = 0;
    int refusalsInARow_ = 0;
};

} // namespace glimsora
