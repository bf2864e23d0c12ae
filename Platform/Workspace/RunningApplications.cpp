#include "Platform/Workspace/RunningApplications.hpp"

#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Workspace/Applications.hpp"
#include "Platform/Workspace/DesktopEntry.hpp"

#include <algorithm>
#include <filesystem>

namespace workspace {

namespace {

namespace fs = std::filesystem;

std::optional<RunningApplication> matchingEntry(const fs::path& folder, const std::set<std::string>& names) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".desktop") continue;
        const auto text = readSmallFile(it->path());
        const auto entry = text ? DesktopEntry::parse(*text) : std::nullopt;
        if (!entry || !entry->isListedApplication()) continue;
        const auto programs = entry->programNames();
        const bool matches = std::any_of(programs.begin(), programs.end(),
                                         [&](const std::string& program) { return names.count(foundation::asciiLowercased(program)); });
        if (!matches) continue;
        auto name = entry->localizedValue("Name", messagesLocale());
        if (name && !name->empty()) return RunningApplication{desktopFileID(folder, it->path()), *name};
    }
    return std::nullopt;
}

} // namespace

std::optional<RunningApplication> runningApplication(std::int64_t pid) {
    if (pid <= 0) return std::nullopt;
    const auto names = processNames(pid);
    if (names.empty()) return std::nullopt;
    for (const auto& folder : ApplicationLookup::standard().applicationFolders) {
        if (auto application = matchingEntry(folder, names)) return application;
    }
    return std::nullopt;
}

std::optional<std::string> runningApplicationName(std::int64_t pid) {
    if (auto application = runningApplication(pid)) return application->localizedName;
    return std::nullopt;
}

} // namespace workspace
