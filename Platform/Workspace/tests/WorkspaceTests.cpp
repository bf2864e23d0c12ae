#include "Platform/Workspace/Workspace.hpp"
#include "Platform/Workspace/tests/DesktopToolStandIns.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The desktop's tools replaced by stand-ins for each test.
class FakeDesktopTools : public ::testing::Test {
protected:
    DesktopToolStandIns tools_;
};

} // namespace

TEST(Workspace, FileURLsEncodeEverySegment) {
    EXPECT_EQ(workspace::fileURL("/tmp/a b,c/\xC3\xA9.json"), "file:///tmp/a%20b%2Cc/%C3%A9.json");
    EXPECT_EQ(workspace::fileURL("/"), "file:///");
}

TEST_F(FakeDesktopTools, OpensURLsWithXdgOpenAsOneArgument) {
    tools_.install("xdg-open", 0);
    ASSERT_TRUE(workspace::openURL("https://example.org/a b;$(id)"));
    EXPECT_EQ(tools_.awaitArguments("xdg-open"), "https://example.org/a b;$(id)\n");
}

TEST_F(FakeDesktopTools, SelectsFilesThroughTheFileManagerService) {
    tools_.install("dbus-send", 0);
    tools_.install("xdg-open", 0);
    workspace::activateFileViewerSelecting({"/tmp/x,y/config.json"});
    const auto arguments = tools_.awaitArguments("dbus-send");
    ASSERT_TRUE(arguments);
    EXPECT_NE(arguments->find("org.freedesktop.FileManager1.ShowItems\n"), std::string::npos);
    EXPECT_NE(arguments->find("array:string:file:///tmp/x%2Cy/config.json\n"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(tools_.argumentsFile("xdg-open")));
}

TEST_F(FakeDesktopTools, OpensTheFolderWhenNoFileManagerAnswers) {
    tools_.install("dbus-send", 1);
    tools_.install("xdg-open", 0);
    workspace::activateFileViewerSelecting({"/tmp/settings/config.json"});
    EXPECT_EQ(tools_.awaitArguments("xdg-open"), "file:///tmp/settings\n");
}
