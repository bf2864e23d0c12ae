#include "Glimsora/AppModel/SettingsSync.hpp"

namespace glimsora {

namespace {

constexpr const char* owedKey = "owed";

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

VcamControlSettings SettingsSync::read(const std::string& uid, const VcamControlSettings& copy, bool damaged) {
    readAccount_ = uid;
    readCopyDamaged_ = damaged;
    const auto owed = owed_.find(uid);
    return owed == owed_.end() ? copy : withFields(copy, owed->second);
}

void SettingsSync::forgetRead() {
    readAccount_.reset();
}

void SettingsSync::changed(const std::optional<std::string>& uid, const VcamControlSettings& before,
                           const VcamControlSettings& after) {
    if (!uid) {
        return;
    }
    SettingsFields changes = changedFields(before, after);
    if (changes.empty()) {
        return;
    }
    if (readCopyDamaged_ && readAccount_ == uid) {
        readCopyDamaged_ = false;
        changes = settingsFields(after);
    }
    SettingsFields& owed = owed_[*uid];
    for (auto& [path, value] : changes) {
        owed[path] = std::move(value);
    }
}

std::optional<SettingsSync::Upload> SettingsSync::beginUpload(const std::string& uid) {
    const auto owed = owed_.find(uid);
    if (readAccount_ != uid || owed == owed_.end() || uploading_.contains(uid)) {
        return std::nullopt;
    }
    const std::uint64_t id = ++uploadsBegun_;
    uploading_[uid] = id;
    return Upload{uid, owed->second, id};
}

void SettingsSync::uploadEnded(const Upload& upload, bool landed) {
    if (const auto inFlight = uploading_.find(upload.uid); inFlight != uploading_.end() && inFlight->second == upload.id) {
        uploading_.erase(inFlight);
    }
    const auto owed = owed_.find(upload.uid);
    if (!landed || owed == owed_.end()) {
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

} // namespace glimsora
