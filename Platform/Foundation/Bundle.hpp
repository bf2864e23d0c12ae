#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace foundation {

// A resource bundle: a folder "<name>.bundle" of files that a library or program ships with.
// Bundles are searched for, in order, in the folders of $GLIMSORA_BUNDLE_PATH (colon-separated),
// then beside the running program and in each folder above it, also under "share/glimsora" there
// (the installed layout: <prefix>/bin/program and <prefix>/share/glimsora/<name>.bundle).
class Bundle {
public:
    explicit Bundle(std::filesystem::path root) : root_(std::move(root)) {}

    // The bundle "<name>.bundle", or nothing when no search folder holds it.
    static std::optional<Bundle> named(const std::string& name);

    // The file "<name>.<extension>" (or "<name>" when `extension` is empty), looked up first in
    // `subdirectory` of the bundle when one is given, then at the bundle's root.
    std::optional<std::filesystem::path> urlForResource(const std::string& name, const std::string& extension,
                                                        const std::string& subdirectory = {}) const;

    const std::filesystem::path& root() const { return root_; }

    // The folders searched for bundles, in order.
    static std::vector<std::filesystem::path> searchFolders();

private:
    std::filesystem::path root_;
};

// The folder of the running program's executable.
std::filesystem::path executableDirectory();

} // namespace foundation
