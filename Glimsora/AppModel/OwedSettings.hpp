#pragma once

#include "Glimsora/AppCore/Settings/SettingsFields.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace glimsora {

// What the user changed on this computer that each account has not received yet, kept in the
// settings file's sync record so that it outlives the run; and how this computer's uploads are
// recognised in an account's copy. Every upload is numbered, and writes this computer's mark (its
// id) with its number into the copy; each owed setting remembers the first upload that carried
// its value. A copy whose mark for this computer is at or past that number holds the value, or a
// newer one another computer chose since: either way it is no longer owed. So an upload that
// landed without its answer (lost, or the app quit or was killed first) is never sent again over
// a newer choice.
class OwedSettings {
public:
    // Nothing owed, with a mark of this computer's own until a record gives its own.
    OwedSettings();

    // Takes what is owed from a settings file's sync record. A file an older version wrote has no
    // record; its mark beside it (`legacyMarkUID`) owed all of the file's settings to one account.
    // A record without this computer's id gets a new one.
    void restore(const nlohmann::json& record, const std::optional<std::string>& legacyMarkUID,
                 const VcamControlSettings& fileSettings);
    // The sync record: "owed" (by uid, the settings and their values, as older versions read it),
    // "carried" (by uid, the first upload that carried each owed value), "computer" and
    // "uploads" (how many uploads this computer has numbered).
    nlohmann::json record() const;

    // This computer's mark in the accounts' copies.
    const std::string& computer() const { return computer_; }

    bool owes(const std::string& uid) const { return owed_.contains(uid); }
    // The settings owed to `uid`, with their values.
    SettingsFields owedTo(const std::string& uid) const;
    // The user set `fields`: owed with these values, carried by no upload yet.
    void owe(const std::string& uid, const SettingsFields& fields);
    // Owed unless already owed with a value of the user's.
    void oweUnlessOwed(const std::string& uid, const SettingsFields& fields);
    // Numbers an upload to `uid`: what it carries of the owed settings is carried from then on.
    std::uint64_t carry(const std::string& uid);
    // The account's copy holds this computer's upload `landed` (or a later one): what the uploads
    // from then on carried is in it, or was replaced there since, and is owed no more.
    void settle(const std::string& uid, std::uint64_t landed);

private:
    struct Owed {
        nlohmann::json value;
        std::optional<std::uint64_t> carriedSince;
    };

    std::map<std::string, std::map<std::string, Owed>> owed_;
    std::string computer_;
    std::uint64_t uploads_ = 0;
};

} // namespace glimsora
