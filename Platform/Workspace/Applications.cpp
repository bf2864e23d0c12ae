/*
 * Finds installed applications by desktop file ID, starts them from their desktop entries, and
 * finds running processes by name. Lookups go through ApplicationLookup, whose folders and process
 * root standard() fills from the XDG environment. Desktop entries and /proc files are read with
 * readSmallFile and parsed by DesktopEntry.
 */
#include "Platform/Workspace/Applications.hpp"

#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Workspace/DesktopEntry.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <system_error>

namespace workspace {

namespace fs = std::filesystem;

ApplicationLookup ApplicationLookup::standard() {
    ApplicationLookup lookup;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // An unset or empty XDG_DATA_HOME falls back to ~/.local/share; this folder comes first, so
    // the user's entries hide the system's.
    lookup.applicationFolders.push_back(
        (dataHome != nullptr && dataHome[0] != '\0' ? fs::path(dataHome) : foundation::homeDirectory() / ".local/share") /
        "applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::istringstream list(dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share:/usr/share");
    std::string folder;
    // The list is split at colons; empty items, as from "a::b" or a trailing colon, are skipped.
    while (std::getline(list, folder, ':')) {
        if (!folder.empty()) lookup.applicationFolders.push_back(fs::path(folder) / "applications");
    }
    return lookup;
}

std::optional<std::string> readSmallFile(const fs::path& path) {
    constexpr std::size_t maximumFileSize = 1 << 20;
    try {
        return foundation::readFile(path, maximumFileSize);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::string desktopFileID(const fs::path& folder, const fs::path& entry) {
    // For "vendor/call.desktop" below `folder`, the relative path loses its extension to give
    // "vendor/call", and the next line turns it into "vendor-call".
    std::string id = entry.lexically_relative(folder).replace_extension().string();
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

std::optional<fs::path> urlForApplication(const std::string& id, const ApplicationLookup& lookup) {
    for (const auto& folder : lookup.applicationFolders) {
        std::error_code error;
        // With an error_code, a missing or unreadable folder ends its own walk without throwing,
        // and the next folder is tried.
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            if (it->path().extension() != ".desktop" || desktopFileID(folder, it->path()) != id) continue;
            // The first entry of an ID hides the later folders' ones, also when it is hidden.
            const auto text = readSmallFile(it->path());
            // A file that cannot be read, or has no [Desktop Entry] group, counts as not
            // installed.
            const auto entry = text ? DesktopEntry::parse(*text) : std::nullopt;
            if (entry && entry->isListedApplication()) return it->path();
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool openApplication(const fs::path& desktopEntry) {
    const auto text = readSmallFile(desktopEntry);
    const auto entry = text ? DesktopEntry::parse(*text) : std::nullopt;
    if (!entry) return false;
    auto arguments = entry->execArguments();
    if (arguments.empty()) return false;
    // The first word is the program and the rest are its arguments.
    const std::string program = std::move(arguments.front());
    arguments.erase(arguments.begin());
    return foundation::launchDetached(program, arguments);
}

std::set<std::string> processNames(std::int64_t pid, const fs::path& processRoot) {
    const fs::path process = processRoot / std::to_string(pid);
    std::set<std::string> names;
    std::error_code error;
    // On failure `error` is set and the path is empty, so its empty file name is not added.
    std::string executable = fs::read_symlink(process / "exe", error).filename().string();
    // The kernel appends " (deleted)" to the link when the executable was removed or replaced, as
    // after an upgrade.
    if (const auto suffix = executable.rfind(" (deleted)"); suffix != std::string::npos) executable.erase(suffix);
    if (!executable.empty()) names.insert(foundation::asciiLowercased(executable));
    if (auto command = readSmallFile(process / "comm")) {
        // comm ends in a newline; a file of only newlines becomes empty, because npos + 1 wraps to
        // 0.
        command->erase(command->find_last_not_of('\n') + 1);
        if (!command->empty()) names.insert(foundation::asciiLowercased(*command));
    }
    if (const auto commandLine = readSmallFile(process / "cmdline"); commandLine && !commandLine->empty()) {
        // cmdline is NUL-separated, so argv[0] runs up to the first NUL; an empty cmdline, as of a
        // kernel thread, is skipped.
        const std::string first = commandLine->substr(0, commandLine->find('\0'));
        const std::string name = fs::path(first).filename().string();
        if (!name.empty()) names.insert(foundation::asciiLowercased(name));
    }
    return names;
}

std::vector<std::int64_t> processesRunning(const std::vector<std::string>& programNames,
                                           const ApplicationLookup& lookup) {
    std::set<std::string> wanted;
    for (const auto& name : programNames) wanted.insert(foundation::asciiLowercased(name));
    std::vector<std::int64_t> processes;
    std::error_code error;
    for (fs::directory_iterator it(lookup.processRoot, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Only all-digit names are processes; at most 18 digits keeps stoll within int64, where 19
        // digits could overflow.
        if (name.empty() || name.size() > 18 ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const std::int64_t pid = std::stoll(name);
        // A process that exited meanwhile gives no names and so matches nothing.
        const auto names = processNames(pid, lookup.processRoot);
        if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return wanted.count(n) > 0; })) {
            processes.push_back(pid);
        }
    }
    return processes;
}

} // namespace workspace
