#include "Glimsora/AppCore/Settings/SettingsStore.hpp"

#include "Glimsora/AppCore/Model/JSONCoding.hpp"
#include "Glimsora/AppCore/Settings/SettingsSanitizer.hpp"
#include "Platform/Foundation/ContainerFiles.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Workspace/Workspace.hpp"

#include <system_error>

namespace glimsora {

namespace fs = std::filesystem;

DamagedSettingsFile::DamagedSettingsFile(fs::path path, fs::path name)
    : DecodingError("Glimsora could not read its settings file " + path.string() + ": it is damaged."),
      path_(std::move(path)), name_(std::move(name)) {}

fs::path SettingsStore::configFolderName(const std::string& folderName) {
    return fs::path("Library") / "Application Support" / folderName;
}

fs::path SettingsStore::configDirectory(const std::string& folderName) const {
    return foundation::appGroupContainer()->pathOf(configFolderName(folderName));
}

fs::path SettingsStore::currentFileName() {
    return configFolderName(currentFolderName) / fileName;
}

fs::path SettingsStore::legacyFileName() {
    return configFolderName(legacyFolderName) / fileName;
}

std::string SettingsStore::encode(const VcamControlSettings& settings) {
    // nlohmann's objects keep their keys sorted, so every level comes out in ascending order.
    return toJSON(settings).dump(2) + "\n";
}

SettingsReadResult SettingsStore::read() const {
    const auto container = foundation::appGroupContainer();
    SettingsReadResult result{
        .settings = VcamControlSettings::defaults(), .path = container->pathOf(currentFileName()), .exists = false};
    // A plain existence test: a folder (or a link) of that name counts too, and then fails at reading.
    fs::path source = currentFileName();
    if (!container->fileStamp(source)) {
        source = legacyFileName();
        if (!container->fileStamp(source)) {
            return result;
        }
    }
    const auto damaged = [&] { return DamagedSettingsFile(container->pathOf(source), source); };
    std::string text;
    try {
        text = container->readFile(source);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::file_too_large) {
            throw damaged();
        }
        throw;
    }
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        // Syntax errors, and numbers such as 1e999 that overflow while being read.
        throw damaged();
    }
    if (!json.is_object() && !json.is_array()) {
        throw damaged();
    }
    result.settings = SettingsSanitizer::sanitizeJSONObject(json, std::nullopt);
    result.exists = true;
    return result;
}

SettingsWriteResult SettingsStore::save(const VcamControlSettings& settings) const {
    // Through the file's own form and back, so that what is written is what a reader would get.
    const auto reparsed = nlohmann::json::parse(encode(settings));
    VcamControlSettings final = SettingsSanitizer::sanitizeJSONObject(reparsed, std::nullopt);
    final.forceFixedValues();
    final.updatedAt = foundation::formatISO8601(std::chrono::system_clock::now());

    const auto container = foundation::appGroupContainer();
    // A temporary file in the same folder, flushed, then renamed over the old file: the daemon
    // sees the old settings or the new ones, never a part, even across a crash.
    container->writeFileAtomically(currentFileName(), encode(final));
    return SettingsWriteResult{.settings = final, .path = container->pathOf(currentFileName())};
}

fs::path SettingsStore::setDamagedFileAside(const fs::path& damaged) const {
    const std::string stem = damaged.filename().string() + ".damaged-" +
                             foundation::formatISO8601(std::chrono::system_clock::now());
    const auto container = foundation::appGroupContainer();
    // Two damaged files within one second keep apart too.
    fs::path aside = damaged.parent_path() / stem;
    for (int copy = 2; container->fileStamp(aside); ++copy) {
        aside = damaged.parent_path() / (stem + "-" + std::to_string(copy));
    }
    container->renameFile(damaged, aside);
    return container->pathOf(aside);
}

void SettingsStore::revealSettings() const {
    const auto container = foundation::appGroupContainer();
    const fs::path folder = configFolderName(currentFolderName);
    try {
        container->createDirectories(folder);
    } catch (const std::system_error&) {
        // The viewer is asked regardless.
    }
    if (container->fileStamp(currentFileName())) {
        workspace::activateFileViewerSelecting({container->pathOf(currentFileName())});
    } else if (container->fileStamp(legacyFileName())) {
        workspace::activateFileViewerSelecting({container->pathOf(legacyFileName())});
    } else {
        workspace::openURL(workspace::fileURL(container->pathOf(folder)));
    }
}

} // namespace glimsora
