#include "Glimsora/AppModel/SettingsSync.hpp"

#include "Platform/Foundation/ISO8601.hpp"

namespace glimsora {

SettingsSync::SettingsSync(SyncSchedule schedule) : schedule_(std::move(schedule)) {}

void SettingsSync::beginSession(std::optional<SessionGeneration> session, Phase phase) {
    session_ = std::move(session);
    phase_ = phase;
    readVersion_.reset();
    knownVersion_.reset();
    replaceWhole_ = false;
    pulling_ = false;
    readAgain_ = false;
    refusedOn_.reset();
    changedSinceRefusal_ = false;
    uploadsRefused_ = false;
    schedule_.reset();
}

void SettingsSync::signedIn(const SessionGeneration& generation) { beginSession(generation, Phase::loading); }

void SettingsSync::signedOut() { beginSession(std::nullopt, Phase::signedOut); }

std::optional<std::string> SettingsSync::account() const {
    return session_ ? std::optional(session_->uid) : std::nullopt;
}

bool SettingsSync::beginPull() {
    if (!session_ || pulling_) {
        return false;
    }
    pulling_ = true;
    return true;
}

bool SettingsSync::isOlderThanKnown(const CloudDocumentVersion& version) const {
    if (!knownVersion_ || !knownVersion_->updateTime || !version.updateTime) {
        return false;
    }
    const auto known = foundation::parseISO8601(*knownVersion_->updateTime);
    const auto read = foundation::parseISO8601(*version.updateTime);
    return known && read && *read < *known;
}

void SettingsSync::know(const CloudDocumentVersion& version) {
    if (!isOlderThanKnown(version)) {
        knownVersion_ = version;
    }
}

SettingsSync::PullOutcome SettingsSync::pulled(const SessionGeneration& generation, const CloudSettingsResult& copy,
                                               const VcamControlSettings& shown) {
    if (!isCurrent(generation)) {
        return {};
    }
    pulling_ = false;
    // Read before this computer's own upload landed, or before another read answered: taken, it
    // would put older values back. It is read again when a failed read would be: a store that
    // keeps answering an older copy is not asked again and again at once.
    if (isOlderThanKnown(copy.version)) {
        readAgain_ = true;
        schedule_.pullFailed();
        return {.kind = PullOutcome::Kind::stale, .settings = std::nullopt};
    }
    readAgain_ = false;
    schedule_.pullAnswered();
    // The store refused an upload made on the very copy it still holds: not because it changed.
    const bool refusedForAnotherReason = refusedOn_ == copy.version;
    refusedOn_.reset();
    phase_ = Phase::read;
    readVersion_ = copy.version;
    know(copy.version);
    VcamControlSettings settings = settingsAfterReading(generation.uid, copy, shown);
    if (refusedForAnotherReason) {
        uploadsRefused_ = true;
        // A change of the user's since then goes up at once, once; else the next try waits.
        if (!changedSinceRefusal_) {
            schedule_.uploadFailed();
        }
    } else if (!owes(generation.uid)) {
        // The copy holds all that was owed (an upload that landed unheard, say): the trouble that
        // led here is over, and the next starts afresh.
        uploadsRefused_ = false;
        schedule_.caughtUp();
    }
    return {.kind = PullOutcome::Kind::read, .settings = std::move(settings)};
}

VcamControlSettings SettingsSync::settingsAfterReading(const std::string& uid, const CloudSettingsResult& copy,
                                                       const VcamControlSettings& shown) {
    replaceWhole_ = false;
    if (const auto mark = copy.uploads.find(owed_.computer()); mark != copy.uploads.end()) {
        owed_.markRead(uid, mark->second);
    }
    if (!copy.exists) {
        // Nothing was chosen in this account yet: what this computer shows becomes its first copy,
        // unless a copy appears meanwhile.
        owed_.fillIn(uid, settingsFields(shown));
        return shown;
    }
    if (!copy.settings) {
        // Nothing of it can be read: this computer's settings stay, and the next change replaces
        // it whole. A change owed to it already is that change.
        if (!owed_.owes(uid)) {
            replaceWhole_ = true;
            return shown;
        }
        const VcamControlSettings settings = withFields(shown, owed_.owedTo(uid));
        owed_.fillIn(uid, settingsFields(settings));
        return settings;
    }
    // What the copy holds is the account's, a pick made on another computer included; what it
    // lacks comes from this computer, unless the user changed it there, and is owed while the copy
    // lacks it.
    owed_.dropFillIns(uid, copy.fields);
    SettingsFields lacking;
    for (auto& [path, value] : settingsFields(shown)) {
        if (!copy.fields.contains(path)) {
            lacking.emplace(path, std::move(value));
        }
    }
    owed_.fillIn(uid, lacking);
    return withFields(*copy.settings, owed_.owedTo(uid));
}

void SettingsSync::pullFailed(const SessionGeneration& generation) {
    if (!isCurrent(generation)) {
        return;
    }
    pulling_ = false;
    phase_ = Phase::unknown;
    readVersion_.reset();
    replaceWhole_ = false;
    schedule_.pullFailed();
}

void SettingsSync::changed(const VcamControlSettings& before, const VcamControlSettings& after,
                           const std::set<std::string>& picked) {
    if (!session_ || !takesChanges()) {
        return;
    }
    const SettingsFields all = settingsFields(after);
    SettingsFields changes = changedFields(before, after);
    for (const std::string& path : picked) {
        if (const auto value = all.find(path); value != all.end()) {
            changes.insert_or_assign(path, value->second);
        }
    }
    if (changes.empty()) {
        return;
    }
    owed_.owe(session_->uid, changes);
    if (replaceWhole_) {
        // The rest of this computer's settings go with the change, in place of the unreadable copy.
        replaceWhole_ = false;
        owed_.fillIn(session_->uid, all);
    }
    changedSinceRefusal_ = true;
    schedule_.tryNow();
}

SettingsSync::Due SettingsSync::due() const {
    if (!session_ || schedule_.holdsBack()) {
        return Due::nothing;
    }
    switch (phase_) {
    case Phase::signedOut: return Due::nothing;
    case Phase::loading: return readAgain_ && !pulling_ ? Due::pull : Due::nothing;
    case Phase::outdated:
    case Phase::unknown: return pulling_ ? Due::nothing : Due::pull;
    case Phase::read: return owes(session_->uid) && !uploadingTo(session_->uid) ? Due::upload : Due::nothing;
    }
    return Due::nothing;
}

std::optional<SettingsSync::Upload> SettingsSync::beginUpload() {
    if (due() != Due::upload) {
        return std::nullopt;
    }
    const std::string& uid = session_->uid;
    CloudUploadMark mark = owed_.carry(uid);
    uploading_[uid] = mark.stamp.number;
    schedule_.uploadBegan();
    return Upload{*session_, owed_.owedTo(uid), *readVersion_, std::move(mark)};
}

void SettingsSync::uploadEnded(const Upload& upload, Outcome outcome, const CloudDocumentVersion& landedAs) {
    const std::string& uid = upload.generation.uid;
    if (const auto inFlight = uploading_.find(uid); inFlight != uploading_.end() && inFlight->second == upload.mark.stamp.number) {
        uploading_.erase(inFlight);
    }
    const bool thisSession = isCurrent(upload.generation);
    if (thisSession) {
        schedule_.uploadEnded();
    }
    // Made on the copy of the account read last (by this session or the one before it): the copy
    // is what the upload ended it as.
    const bool onTheCopyRead = account() == uid && phase_ == Phase::read && readVersion_ == upload.basedOn;
    switch (outcome) {
    case Outcome::landed:
        owed_.settle(uid, upload.mark.stamp.number);
        if (account() == uid) {
            know(landedAs);
        }
        if (onTheCopyRead) {
            readVersion_ = landedAs;
        }
        if (thisSession) {
            uploadsRefused_ = false;
            schedule_.caughtUp();
        }
        return;
    case Outcome::documentChanged:
        if (thisSession) {
            refusedOn_ = upload.basedOn;
            changedSinceRefusal_ = false;
            schedule_.uploadRefused();
        }
        if (onTheCopyRead) {
            phase_ = Phase::outdated;
            readVersion_.reset();
        }
        return;
    case Outcome::failed:
        if (thisSession) {
            schedule_.uploadFailed();
        }
        return;
    }
}

AccountSync SettingsSync::accountSync() const {
    if (phase_ == Phase::unknown) {
        return AccountSync::copyUnknown;
    }
    if (session_ && owes(session_->uid) && schedule_.changesWaiting()) {
        return AccountSync::changesWaiting;
    }
    return AccountSync::inStep;
}

} // namespace glimsora
