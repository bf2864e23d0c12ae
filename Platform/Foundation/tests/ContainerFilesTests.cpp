/*
 * Tests that files reached through the container held since the start stay inside the folder
 * checked then. The threats come from another user who may rename entries beside it: they swap the
 * container for a link, plant links inside it, pass names that climb out of it, or remove it. The
 * fixture builds our container with settings and a queue, a victim folder, and a second tree owned
 * by another user whose Telemetry is a link to the victim folder. Each test watches the other tree
 * or the victim folder for files opened or changed, and checks that their contents stay as they
 * were.
 */
#include "Platform/Foundation/ContainerFiles.hpp"
#include "Platform/Foundation/SharedContainerCheck.hpp"
#include "Platform/Foundation/tests/ForeignTree.hpp"
#include "Platform/Foundation/tests/ScopedEnvironment.hpp"
#include "Platform/Foundation/tests/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;
using foundation::testing::ScopedEnvironment;

namespace {

// A container, checked at start, in a folder that any user may rename entries of; a tree of
// another user's beside it, whose Telemetry folder is a link to a folder of the victim's.
class ContainerFilesPeerFault : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes the shared folder one in which any user may rename entries, which is what lets the
        // tests swap and replace the container.
        foundation::testing::makeRenamableByAnyone(root_, shared());
        fs::create_directories(ours() / "Telemetry");
        put(ours() / "config.json", "our settings");
        put(ours() / "Telemetry/usage-queue.json", "our queue");
        fs::create_directories(victim());
        put(victim() / "usage-queue.json", "the victim's queue");
        fs::create_directories(theirs());
        put(theirs() / "config.json", "their settings");
        put(theirs() / "planted.json", "theirs only");
        // Because of this link, following the other tree is never harmless: writing its
        // Telemetry/usage-queue.json would land in the victim's queue.
        fs::create_directory_symlink(victim(), theirs() / "Telemetry");
        // Hands the whole second tree to another user, so it is not ours.
        foundation::testing::giveToAnotherUser(root_ / "attacker");
        // The check at start must pass here, before anything is swapped; the container held from
        // then on is what the tests go through.
        ASSERT_EQ(foundation::sharedContainerProblem(), std::nullopt);
    }

    static void put(const fs::path& file, const std::string& text) { foundation::writeFileAtomically(file, text); }
    static std::string text(const fs::path& file) { return foundation::readFile(file); }
    // The container checked at start, which its files are reached through by their names in it.
    static std::shared_ptr<const foundation::HeldContainer> held() { return foundation::appGroupContainer(); }
    static fs::path supportName() { return "Library/Application Support/Glimsora"; }

    fs::path shared() const { return root_ / "shared"; }
    fs::path container() const { return shared() / "group.co.durnvexel.glimsora"; }
    fs::path support() const { return container() / "Library/Application Support/Glimsora"; }
    fs::path ours() const { return support(); }
    fs::path victim() const { return root_ / "victim"; }
    fs::path theirTree() const { return root_ / "attacker/tree"; }
    fs::path theirs() const { return theirTree() / "Library/Application Support/Glimsora"; }

    // Members are initialised in declaration order. So the folder exists before root_ takes its
    // path, and root_ exists before the environment variable is built from it.
    const foundation::testing::TemporaryFolder folder_{"glimsora-container-files"};
    const fs::path root_ = folder_.path();
    const ScopedEnvironment variable_{"GLIMSORA_CONTAINER", (root_ / "shared/group.co.durnvexel.glimsora").c_str()};
};

TEST_F(ContainerFilesPeerFault, AContainerSwappedForALinkAfterTheStartLeavesTheOtherTreeUntouched) {
    const foundation::testing::TouchWatch watch(root_ / "attacker");
    const fs::path moved = shared() / "moved";
    // The container is renamed to "moved", and a link to the other tree takes its place.
    ASSERT_TRUE(foundation::testing::swapForLink(container(), moved, theirTree()));
    const fs::path movedSupport = moved / "Library/Application Support/Glimsora";

    // Reads still give our settings and do not see planted.json, so the held container follows the
    // folder checked at start, not its name.
    EXPECT_EQ(held()->readFile(supportName() / "config.json", 1024), "our settings");
    EXPECT_EQ(held()->fileStamp(supportName() / "planted.json"), std::nullopt);
    held()->writeFileAtomically(supportName() / "activity.json", "written");
    held()->writeFileAtomically(supportName() / "Telemetry/usage-queue.json", "rewritten");
    held()->createDirectories(supportName() / "Telemetry/made");
    EXPECT_TRUE(held()->removeFile(supportName() / "config.json"));
    EXPECT_EQ(watch.touched(), std::vector<std::string>()) << "a file of the other tree was opened or changed";

    // Every write and the removal landed in the renamed folder.
    EXPECT_EQ(text(movedSupport / "activity.json"), "written") << "the folder checked at start is written";
    EXPECT_EQ(text(movedSupport / "Telemetry/usage-queue.json"), "rewritten");
    EXPECT_TRUE(fs::is_directory(movedSupport / "Telemetry/made"));
    EXPECT_FALSE(fs::exists(movedSupport / "config.json"));
    EXPECT_EQ(text(victim() / "usage-queue.json"), "the victim's queue");
    EXPECT_EQ(text(theirs() / "config.json"), "their settings");
    EXPECT_FALSE(fs::exists(theirs() / "activity.json"));
}

