#include "Platform/Workspace/Applications.hpp"
#include "Platform/Workspace/DesktopEntry.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(DesktopEntry, ExecArgumentsDropFieldCodesAndKeepQuotedWords) {
    struct Case {
        const char* exec;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases{
        {"zoom %U", {"zoom"}},
        {"\"/opt/my app/run\" --name \"a \\\"b\\\"\" %f", {"/opt/my app/run", "--name", "a \"b\""}},
        {"env GDK_BACKEND=x11 teams --file=%f --rate=100%%", {"env", "GDK_BACKEND=x11", "teams", "--file=", "--rate=100%"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto entry = workspace::DesktopEntry::parse(std::string("[Desktop Entry]\nExec=") + c.exec + "\n");
        EXPECT_EQ(entry->execArguments(), c.arguments) << c.exec;
    }
    EXPECT_TRUE(workspace::DesktopEntry::parse("[Desktop Entry]\nType=Application\n")->execArguments().empty());
}

TEST(Applications, DesktopFileIDsNameEntriesInSubfoldersAndTheFirstFolderWins) {
    char pattern[] = "/tmp/glimsora-applications-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    const workspace::ApplicationLookup lookup{{folder / "a", folder / "b"}, folder / "proc"};
    fs::create_directories(folder / "a/vendor");
    fs::create_directories(folder / "b");
    std::ofstream(folder / "a/vendor/call.desktop") << "[Desktop Entry]\nType=Application\nExec=call\n";
    std::ofstream(folder / "b/vendor-call.desktop") << "[Desktop Entry]\nType=Application\nExec=call\n";
    std::ofstream(folder / "b/tool.desktop") << "[Desktop Entry]\nType=Link\n";

    EXPECT_EQ(workspace::urlForApplication("vendor-call", lookup), folder / "a/vendor/call.desktop");
    EXPECT_EQ(workspace::urlForApplication("tool", lookup), std::nullopt);
    EXPECT_EQ(workspace::urlForApplication("vendor", lookup), std::nullopt);
    // Nothing in the process folder but numbered processes counts.
    fs::create_directories(folder / "proc/self");
    fs::create_symlink("/usr/bin/call", folder / "proc/self/exe");
    fs::create_directories(folder / "proc/12");
    std::ofstream(folder / "proc/12/cmdline") << std::string("/usr/bin/Call\0--x\0", 18);
    EXPECT_EQ(workspace::processesRunning({"call"}, lookup), std::vector<std::int64_t>{12});
    fs::remove_all(folder);
}
