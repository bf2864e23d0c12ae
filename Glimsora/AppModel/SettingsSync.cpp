#include "Glimsora/AppModel/SettingsSync.hpp"

#include <algorithm>

namespace glimsora {

namespace {

constexpr const char* owedKey = "owed";
constexpr std::chrono::milliseconds longestRetryWait = std::chrono::minutes(5);

} // namespace

void SettingsSync::restore(const nlohmann::json& record, const std::optional<std::string>& legacyMarkUID,
                           const VcamControlSettings& fileSettings) {
    owed_.clear();
    if (record.is_null()) {
        if (legacyMarkUID) {
            owed_[*legacyMarkUID] = settingsFields(fileSettings);
        }
        return;
    }
    const auto owed = record.is_object() ? record.find(owedKey) : record.end();
    if (owed == record.end() || !owed->is_object()) {
        return;
    }
    // Only settings this version knows: the file is read by whatever wrote it last.
    const SettingsFields known = settingsFields(VcamControlSettings::defaults());
    for (const auto& [uid, fields] : owed->items()) {
        if (!fields.is_object()) {
            continue;
        }
        SettingsFields kept;
        for (const auto& [path, value] : fields.items()) {
            if (known.contains(path)) {
                kept.emplace(path, value);
            }
        }
        if (!kept.empty()) {
            owed_[uid] = std::move(kept);
        }
    }
}

nlohmann::json SettingsSync::record() const {
    nlohmann::json owed = nlohmann::json::object();
    for (const auto& [uid, fields] : owed_) {
        owed[uid] = fields;
    }
    return {{owedKey, owed}};
}

void SettingsSync::signedIn(const std::string& uid) {
    account_ = uid;
    phase_ = Phase::loading;
    readVersion_.reset();
    replaceWhole_ = false;
    failuresInARow_ = 0;
    refusalsInARow_ = 0;
}

void SettingsSync::signedOut() {
    account_.reset();
    phase_ = Phase::signedOut;
    readVersion_.reset();
    replaceWhole_ = false;
    failuresInARow_ = 0;
    refusalsInARow_ = 0;
}

std::optional<VcamControlSettings> SettingsSync::pulled(const std::string& uid, const CloudSettingsResult& copy,
                                                        const VcamControlSettings& shown) {
    if (account_ != uid) {
        return std::nullopt;
    }
    phase_ = Phase::read;
    readVersion_ = copy.version;
    replaceWhole_ = false;
    failuresInARow_ = 0;
    if (!copy.exists) {
        // Nothing was chosen in this account yet: what this computer shows becomes its first copy.
        owed_[uid] = settingsFields(shown);
        return shown;
    }
    const auto owed = owed_.find(uid);
    if (!copy.settings) {
        // Nothing of it can be read: this computer's settings stay, and the next change replaces
        // it whole. A change owed to it already is that change.
        if (owed == owed_.end()) {
            replaceWhole_ = true;
            return shown;
        }
        const VcamControlSettings settings = withFields(shown, owed->second);
        owed->second = settingsFields(settings);
        return settings;
    }
    // What the copy holds is the account's; what it lacks comes from this computer, unless the user
    // changed it there, and goes up once.
    SettingsFields& owedNow = owed_[uid];
    for (auto& [path, value] : settingsFields(shown)) {
        if (!copy.fields.contains(path)) {
            owedNow.try_emplace(path, std::move(value));
        }
    }
    const VcamControlSettings settings = withFields(*copy.settings, owedNow);
    if (owedNow.empty()) {
        owed_.erase(uid);
    }
    return settings;
}

void SettingsSync::pullFailed(const std::string& uid) {
    if (account_ != uid) {
        return;
    }
    phase_ = Phase::unknown;
    readVersion_.reset();
    replaceWhole_ = false;
    ++failuresInARow_;
}

void SettingsSync::changed(const VcamControlSettings& before, const VcamControlSettings& after) {
    if (!account_ || !takesChanges()) {
        return;
    }
    SettingsFields changes = changedFields(before, after);
    if (changes.empty()) {
        return;
    }
    if (replaceWhole_) {
        replaceWhole_ = false;
        changes = settingsFields(after);
    }
    owe(*account_, changes);
}

void SettingsSync::owe(const std::string& uid, const SettingsFields& fields) {
    SettingsFields& owed = owed_[uid];
    for (const auto& [path, value] : fields) {
        owed[path] = value;
    }
}

SettingsSync::Due SettingsSync::due() const {
    switch (phase_) {
    case Phase::signedOut:
    case Phase::loading: return Due::nothing;
    case Phase::outdated:
    case Phase::unknown: return Due::pull;
    case Phase::read: return owes(*account_) && !uploadingTo(*account_) ? Due::upload : Due::nothing;
    }
    return Due::nothing;
}

std::optional<SettingsSync::Upload> SettingsSync::beginUpload() {
    if (due() != Due::upload) {
        return std::nullopt;
    }
    const std::uint64_t id = ++uploadsBegun_;
    uploading_[*account_] = id;
    return Upload{*account_, owed_.at(*account_), *readVersion_, id};
}

void SettingsSync::uploadEnded(const Upload& upload, Outcome outcome, const CloudDocumentVersion& landedAs) {
    if (const auto inFlight = uploading_.find(upload.uid); inFlight != uploading_.end() && inFlight->second == upload.id) {
        uploading_.erase(inFlight);
    }
    // Made on the copy this session read last: the copy is what the upload ended it as.
    const bool onTheCopyRead = account_ == upload.uid && phase_ == Phase::read && readVersion_ == upload.basedOn;
    switch (outcome) {
    case Outcome::failed: ++failuresInARow_; return;
    case Outcome::documentChanged:
        ++refusalsInARow_;
        if (onTheCopyRead) {
            phase_ = Phase::outdated;
            readVersion_.reset();
        }
        return;
    case Outcome::landed: break;
    }
    failuresInARow_ = 0;
    refusalsInARow_ = 0;
    if (onTheCopyRead) {
        readVersion_ = landedAs;
    }
    const auto owed = owed_.find(upload.uid);
    if (owed == owed_.end()) {
        return;
    }
    for (const auto& [path, value] : upload.fields) {
        if (const auto entry = owed->second.find(path); entry != owed->second.end() && entry->second == value) {
            owed->second.erase(entry);
        }
    }
    if (owed->second.empty()) {
        owed_.erase(owed);
    }
}

std::chrono::milliseconds SettingsSync::retryWait(std::chrono::milliseconds first) const {
    const int tries = failuresInARow_ + std::max(refusalsInARow_ - 1, 0);
    if (tries == 0) {
        return std::chrono::milliseconds(0);
    }
    return std::min<std::chrono::milliseconds>(first * (1 << std::min(tries - 1, 8)), longestRetryWait);
}

} // namespace glimsora
