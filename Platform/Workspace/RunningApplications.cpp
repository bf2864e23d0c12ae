#include "Platform/Workspace/RunningApplications.hpp"

#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Workspace/Applications.hpp"
#include "Platform/Workspace/DesktopEntry.hpp"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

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

std::optional<RunningApplication> lookUp(std::int64_t pid, const std::vector<fs::path>& folders) {
    const auto names = processNames(pid);
    if (names.empty()) return std::nullopt;
    for (const auto& folder : folders) {
        if (auto application = matchingEntry(folder, names)) return application;
    }
    return std::nullopt;
}

// When the process started, in clock ticks after boot: with the pid, it tells one process from a
// later one that got the same pid. Nothing for a process that is gone.
std::optional<std::string> startTime(std::int64_t pid) {
    const auto stat = readSmallFile(fs::path("/proc") / std::to_string(pid) / "stat");
    if (!stat) return std::nullopt;
    // The fields after the command name (which may hold anything but ends at the last ")"); the
    // start time is the 20th of them.
    std::size_t at = stat->rfind(')');
    for (int field = 0; field < 20 && at != std::string::npos; ++field) at = stat->find(' ', at + 1);
    if (at == std::string::npos) return std::nullopt;
    return stat->substr(at + 1, stat->find(' ', at + 1) - at - 1);
}

// What a process runs does not change while it runs, so each process is looked up once: the
// desktop entries are many files, and the camera daemon asks about its client for every frame.
class LookupMemo {
public:
    std::optional<RunningApplication> find(std::int64_t pid) {
        const auto started = startTime(pid);
        if (!started) return std::nullopt;
        const auto folders = ApplicationLookup::standard().applicationFolders;
        Key key{pid, *started, folders, messagesLocale()};
        {
            foundation::LockGuard lock(mutex_);
            if (const auto found = answers_.find(key); found != answers_.end()) return found->second;
        }
        auto application = lookUp(pid, folders);
        foundation::LockGuard lock(mutex_);
        if (answers_.emplace(key, application).second) {
            order_.push_back(key);
            if (order_.size() > capacity) {
                answers_.erase(order_.front());
                order_.pop_front();
            }
        }
        return application;
    }

private:
    // The processes remembered: far more than ever stream from the camera at once.
    static constexpr std::size_t capacity = 64;
    using Key = std::tuple<std::int64_t, std::string, std::vector<fs::path>, std::string>;

    foundation::Mutex mutex_;
    std::map<Key, std::optional<RunningApplication>> answers_ GLIMSORA_GUARDED_BY(mutex_);
    std::deque<Key> order_ GLIMSORA_GUARDED_BY(mutex_);
};

} // namespace

std::optional<RunningApplication> runningApplication(std::int64_t pid) {
    if (pid <= 0) return std::nullopt;
    static LookupMemo memo;
    return memo.find(pid);
}

std::optional<std::string> runningApplicationName(std::int64_t pid) {
    if (auto application = runningApplication(pid)) return application->localizedName;
    return std::nullopt;
}

} // namespace workspace
