#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sysext {

// Where the running application lives: `bundle` is what the user installs and moves (the
// AppImage file, or the installation's folder), `contents` the tree its files are read from
// (the AppImage's mount, or the same folder).
struct ApplicationLocation {
    std::filesystem::path bundle;
    std::filesystem::path contents;

    // $APPIMAGE and $APPDIR when running as an AppImage, else the folder above the executable's.
    static ApplicationLocation current();
};

// An extension carried inside the application: a folder "<name>.systemextension" holding
// "Info.json" (an object with "CFBundleIdentifier", "CFBundleVersion", "CFBundleExecutable")
// and the program it names.
class ExtensionBundle {
public:
    // The bundle at `folder`, or nothing when it is not a folder. A missing or damaged Info.json
    // gives a bundle without identifier.
    static std::optional<ExtensionBundle> load(const std::filesystem::path& folder);

    const std::filesystem::path& url() const { return url_; }
    std::optional<std::string> bundleIdentifier() const { return infoString("CFBundleIdentifier"); }
    std::optional<std::string> bundleVersion() const { return infoString("CFBundleVersion"); }
    // The program to run, inside the bundle.
    std::optional<std::filesystem::path> executable() const;

    std::optional<std::string> infoString(const std::string& key) const;

private:
    std::filesystem::path url_;
    nlohmann::json info_;
};

// "<contents>/Library/SystemExtensions".
std::filesystem::path extensionsFolder(const std::filesystem::path& contents);

// The bundles in the extensions folder of `contents` whose name ends in ".systemextension",
// hidden entries skipped, in name order; empty when the folder cannot be listed.
std::vector<ExtensionBundle> embeddedExtensionBundles(const std::filesystem::path& contents);

} // namespace sysext
