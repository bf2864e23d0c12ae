/*
 * Finds where the running application lives and loads the extension bundles it carries.
 * embeddedExtensionBundles lists the extensions folder under the contents tree, keeps the visible
 * entries ending in ".systemextension", sorts them by path, and loads each one. load parses the
 * bundle's Info.json, and infoString and executable read their answers from that parsed object.
 */
#include "Platform/SystemExtensions/ExtensionBundle.hpp"

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/FileIO.hpp"

#include <algorithm>
#include <cstdlib>

namespace sysext {

namespace fs = std::filesystem;

ApplicationLocation ApplicationLocation::current() {
    const char* appImage = std::getenv("APPIMAGE");
    const char* appDir = std::getenv("APPDIR");
    // Both variables must be set and non-empty: an APPIMAGE with an empty APPDIR falls through to
    // the executable's folder.
    if (appImage != nullptr && appImage[0] != '\0' && appDir != nullptr && appDir[0] != '\0') {
        return {appImage, appDir};
    }
    // For example, an executable in /opt/app/bin gives /opt/app as both the bundle and the
    // contents.
    const fs::path installation = foundation::executableDirectory().parent_path();
    return {installation, installation};
}

std::optional<ExtensionBundle> ExtensionBundle::load(const fs::path& folder) {
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    if (!fs::is_directory(folder, error)) {
        return std::nullopt;
    }
    ExtensionBundle bundle;
    bundle.url_ = folder;
    // Any read or parse error leaves an empty object, so the bundle still loads but each Info key
    // reads as nullopt.
    try {
        bundle.info_ = nlohmann::json::parse(foundation::readFile(folder / "Info.json"));
    } catch (const std::exception&) {
        bundle.info_ = nlohmann::json::object();
    }
    return bundle;
}

std::optional<std::string> ExtensionBundle::infoString(const std::string& key) const {
    // Info.json may parse to a valid non-object, such as an array, which holds no keys.
    if (!info_.is_object()) return std::nullopt;
    const auto value = info_.find(key);
    if (value == info_.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<fs::path> ExtensionBundle::executable() const {
    const auto name = infoString("CFBundleExecutable");
    // A plain file name only: the program must lie inside the bundle.
    if (!name || name->empty() || fs::path(*name).filename() != *name || *name == "." || *name == "..") {
        return std::nullopt;
    }
    return url_ / *name;
}

fs::path extensionsFolder(const fs::path& contents) {
    return contents / "Library" / "SystemExtensions";
}

std::vector<ExtensionBundle> embeddedExtensionBundles(const fs::path& contents) {
    std::vector<fs::path> candidates;
    std::error_code error;
    // A folder that cannot be opened sets `error` before the first step, so nothing is listed. An
    // error partway through stops the loop and keeps the candidates found so far.
    for (fs::directory_iterator it(extensionsFolder(contents), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(".") && it->path().extension() == ".systemextension") {
            candidates.push_back(it->path());
        }
    }
    // Sorting makes the result independent of the order in which the directory is listed.
    std::sort(candidates.begin(), candidates.end());
    std::vector<ExtensionBundle> bundles;
    for (const auto& candidate : candidates) {
        // load drops entries that are not folders, such as a plain file named "x.systemextension".
        if (auto bundle = ExtensionBundle::load(candidate)) bundles.push_back(std::move(*bundle));
    }
    return bundles;
}

} // namespace sysext
