#include "Platform/Workspace/Workspace.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool waitForFile(const fs::path& path) {
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(path) && fs::file_size(path) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Puts stand-ins for xdg-open and dbus-send first on PATH; each writes its arguments, one a line,
// to a file named after it.
class FakeDesktopTools : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-workspace-XXXXXX";
        folder_ = mkdtemp(pattern);
        originalPath_ = std::getenv("PATH");
        setenv("PATH", (folder_.string() + ":" + originalPath_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", originalPath_.c_str(), 1);
        fs::remove_all(folder_);
    }

    void installTool(const std::string& name, int exitStatus) {
        const fs::path script = folder_ / name;
        // The arguments file appears whole (written aside, then renamed), so a reader never sees
        // half of it.
        const std::string arguments = (folder_ / name).string() + ".args";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << arguments
                              << ".partial\"\nmv \"" << arguments << ".partial\" \"" << arguments << "\"\nexit "
                              << exitStatus << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }
    fs::path argumentsOf(const std::string& name) const { return folder_ / (name + ".args"); }

    fs::path folder_;
    std::string originalPath_;
};

} // namespace

TEST(Workspace, FileURLsEncodeEverySegment) {
    EXPECT_EQ(workspace::fileURL("/tmp/a b,c/\xC3\xA9.json"), "file:///tmp/a%20b%2Cc/%C3%A9.json");
    EXPECT_EQ(workspace::fileURL("/"), "file:///");
}

TEST_F(FakeDesktopTools, OpensURLsWithXdgOpenAsOneArgument) {
    installTool("xdg-open", 0);
    ASSERT_TRUE(workspace::openURL("https://example.org/a b;$(id)"));
    ASSERT_TRUE(waitForFile(argumentsOf("xdg-open")));
    EXPECT_EQ(contents(argumentsOf("xdg-open")), "https://example.org/a b;$(id)\n");
}

TEST_F(FakeDesktopTools, SelectsFilesThroughTheFileManagerService) {
    installTool("dbus-send", 0);
    installTool("xdg-open", 0);
    workspace::activateFileViewerSelecting({"/tmp/x,y/config.json"});
    ASSERT_TRUE(waitForFile(argumentsOf("dbus-send")));
    const std::string arguments = contents(argumentsOf("dbus-send"));
    EXPECT_NE(arguments.find("org.freedesktop.FileManager1.ShowItems\n"), std::string::npos);
    EXPECT_NE(arguments.find("array:string:file:///tmp/x%2Cy/config.json\n"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(argumentsOf("xdg-open")));
}

TEST_F(FakeDesktopTools, OpensTheFolderWhenNoFileManagerAnswers) {
    installTool("dbus-send", 1);
    installTool("xdg-open", 0);
    workspace::activateFileViewerSelecting({"/tmp/settings/config.json"});
    ASSERT_TRUE(waitForFile(argumentsOf("xdg-open")));
    EXPECT_EQ(contents(argumentsOf("xdg-open")), "file:///tmp/settings\n");
}
