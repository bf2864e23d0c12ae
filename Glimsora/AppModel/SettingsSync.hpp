#pragma once

#include "Glimsora/AppCore/Settings/SettingsFields.hpp"

#include <map>
#include <optional>
#include <cstdint>
#include <string>

namespace glimsora {

// Decides which copy of the settings is the truth and what may be uploaded to whom. It knows
// which account's copy this computer last read, what the user changed since in each
// account (what is owed to it) and which uploads are in flight. What is owed is kept in the
// settings file's sync record, so it outlives the run; an account's copy is read afresh by every
// run before anything goes to it.
//
// The rules: an upload goes only to the account whose copy was read last, and carries only the
// settings the user changed there; changes made while signed out are owed to nobody; a change
// owed to one account never goes to another.
class SettingsSync {
public:
    // One upload: the settings owed to `uid`, as they were when it began.
    struct Upload {
        std::string uid;
        SettingsFields fields;
        std::uint64_t id = 0;
    };

    // Takes what is owed from a settings file's sync record. A file an older version wrote has no
    // record; its mark beside it (`legacyMarkUID`) owed all of the file's settings to one account.
    void restore(const nlohmann::json& record, const std::optional<std::string>& legacyMarkUID,
                 const VcamControlSettings& fileSettings);
    // The sync record that the settings file keeps.
    nlohmann::json record() const;

    // A pull of `uid` answered, with `copy` the account's settings (the defaults when it has
    // none). Returns what the user's settings are now: the copy with the changes owed to `uid`
    // written over it. A `damaged` copy (a document without readable settings) is replaced
    // whole by the user's next change there.
    VcamControlSettings read(const std::string& uid, const VcamControlSettings& copy, bool damaged = false);
    // A pull failed or the session ended: no account's copy is known until the next pull answers.
    void forgetRead();
    // The account whose copy was read last, while it is known.
    const std::optional<std::string>& readAccount() const { return readAccount_; }

    // The user changed `before` into `after`, signed in as `uid` (none: signed out).
    void changed(const std::optional<std::string>& uid, const VcamControlSettings& before,
                 const VcamControlSettings& after);
    bool owes(const std::string& uid) const { return owed_.contains(uid); }

    // The upload `uid` may have now, counted in flight until uploadEnded(); none while its copy is
    // not the one read last, nothing is owed to it or an upload to it is in flight.
    std::optional<Upload> beginUpload(const std::string& uid);
    // A landed upload settles what it carried, unless changed again since.
    void uploadEnded(const Upload& upload, bool landed);
    // The upload to `uid` in flight no longer holds back the next one (it is being cancelled);
    // its end still settles what it carried if it landed.
    void abandonUpload(const std::string& uid) { uploading_.erase(uid); }
    bool uploading() const { return !uploading_.empty(); }
    bool uploadingTo(const std::string& uid) const { return uploading_.contains(uid); }

private:
    std::optional<std::string> readAccount_;
    bool readCopyDamaged_ = false;
    std::map<std::string, SettingsFields> owed_;
    // Each account's upload in flight, by its id.
    std::map<std::string, std::uint64_t> uploading_;
    std::uint64_t uploadsBegun_ = 0;
};

} // namespace glimsora
