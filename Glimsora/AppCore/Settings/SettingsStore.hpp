#pragma once

#include "Glimsora/AppCore/Model/JSONCoding.hpp"
#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"

#include <filesystem>
#include <string>

namespace glimsora {

struct SettingsReadResult {
    VcamControlSettings settings;
    // Always the current file, also when the legacy file was read.
    std::filesystem::path path;
    // A file was found and read.
    bool exists = false;
    // What the file keeps beside the settings for the account sync (its "sync" member); null
    // without one.
    nlohmann::json syncRecord;

    friend bool operator==(const SettingsReadResult&, const SettingsReadResult&) = default;
};

// A settings file that holds something other than settings (cut short, not JSON, far too large):
// `path` names it.
class DamagedSettingsFile : public DecodingError {
public:
    explicit DamagedSettingsFile(std::filesystem::path path);
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct SettingsWriteResult {
    // The record exactly as written.
    VcamControlSettings settings;
    std::filesystem::path path;

    friend bool operator==(const SettingsWriteResult&, const SettingsWriteResult&) = default;
};

// Reads and writes "config.json", the settings that the camera daemon follows, in the shared
// container. Keeps no state: every call looks at the file system afresh.
class SettingsStore {
public:
    static constexpr const char* currentFolderName = "Glimsora";
    static constexpr const char* legacyFolderName = "PallavornControl";
    static constexpr const char* fileName = "config.json";

    // "Library/Application Support/<folderName>" in the shared container; creates nothing.
    std::filesystem::path configDirectory(const std::string& folderName) const;

    // The current file, else the legacy one, sanitised; the defaults with `exists` false when
    // neither exists. Throws std::system_error when the file cannot be read (also when it is not a
    // regular file) and DamagedSettingsFile when it is larger than a megabyte or not JSON
    // beginning with an object or an array (the legacy file is then not tried).
    SettingsReadResult read() const;

    // Sanitises the record, forces schema version 2, gain 1, mask bypass off and debug mode off,
    // stamps the time of the save and replaces the current file atomically, `syncRecord` (unless
    // null) in the same write. Throws EncodingError for a number that is not finite and
    // std::system_error when the file cannot be written; the file then still holds the last
    // complete save.
    SettingsWriteResult save(const VcamControlSettings& settings, const nlohmann::json& syncRecord = nullptr) const;

    // Renames a damaged settings file to "<name>.damaged-<UTC time>" beside it, so that no later
    // save writes over what it held; returns the new path. Throws std::system_error when the
    // rename fails.
    std::filesystem::path setDamagedFileAside(const std::filesystem::path& damaged) const;

    // Shows the settings file in the file manager: the current file, else the legacy one, else
    // the current folder (created first when missing; a failure to create it is ignored).
    void revealSettings() const;

    // The text written to the file for `settings`: pretty-printed, keys sorted at every level.
    static std::string encode(const VcamControlSettings& settings);

private:
    std::filesystem::path currentFileURL() const;
    std::filesystem::path legacyFileURL() const;
    std::optional<std::filesystem::path> readableConfigURL() const;
};

} // namespace glimsora
