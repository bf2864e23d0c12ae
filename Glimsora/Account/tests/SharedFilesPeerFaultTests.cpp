// The app's own reads and writes of the files it shares with the camera daemon, after another user
// swapped the shared container for a link to a tree of theirs.

#include "Glimsora/Account/TelemetryCredentials.hpp"
#include "Glimsora/AppCore/Devices/VcamActivityReader.hpp"
#include "Glimsora/AppCore/Settings/SettingsStore.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/SharedContainerCheck.hpp"
#include "Platform/Foundation/tests/ForeignTree.hpp"
#include "Platform/Foundation/tests/ScopedEnvironment.hpp"
#include "Platform/Foundation/tests/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace glimsora;
namespace fs = std::filesystem;

namespace {

// A container, checked as the app checks it at start, in a folder where anyone may rename entries;
// beside it a tree of another user's whose Telemetry folder is a link to a folder of the victim's.
class SharedFilesPeerFault : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::testing::makeRenamableByAnyone(root_, shared());
        VcamControlSettings ours = VcamControlSettings::defaults();
        ours.source.cameraId = "our-camera";
        SettingsStore().save(ours);
        put(support() / "activity.json", R"({"active": false, "clientCount": 1})");
        put(support() / "Telemetry/install-id.txt", "our-install");
        for (const char* name : {"install-id.txt", "user-id.txt", "telemetry-token.json"}) {
            put(victim() / name, victimsText);
        }
        const fs::path theirs = theirTree() / "Library/Application Support/Glimsora";
        put(theirs / "config.json", R"({"source": {"cameraId": "their-camera"}})");
        put(theirs / "activity.json", R"({"active": false, "clientCount": 7})");
        fs::create_directory_symlink(victim(), theirs / "Telemetry");
        foundation::testing::giveToAnotherUser(root_ / "attacker");
        ASSERT_EQ(foundation::sharedContainerProblem(), std::nullopt);
    }

    static void put(const fs::path& file, const std::string& text) { foundation::writeFileAtomically(file, text); }

    fs::path shared() const { return root_ / "shared"; }
    fs::path container() const { return shared() / "group.co.durnvexel.glimsora"; }
    fs::path support() const { return container() / "Library/Application Support/Glimsora"; }
    fs::path movedSupport() const { return shared() / "moved/Library/Application Support/Glimsora"; }
    fs::path victim() const { return root_ / "victim"; }
    fs::path theirTree() const { return root_ / "attacker/tree"; }

    static constexpr const char* victimsText = "the victim's own";

    const foundation::testing::TemporaryFolder folder_{"glimsora-app-shared-files"};
    const fs::path root_ = folder_.path();
    const foundation::testing::ScopedEnvironment variable_{
        "GLIMSORA_CONTAINER", (root_ / "shared/group.co.durnvexel.glimsora").c_str()};
};

TEST_F(SharedFilesPeerFault, TheAppNeitherReadsNorWritesThroughAContainerSwappedForALink) {
    const foundation::testing::TouchWatch theirs(root_ / "attacker");
    const foundation::testing::TouchWatch victims(victim());
    ASSERT_TRUE(foundation::testing::swapForLink(container(), shared() / "moved", theirTree()));

    const SettingsStore store;
    EXPECT_EQ(store.read().settings.source.cameraId, "our-camera");
    VcamControlSettings changed = VcamControlSettings::defaults();
    changed.source.cameraId = "changed";
    store.save(changed);
    EXPECT_EQ(VcamActivityReader(store).read().clientCount, 1);
    const TelemetryCredentials credentials;
    EXPECT_EQ(credentials.telemetryInstallID(), "our-install");
    credentials.writeTelemetryUserID("our-user");
    credentials.clearTelemetryToken();

    EXPECT_EQ(theirs.touched(), std::vector<std::string>()) << "files of the other tree were opened or changed";
    EXPECT_EQ(victims.touched(), std::vector<std::string>()) << "the victim's files were opened or changed";
    EXPECT_NE(foundation::readFile(movedSupport() / "config.json").find("\"changed\""), std::string::npos);
    EXPECT_EQ(foundation::readFile(movedSupport() / "Telemetry/user-id.txt"), "our-user");
    for (const char* name : {"install-id.txt", "user-id.txt", "telemetry-token.json"}) {
        EXPECT_EQ(foundation::readFile(victim() / name), victimsText) << name;
    }
}

} // namespace