TEST_F(ContainerFilesPeerFault, LinksInTheContainerAreNeitherFollowedNorWrittenThrough) {
    struct Planted {
        const char* name;
        fs::path link;
        fs::path target;
        fs::path file;  // its name in the container, reached through the link
    };
    // Three places for a link: the Telemetry folder, the file itself, and the Library folder on
    // the way down.
    const std::vector<Planted> links{
        {"a link for the Telemetry folder", ours() / "Telemetry", victim(), supportName() / "Telemetry/usage-queue.json"},
        {"a link for the file", ours() / "config.json", victim() / "usage-queue.json", supportName() / "config.json"},
        {"a link for a folder on the way", container() / "Library", victim(), supportName() / "config.json"},
    };
    for (const Planted& planted : links) {
        SCOPED_TRACE(planted.name);
        // Each case first removes whatever stands at the link's place, so a real folder or file is
        // replaced by the link.
        fs::remove_all(planted.link);
        fs::create_symlink(planted.target, planted.link);
        const foundation::testing::TouchWatch watch(victim());

        try {
            // A read must fail with ELOOP and name the link in its message.
            held()->readFile(planted.file, 1024);
            ADD_FAILURE() << "read through " << planted.link;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels) << error.what();
            EXPECT_NE(std::string(error.what()).find(planted.link.string()), std::string::npos) << error.what();
        }
        // A write may succeed by replacing the link rather than writing through it. If it fails,
        // it must be with ELOOP. Either way, the victim's file must stay as it was.
        try {
            held()->writeFileAtomically(planted.file, "written");
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels) << error.what();
        }
        // A stamp for a name below the link must not be found through it.
        EXPECT_EQ(held()->fileStamp(planted.file / "x"), std::nullopt);
        EXPECT_EQ(watch.touched(), std::vector<std::string>());
        EXPECT_EQ(text(victim() / "usage-queue.json"), "the victim's queue");
        // Removing the link and making Telemetry again gives the next case a real folder to start
        // from.
        fs::remove(planted.link);
        fs::create_directories(ours() / "Telemetry");
    }
}

TEST_F(ContainerFilesPeerFault, NamesThatLeadOutOfTheContainerAreRefused) {
    const fs::path outside = theirs() / "config.json";
    // Three names: an absolute path, a relative name that climbs out with "..", and a name inside
    // the support folder with more ".." than it has levels.
    const std::vector<fs::path> names{
        outside,
        "../../attacker/tree/Library/Application Support/Glimsora/config.json",
        supportName() / "../../../../../attacker/tree/Library/Application Support/Glimsora/config.json",
    };
    for (const fs::path& name : names) {
        SCOPED_TRACE(name);
        const foundation::testing::TouchWatch watch(root_ / "attacker");
        try {
            held()->readFile(name, 1024);
            ADD_FAILURE() << "read " << name;
        } catch (const std::system_error& error) {
            // Such names are refused as invalid arguments, not reported as missing files.
            EXPECT_EQ(error.code(), std::errc::invalid_argument) << error.what();
        }
        EXPECT_THROW(held()->writeFileAtomically(name, "written"), std::system_error);
        EXPECT_THROW(held()->removeFile(name), std::system_error);
        // A stamp for such a name is nothing rather than an error.
        EXPECT_EQ(held()->fileStamp(name), std::nullopt);
        EXPECT_EQ(watch.touched(), std::vector<std::string>());
        EXPECT_EQ(text(outside), "their settings");
    }
}

TEST_F(ContainerFilesPeerFault, AContainerRemovedWhileInUseIsOpenedAgainOnlyWhenItIsOurs) {
    const std::string path = container().string();
    const std::string target = theirTree().string();
    struct Replacement {
        const char* name;
        bool needsRoot;
        std::function<bool()> make;  // as another user
        bool used;
    };
    // Only when nothing stands in the container's place may the write make it again and succeed. A
    // folder or a link of another user's must make the write fail.
    const std::vector<Replacement> replacements{
        {"a folder of another user's", true, [&] { return ::mkdir(path.c_str(), 0777) == 0; }, false},
        {"a link of another user's", false, [&] { return ::symlink(target.c_str(), path.c_str()) == 0; }, false},
        {"nothing: it is made again, ours alone", false, [] { return true; }, true},
    };
    for (const Replacement& replacement : replacements) {
        // This case is skipped unless the test runs as root.
        if (replacement.needsRoot && geteuid() != 0) continue;
        SCOPED_TRACE(replacement.name);
        // The container is removed while held, and its replacement is made as another user.
        fs::remove_all(container());
        ASSERT_TRUE(foundation::testing::asAnotherUser(replacement.make));
        const foundation::testing::TouchWatch watch(root_ / "attacker");

        bool written = true;
        try {
            held()->writeFileAtomically(supportName() / "activity.json", "written");
        } catch (const std::system_error&) {
            written = false;
        }
        EXPECT_EQ(written, replacement.used);
        EXPECT_EQ(watch.touched(), std::vector<std::string>());
        struct stat status {};
        // lstat does not follow a link, so it shows what now stands at the container's path.
        ASSERT_EQ(lstat(container().c_str(), &status), 0);
        // The path is our own folder only where the write made it again; otherwise the other
        // user's folder or link is left in place.
        EXPECT_EQ(status.st_uid == geteuid() && S_ISDIR(status.st_mode), replacement.used);
        EXPECT_EQ(fs::exists(support() / "activity.json"), replacement.used);
    }
}

} // namespace
