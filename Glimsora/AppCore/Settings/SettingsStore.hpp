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

    friend bool operator==(const SettingsReadResult&, const SettingsReadResult&) = default;
};

// A settings file that holds something other than settings (cut short, not JSON, far too large):
// `path` shows where it is, `name` is its name in the shared container.
class DamagedSettingsFile : public DecodingError {
public:
    DamagedSettingsFile(std::filesystem::path path, std::filesystem::path name);
    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& name() const { return name_; }

private:
    std::filesystem::path path_;
    std::filesystem::path name_;
};

struct SettingsWriteResult {
    // The record exactly as written.
    VcamControlSettings settings;
    std::filesystem::path path;

    friend bool operator==(const SettingsWriteResult&, const SettingsWriteResult&) = default;
};

// Reads and writes "config.json", the settings that the camera daemon follows, in the shared
// container (foundation::appGroupContainer). Keeps no state: every call looks at the file system
// afresh.
class SettingsStore {
public:
    static constexpr const char* currentFolderName = "Glimsora";
    static constexpr const char* legacyFolderName = "PallavornControl";
    static constexpr const char* fileName = "config.json";

    // "Library/Application Support/<folderName>": the name of a settings folder in the shared
    // container.
    static std::filesystem::path configFolderName(const std::string& folderName);
    // Where that folder is; creates nothing.
    std::filesystem::path configDirectory(const std::string& folderName) const;

    // The current file, else the legacy one, sanitised; the defaults with `exists` false when
    // neither exists. Throws std::system_error when the file cannot be read (also when it is not a
    // regular file) and DamagedSettingsFile when it is larger than a megabyte or not JSON
    // beginning with an object or an array (the legacy file is then not tried).
    SettingsReadResult read() const;

    // Sanitises the record, forces schema version 2, gain 1, mask bypass off and debug mode off,
    // stamps the time of the save and replaces the current file atomically. Throws EncodingError
    // for a number that is not finite and std::system_error when the file cannot be written; the
    // file then still holds the last complete save.
    SettingsWriteResult save(const VcamControlSettings& settings) const;

    // Renames the damaged settings file `damaged` (its name in the shared container) to
    // "<name>.damaged-<UTC time>" beside it, so that no later save writes over what it held;
    // returns the new path. Throws std::system_error when the rename fails.
    std::filesystem::path setDamagedFileAside(const std::filesystem::path& damaged) const;

    // Shows the settings file in the file manager: the current file, else the legacy one, else
    // the current folder (created first when missing; a failure to create it is ignored).
    void revealSettings() const;

    // The text written to the file for `settings`: pretty-printed, keys sorted at every level.
    static std::string encode(const VcamControlSettings& settings);

private:
    static std::filesystem::path currentFileName();
    static std::filesystem::path legacyFileName();
};

} // namespace glimsora
