#include "Platform/Workspace/RunningApplications.hpp"

#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Workspace/DesktopEntry.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

namespace workspace {

namespace {

namespace fs = std::filesystem;

// Process names, command lines and desktop entries; a megabyte holds any real one.
std::optional<std::string> readSmallFile(const fs::path& path) {
    constexpr std::size_t maximumFileSize = 1 << 20;
    try {
        return foundation::readFile(path, maximumFileSize);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// The names the process goes by, lower-cased: its executable's file name, its command name and
// the file name of its argv[0].
std::set<std::string> processNames(std::int64_t pid) {
    const fs::path process = fs::path("/proc") / std::to_string(pid);
    std::set<std::string> names;
    std::error_code error;
    std::string executable = fs::read_symlink(process / "exe", error).filename().string();
    if (const auto suffix = executable.rfind(" (deleted)"); suffix != std::string::npos) executable.erase(suffix);
    if (!executable.empty()) names.insert(foundation::asciiLowercased(executable));
    if (auto command = readSmallFile(process / "comm")) {
        command->erase(command->find_last_not_of('\n') + 1);
        if (!command->empty()) names.insert(foundation::asciiLowercased(*command));
    }
    if (const auto commandLine = readSmallFile(process / "cmdline"); commandLine && !commandLine->empty()) {
        const std::string first = commandLine->substr(0, commandLine->find('\0'));
        const std::string name = fs::path(first).filename().string();
        if (!name.empty()) names.insert(foundation::asciiLowercased(name));
    }
    return names;
}

std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    folders.push_back((dataHome != nullptr && dataHome[0] != '\0' ? fs::path(dataHome)
                                                                  : foundation::homeDirectory() / ".local/share") /
                      "applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::istringstream list(dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share:/usr/share");
    std::string folder;
    while (std::getline(list, folder, ':')) {
        if (!folder.empty()) folders.push_back(fs::path(folder) / "applications");
    }
    return folders;
}

std::string desktopFileID(const fs::path& folder, const fs::path& entry) {
    std::string id = entry.lexically_relative(folder).replace_extension().string();
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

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
    for (const auto& folder : applicationFolders()) {
        if (auto application = matchingEntry(folder, names)) return application;
    }
    return std::nullopt;
}

std::optional<std::string> runningApplicationName(std::int64_t pid) {
    if (auto application = runningApplication(pid)) return application->localizedName;
    return std::nullopt;
}

} // namespace workspace
