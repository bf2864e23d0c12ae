#include "Glimsora/AppModel/OwedSettings.hpp"

#include "Platform/Foundation/UUID.hpp"

#include <algorithm>
#include <cctype>

namespace glimsora {

namespace {

constexpr const char* owedKey = "owed";
constexpr const char* carriedKey = "carried";
constexpr const char* computerKey = "computer";
constexpr const char* uploadsKey = "uploads";

// A mark is a name the document store takes in a field path as it is: "c" and 32 hex digits.
bool isMark(const nlohmann::json& value) {
    if (!value.is_string()) {
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    return text.size() == 33 && text.front() == 'c' &&
           std::all_of(text.begin() + 1, text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string newMark() {
    std::string mark = "c";
    for (const char c : foundation::makeUUIDString()) {
        if (c != '-') {
            mark += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return mark;
}

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

OwedSettings::OwedSettings() : computer_(newMark()) {}

void OwedSettings::restore(const nlohmann::json& record, const std::optional<std::string>& legacyMarkUID,
                           const VcamControlSettings& fileSettings) {
    owed_.clear();
    // The mark and its count of uploads go together: numbers counted afresh under an old mark
    // would pass for uploads that landed long ago.
    const nlohmann::json* computer = member(record, computerKey);
    const nlohmann::json* uploads = member(record, uploadsKey);
    if (computer && isMark(*computer) && uploads && uploads->is_number_unsigned()) {
        computer_ = computer->get<std::string>();
        uploads_ = uploads->get<std::uint64_t>();
    } else {
        computer_ = newMark();
        uploads_ = 0;
    }
    if (record.is_null()) {
        if (legacyMarkUID) {
            owe(*legacyMarkUID, settingsFields(fileSettings));
        }
        return;
    }
    const nlohmann::json* owed = member(record, owedKey);
    if (owed == nullptr || !owed->is_object()) {
        return;
    }
    const nlohmann::json* carried = member(record, carriedKey);
    // Only settings this version knows: the file is read by whatever wrote it last.
    const SettingsFields known = settingsFields(VcamControlSettings::defaults());
    for (const auto& [uid, fields] : owed->items()) {
        if (!fields.is_object()) {
            continue;
        }
        const nlohmann::json* carriedFields = carried ? member(*carried, uid.c_str()) : nullptr;
        std::map<std::string, Owed> kept;
        for (const auto& [path, value] : fields.items()) {
            if (!known.contains(path)) {
                continue;
            }
            Owed entry{value, std::nullopt};
            if (const nlohmann::json* since = carriedFields ? member(*carriedFields, path.c_str()) : nullptr;
                since && since->is_number_unsigned()) {
                entry.carriedSince = since->get<std::uint64_t>();
            }
            kept.emplace(path, std::move(entry));
        }
        if (!kept.empty()) {
            owed_[uid] = std::move(kept);
        }
    }
}

nlohmann::json OwedSettings::record() const {
    nlohmann::json owed = nlohmann::json::object();
    nlohmann::json carried = nlohmann::json::object();
    for (const auto& [uid, fields] : owed_) {
        for (const auto& [path, entry] : fields) {
            owed[uid][path] = entry.value;
            if (entry.carriedSince) {
                carried[uid][path] = *entry.carriedSince;
            }
        }
    }
    return {{owedKey, owed}, {carriedKey, carried}, {computerKey, computer_}, {uploadsKey, uploads_}};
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
        owed[path] = Owed{value, std::nullopt};
    }
}

void OwedSettings::oweUnlessOwed(const std::string& uid, const SettingsFields& fields) {
    if (fields.empty()) {
        return;
    }
    auto& owed = owed_[uid];
    for (const auto& [path, value] : fields) {
        owed.try_emplace(path, Owed{value, std::nullopt});
    }
}

std::uint64_t OwedSettings::carry(const std::string& uid) {
    const std::uint64_t number = ++uploads_;
    if (const auto owed = owed_.find(uid); owed != owed_.end()) {
        for (auto& [path, entry] : owed->second) {
            if (!entry.carriedSince) {
                entry.carriedSince = number;
            }
        }
    }
    return number;
}

void OwedSettings::settle(const std::string& uid, std::uint64_t landed) {
    const auto owed = owed_.find(uid);
    if (owed == owed_.end()) {
        return;
    }
    std::erase_if(owed->second, [landed](const auto& entry) {
        return entry.second.carriedSince && *entry.second.carriedSince <= landed;
    });
    if (owed->second.empty()) {
        owed_.erase(owed);
    }
}

} // namespace glimsora
