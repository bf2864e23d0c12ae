#pragma once

#include "Glimsora/AppCore/Settings/SettingsFields.hpp"
#include "Glimsora/AppModel/UploadMarks.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace glimsora {

// What each account has not received yet of this computer's settings, kept in the settings file's
// sync record so that it outlives the run; and what settles it. Two kinds are owed: the user's
// picks, and settings filled in from this computer where the account's copy lacks them or holds
// them unreadable, which are owed only while it does. Every upload is numbered and leaves this
// computer's mark in the copy (UploadMarks); each owed setting remembers the first upload that
// carried its value. A copy whose mark is this computer's own, at or past that number, holds the
// value, or a newer one another computer chose since: either way it is no longer owed. So an upload
// that landed without its answer (lost, or the app quit or was killed first) is never sent again
// over a newer choice, and a mark this computer did not write settles nothing.
class OwedSettings {
public:
    // Takes what is owed from a settings file's sync record. A file an older version wrote has no
    // record; its mark beside it (`legacyMarkUID`) owed all of the file's settings to one account.
    void restore(const nlohmann::json& record, const std::optional<std::string>& legacyMarkUID,
                 const VcamControlSettings& fileSettings);
    // The sync record: "owed" (by uid, the settings and their values, as older versions read it),
    // "carried" (by uid, the first upload that carried each owed value), "filledIn" (by uid, the
    // owed settings that were filled in) and this computer's marks (UploadMarks::write).
    nlohmann::json record() const;

    // This computer's name in the accounts' copies.
    const std::string& computer() const { return marks_.computer(); }

    bool owes(const std::string& uid) const { return owed_.contains(uid); }
    // The settings owed to `uid`, with their values.
    SettingsFields owedTo(const std::string& uid) const;
    // The user picked `fields`: owed with these values, carried by no upload yet.
    void owe(const std::string& uid, const SettingsFields& fields);
    // This computer's values for settings the account's copy lacks: owed unless owed already.
    void fillIn(const std::string& uid, const SettingsFields& fields);
    // The account's copy holds `held` readable: what was filled in for them is owed no more.
    void dropFillIns(const std::string& uid, const std::set<std::string>& held);
    // Numbers an upload to `uid`: what it carries of the owed settings is carried from then on.
    CloudUploadMark carry(const std::string& uid);
    // The mark a read of `uid`'s copy found under this computer's name: its own settles what it
    // carried; another's makes this computer take a new name.
    void markRead(const std::string& uid, const CloudUploadStamp& stamp);
    // The account's copy holds this computer's upload `landed` (or a later one): what the uploads
    // from then on carried is in it, or was replaced there since, and is owed no more.
    void settle(const std::string& uid, std::uint64_t landed);

private:
    struct Owed {
        nlohmann::json value;
        std::optional<std::uint64_t> carriedSince;
        bool filledIn = false;
    };

    void restoreOwed(const nlohmann::json& record);

    std::map<std::string, std::map<std::string, Owed>> owed_;
    UploadMarks marks_;
};

} // namespace glimsora
