#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

// Stand-ins for the desktop's tools (xdg-open, dbus-send), first on PATH while the object lives.
// Each writes its arguments, one a line, to "<name>.args" beside it, and exits with the status
// it was given.
class DesktopToolStandIns {
public:
    DesktopToolStandIns() {
        char pattern[] = "/tmp/glimsora-desktop-tools-XXXXXX";
        folder_ = mkdtemp(pattern);
        originalPath_ = std::getenv("PATH");
        setenv("PATH", (folder_.string() + ":" + originalPath_).c_str(), 1);
    }
    ~DesktopToolStandIns() {
        setenv("PATH", originalPath_.c_str(), 1);
        std::filesystem::remove_all(folder_);
    }
    DesktopToolStandIns(const DesktopToolStandIns&) = delete;
    DesktopToolStandIns& operator=(const DesktopToolStandIns&) = delete;

    void install(const std::string& name, int exitStatus) {
        const std::filesystem::path script = folder_ / name;
        // The arguments file appears whole (written aside, then renamed), so a reader never sees
        // half of it.
        const std::string arguments = argumentsFile(name).string();
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << arguments
                              << ".partial\"\nmv \"" << arguments << ".partial\" \"" << arguments << "\"\nexit "
                              << exitStatus << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    std::filesystem::path argumentsFile(const std::string& name) const { return folder_ / (name + ".args"); }

    // The arguments the tool was started with, once it has been (waiting up to ten seconds);
    // nothing when it was not started by then.
    std::optional<std::string> awaitArguments(const std::string& name) const {
        const auto file = argumentsFile(name);
        for (int i = 0; i < 1000; ++i) {
            if (std::filesystem::exists(file)) {
                std::ifstream stream(file);
                return std::string(std::istreambuf_iterator<char>(stream), {});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

private:
    std::filesystem::path folder_;
    std::string originalPath_;
};
