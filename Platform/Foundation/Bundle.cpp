/*
 * Finds resource bundles by walking an ordered list of search folders, and resolves files inside a
 * found bundle. searchFolders puts the colon-separated entries of the bundle-path variable first,
 * then each ancestor of the executable's folder together with its share subfolder. named returns
 * the first of these that holds the bundle as a directory, and urlForResource checks a
 * subdirectory before the bundle root.
 */
#include "Platform/Foundation/Bundle.hpp"

#include <cstdlib>
#include <sstream>
#include <system_error>

namespace foundation {

std::filesystem::path executableDirectory() {
    std::error_code error;
    // Reads the running process's /proc link; when that fails, the current working folder is used
    // instead.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : executable.parent_path();
}

std::vector<std::filesystem::path> Bundle::searchFolders() {
    std::vector<std::filesystem::path> folders;
    if (const char* list = std::getenv("GLIMSORA_BUNDLE_PATH")) {
        std::stringstream entries(list);
        std::string entry;
        while (std::getline(entries, entry, ':')) {
            // Empty entries, from "::" or from a colon at either end, are skipped.
            if (!entry.empty()) {
                folders.emplace_back(entry);
            }
        }
    }
    for (auto folder = executableDirectory();; folder = folder.parent_path()) {
        folders.push_back(folder);
        folders.push_back(folder / "share" / "glimsora");
        // The root is its own parent, so the climb ends after the root has been added: from
        // /opt/x/bin it adds /opt/x/bin, /opt/x, /opt and /, each with its share folder.
        if (folder == folder.parent_path()) {
            break;
        }
    }
    return folders;
}

std::optional<Bundle> Bundle::named(const std::string& name) {
    for (const auto& folder : searchFolders()) {
        const auto candidate = folder / (name + ".bundle");
        std::error_code error;
        // An error such as a denied permission counts as not found, and the search goes on.
        if (std::filesystem::is_directory(candidate, error)) {
            return Bundle(candidate);
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> Bundle::urlForResource(const std::string& name, const std::string& extension,
                                                            const std::string& subdirectory) const {
    // A resource name is a plain file name; one that climbs out of the bundle is not a resource.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return std::nullopt;
    }
    // With subdirectory "img", name "a" and extension "png", img/a.png is tried before a.png.
    const std::string fileName = extension.empty() ? name : name + "." + extension;
    std::vector<std::filesystem::path> candidates;
    if (!subdirectory.empty()) {
        candidates.push_back(root_ / subdirectory / fileName);
    }
    candidates.push_back(root_ / fileName);
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace foundation
