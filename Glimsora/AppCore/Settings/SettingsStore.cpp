#include "Glimsora/AppCore/Settings/SettingsStore.hpp"

#include "Glimsora/AppCore/Model/JSONCoding.hpp"
#include "Glimsora/AppCore/Settings/SettingsSanitizer.hpp"
#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/ContainerFiles.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Workspace/Workspace.hpp"

#include <system_error>

namespace glimsora {

namespace fs = std::filesystem;

namespace {

// A settings file holds a few dozen values; anything far larger is not one.
constexpr std::size_t maximumFileSize = 1 << 20;
constexpr const char* syncRecordKey = "sync";

} // namespace

DamagedSettingsFile::DamagedSettingsFile(fs::path path)
    : DecodingError("Glimsora could not read its settings file " + path.string() + ": it is damaged."),
      path_(std::move(path)) {}

fs::path SettingsStore::configDirectory(const std::string& folderName) const {
    return foundation::appGroupContainerURL() / "Library" / "Application Support" / folderName;
}

fs::path SettingsStore::currentFileURL() const {
    return configDirectory(currentFolderName) / fileName;
}

fs::path SettingsStore::legacyFileURL() const {
    return configDirectory(legacyFolderName) / fileName;
}

std::optional<fs::path> SettingsStore::readableConfigURL() const {
    // A plain existence test: a folder (or a link) of that name counts too, and then fails at reading.
    for (const auto& candidate : {currentFileURL(), legacyFileURL()}) {
        if (foundation::containerFileStamp(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string SettingsStore::encode(const VcamControlSettings& settings) {
    // nlohmann's objects keep their keys sorted, so every level comes out in ascending order.
    return toJSON(settings).dump(2) + "\n";
}

SettingsReadResult SettingsStore::read() const {
    SettingsReadResult result{
        .settings = VcamControlSettings::defaults(), .path = currentFileURL(), .exists = false, .syncRecord = nullptr};
    const auto source = readableConfigURL();
    if (!source) {
        return result;
    }
    std::string text;
    try {
        text = foundation::readContainerFile(*source, maximumFileSize);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::file_too_large) {
            throw DamagedSettingsFile(*source);
        }
        throw;
    }
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        // Syntax errors, and numbers such as 1e999 that overflow while being read.
        throw DamagedSettingsFile(*source);
    }
    if (!json.is_object() && !json.is_array()) {
        throw DamagedSettingsFile(*source);
    }
    result.settings = SettingsSanitizer::sanitizeJSONObject(json, std::nullopt);
    result.exists = true;
    if (json.is_object() && json.contains(syncRecordKey)) {
        result.syncRecord = json.at(syncRecordKey);
    }
    return result;
}

SettingsWriteResult SettingsStore::save(const VcamControlSettings& settings, const nlohmann::json& syncRecord) const {
    // Through the file's own form and back, so that what is written is what a reader would get.
    const auto reparsed = nlohmann::json::parse(encode(settings));
    VcamControlSettings final = SettingsSanitizer::sanitizeJSONObject(reparsed, std::nullopt);
    final.forceFixedValues();
    final.updatedAt = foundation::formatISO8601(std::chrono::system_clock::now());

    const fs::path path = currentFileURL();
    // A temporary file in the same folder, flushed, then renamed over the old file: the daemon
    // sees the old settings or the new ones, never a part, even across a crash.
    nlohmann::json file = toJSON(final);
    if (!syncRecord.is_null()) {
        file[syncRecordKey] = syncRecord;
    }
    foundation::writeContainerFileAtomically(path, file.dump(2) + "\n");
    return SettingsWriteResult{.settings = final, .path = path};
}

fs::path SettingsStore::setDamagedFileAside(const fs::path& damaged) const {
    const std::string stem = damaged.filename().string() + ".damaged-" +
                             foundation::formatISO8601(std::chrono::system_clock::now());
    // Two damaged files within one second keep apart too.
    fs::path aside = damaged.parent_path() / stem;
    for (int copy = 2; foundation::containerFileStamp(aside); ++copy) {
        aside = damaged.parent_path() / (stem + "-" + std::to_string(copy));
    }
    foundation::renameContainerFile(damaged, aside);
    return aside;
}

void SettingsStore::revealSettings() const {
    const fs::path folder = configDirectory(currentFolderName);
    try {
        foundation::createContainerDirectories(folder);
    } catch (const std::system_error&) {
        // The viewer is asked regardless.
    }
    if (foundation::containerFileStamp(currentFileURL())) {
        workspace::activateFileViewerSelecting({currentFileURL()});
    } else if (foundation::containerFileStamp(legacyFileURL())) {
        workspace::activateFileViewerSelecting({legacyFileURL()});
    } else {
        workspace::openURL(workspace::fileURL(folder));
    }
}

} // namespace glimsora
