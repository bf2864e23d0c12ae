/*
 * Tests sharedContainerProblem, which checks the folders of a held container and returns a message
 * naming a folder at fault, or no value when the container may be used. The container sits in a
 * world-writable folder, as another user would find it. Links, folders that group or others may
 * write to, and folders owned by another user must be refused, while a missing container is made
 * with mode 0700.
 */
#include "Platform/Foundation/SharedContainerCheck.hpp"
#include "Platform/Foundation/tests/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Owner given to folders that must count as another user's; changing an owner to it needs root.
constexpr uid_t nobody = 65534;

// A container inside a folder that any user may write to, as another user would find it.
class SharedContainerPeerFault : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(root_ / "shared");
        fs::permissions(root_ / "shared", fs::perms::all);
    }

    fs::path container() const { return root_ / "shared/group.co.durnvexel.glimsora"; }
    fs::path support() const { return container() / "Library/Application Support/Glimsora"; }

    const foundation::testing::TemporaryFolder folder_{"glimsora-shared-container"};
    const fs::path root_ = folder_.path();
};

TEST_F(SharedContainerPeerFault, AContainerThatOthersCouldChangeIsRefusedNamingWhatIsWrong) {
    struct Attack {
        const char* name;
        bool needsRoot;
        std::function<fs::path()> plant;  // gives the folder at fault
    };
    const std::vector<Attack> attacks{
        {"a planted Telemetry link", false, [this] {
             fs::create_directories(support());
             fs::create_directories(root_ / "victim");
             // The link sits three levels inside the container, so it is found only if the check
             // looks below the top folder.
             fs::create_directory_symlink(root_ / "victim", support() / "Telemetry");
             return support() / "Telemetry";
         }},
        {"the container a link", false, [this] {
             fs::create_directories(root_ / "elsewhere");
             fs::create_directory_symlink(root_ / "elsewhere", container());
             return container();
         }},
        {"a folder others may write to", false, [this] {
             fs::create_directories(support());
             fs::permissions(support(), fs::perms::all);
             return support();
         }},
        {"a container its group may write to", false, [this] {
             fs::create_directories(container());
             // Write access for the group alone is enough to refuse, with nothing granted to
             // others.
             fs::permissions(container(), fs::perms::owner_all | fs::perms::group_all);
             return container();
         }},
        {"a container made first by another user", true, [this] {
             fs::create_directories(container());
             EXPECT_EQ(chown(container().c_str(), nobody, nobody), 0);
             return container();
         }},
        {"a folder in it made by another user", true, [this] {
             fs::create_directories(container() / "Library");
             EXPECT_EQ(chown((container() / "Library").c_str(), nobody, nobody), 0);
             return container() / "Library";
         }},
    };
    for (const Attack& attack : attacks) {
        // Cases that give a folder to another user need root and are skipped otherwise.
        if (attack.needsRoot && geteuid() != 0) continue;
        SCOPED_TRACE(attack.name);
        const fs::path atFault = attack.plant();
        const std::optional<std::string> problem = foundation::sharedContainerProblem(foundation::HeldContainer(container()));
        ASSERT_TRUE(problem);
        // The trailing space checks that the message names exactly this path, not a longer one
        // that starts with it, e.g. .../Library/x when .../Library is at fault.
        EXPECT_NE(problem->find(atFault.string() + " "), std::string::npos) << *problem;
        // Clears each case before the next; remove_all deletes a link without following it.
        fs::remove_all(container());
    }
}

TEST_F(SharedContainerPeerFault, AMissingContainerIsMadeOursAloneBeforeAnyoneElseCan) {
    // The container is absent here; the check makes it and then finds nothing wrong.
    EXPECT_EQ(foundation::sharedContainerProblem(foundation::HeldContainer(container())), std::nullopt);
    struct stat status {};
    ASSERT_EQ(lstat(container().c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST_F(SharedContainerPeerFault, FoldersOfOursThatOthersMayOnlyReadAreUsed) {
    fs::create_directories(support() / "Telemetry");
    for (const fs::path& folder : {container(), container() / "Library", support(), support() / "Telemetry"}) {
        // Read and enter rights for group and others are allowed; only write access counts against
        // a folder.
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }
    EXPECT_EQ(foundation::sharedContainerProblem(foundation::HeldContainer(container())), std::nullopt);
}

} // namespace
