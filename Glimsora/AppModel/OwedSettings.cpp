/*
 * Keeps, for each account uid, every owed setting's value, the number of the first upload that
 * carried it, and whether it was filled in. restore and restoreOwed rebuild this from the sync
 * record, and record writes it back together with the marks. owe and fillIn add entries and carry
 * stamps them. settle, directly or through markRead, removes those carried at or before a landed
 * number, and dropFillIns removes filled-in entries the copy now holds. owed_ never keeps an empty
 * map for a uid, so owes() is true only while something is owed.
 */
#include "Glimsora/AppModel/OwedSettings.hpp"

#include <algorithm>

namespace glimsora {

namespace {

constexpr const char* owedKey = "owed";
constexpr const char* carriedKey = "carried";
constexpr const char* filledInKey = "filledIn";

// A missing member and a non-object both give null, so a record with wrong types reads as holding
// nothing instead of throwing.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A missing or non-array list lists nothing.
bool listed(const nlohmann::json* list, const std::string& path) {
    return list && list->is_array() && std::find(list->begin(), list->end(), path) != list->end();
}

} // namespace

void OwedSettings::restore(const nlohmann::json& record, const std::optional<std::string>& legacyMarkUID,
                           const VcamControlSettings& fileSettings) {
    // Cleared first, so a restore replaces what was owed instead of merging into it.
    owed_.clear();
    marks_.restore(record);
    if (record.is_null()) {
        if (legacyMarkUID) {
            // Each of the file's settings becomes owed as an uncarried pick, so the next upload
            // sends them all.
            owe(*legacyMarkUID, settingsFields(fileSettings));
        }
        return;
    }
    restoreOwed(record);
}

void OwedSettings::restoreOwed(const nlohmann::json& record) {
    const nlohmann::json* owed = member(record, owedKey);
    if (owed == nullptr || !owed->is_object()) {
        return;
    }
    const nlohmann::json* carried = member(record, carriedKey);
    const nlohmann::json* filledIn = member(record, filledInKey);
    // Only settings this version knows: the file is read by whatever wrote it last.
    const SettingsFields known = settingsFields(VcamControlSettings::defaults());
    for (const auto& [uid, fields] : owed->items()) {
        if (!fields.is_object()) {
            continue;
        }
        const nlohmann::json* carriedFields = carried ? member(*carried, uid.c_str()) : nullptr;
        const nlohmann::json* filledInFields = filledIn ? member(*filledIn, uid.c_str()) : nullptr;
        std::map<std::string, Owed> kept;
        for (const auto& [path, value] : fields.items()) {
            if (!known.contains(path)) {
                continue;
            }
            // Only an unsigned number counts as a carry. Any other value leaves the entry
            // uncarried, so it stays owed until a later carry stamps it.
            Owed entry{value, std::nullopt, listed(filledInFields, path)};
            if (const nlohmann::json* since = carriedFields ? member(*carriedFields, path.c_str()) : nullptr;
                since && since->is_number_unsigned()) {
                entry.carriedSince = since->get<std::uint64_t>();
            }
            kept.emplace(path, std::move(entry));
        }
        // A uid with no known settings left is dropped, keeping owes() false for it.
        if (!kept.empty()) {
            owed_[uid] = std::move(kept);
        }
    }
}

nlohmann::json OwedSettings::record() const {
    nlohmann::json owed = nlohmann::json::object();
    nlohmann::json carried = nlohmann::json::object();
    nlohmann::json filledIn = nlohmann::json::object();
    for (const auto& [uid, fields] : owed_) {
        for (const auto& [path, entry] : fields) {
            // operator[] creates each uid's object, and push_back turns a missing entry into an
            // array. So only uids with carried or filled-in entries appear under those keys.
            owed[uid][path] = entry.value;
            if (entry.carriedSince) {
                carried[uid][path] = *entry.carriedSince;
            }
            if (entry.filledIn) {
                filledIn[uid].push_back(path);
            }
        }
    }
    nlohmann::json record = {{owedKey, owed}, {carriedKey, carried}, {filledInKey, filledIn}};
    marks_.write(record);
    return record;
}

SettingsFields OwedSettings::owedTo(const std::string& uid) const {
    SettingsFields fields;
    if (const auto owed = owed_.find(uid); owed != owed_.end()) {
        for (const auto& [path, entry] : owed->second) {
            fields.emplace(path, entry.value);
        }
    }
    return fields;
}

void OwedSettings::owe(const std::string& uid, const SettingsFields& fields) {
    if (fields.empty()) {
        return;
    }
    auto& owed = owed_[uid];
    for (const auto& [path, value] : fields) {
        // Overwriting resets carriedSince and filledIn: a new pick counts as uncarried even if an
        // earlier upload carried an older value.
        owed[path] = Owed{value, std::nullopt, false};
    }
}

void OwedSettings::fillIn(const std::string& uid, const SettingsFields& fields) {
    if (fields.empty()) {
        return;
    }
    auto& owed = owed_[uid];
    for (const auto& [path, value] : fields) {
        // An existing entry, whether a pick or an earlier fill-in, keeps its value and stamp.
        owed.try_emplace(path, Owed{value, std::nullopt, true});
    }
}

void OwedSettings::dropFillIns(const std::string& uid, const std::set<std::string>& held) {
    const auto owed = owed_.find(uid);
    if (owed == owed_.end()) {
        return;
    }
    // Picks stay owed even when the copy already holds those settings.
    std::erase_if(owed->second, [&held](const auto& entry) { return entry.second.filledIn && held.contains(entry.first); });
    if (owed->second.empty()) {
        owed_.erase(owed);
    }
}

CloudUploadMark OwedSettings::carry(const std::string& uid) {
    CloudUploadMark mark = marks_.next();
    if (const auto owed = owed_.find(uid); owed != owed_.end()) {
        for (auto& [path, entry] : owed->second) {
            // Only the first carry stamps. For example, carried by 5 and again by 6, the entry
            // keeps 5, so a landed 5 settles it.
            if (!entry.carriedSince) {
                entry.carriedSince = mark.stamp.number;
            }
        }
    }
    return mark;
}

void OwedSettings::markRead(const std::string& uid, const CloudUploadStamp& stamp) {
    if (marks_.isOwn(stamp)) {
        settle(uid, stamp.number);
    } else {
        marks_.takeNewName();
    }
}

void OwedSettings::settle(const std::string& uid, std::uint64_t landed) {
    const auto owed = owed_.find(uid);
    if (owed == owed_.end()) {
        return;
    }
    // Uncarried entries stay. For example, with entries carried since 3 and 7, landed 5 removes
    // only the 3.
    std::erase_if(owed->second, [landed](const auto& entry) {
        return entry.second.carriedSince && *entry.second.carriedSince <= landed;
    });
    if (owed->second.empty()) {
        owed_.erase(owed);
    }
}

} // namespace glimsora
