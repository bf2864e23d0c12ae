// Where a listening socket may be made: only in a folder that nobody but us can change.

#include "Platform/Foundation/tests/TemporaryFolder.hpp"
#include "Platform/LocalSocket/ListeningSocket.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// This uid becomes the owner of the folder in the trap that needs root, so that the folder belongs
// to a user other than the test's.
constexpr uid_t nobody = 65534;

class LocalSocketFolder : public ::testing::Test {
protected:
    const foundation::testing::TemporaryFolder folder_{"glimsora-local-socket"};
    // root_ is declared after folder_ and is therefore initialized from folder_ after folder_
    // exists. Swapping the two declarations would read a folder that has not been made yet.
    const fs::path root_ = folder_.path();
};

// lstat reports on a symbolic link itself rather than its target. The mask keeps the permission
// and special bits, and a missing path yields 0.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(LocalSocketFolder, AMissingFolderIsMadeOursAlone) {
    // Both levels are missing, so the constructor has to create intermediate folders too. Only the
    // innermost folder's mode is checked here.
    const fs::path folder = root_ / "runtime" / "glimsora";
    const localsocket::ListeningSocket listener(folder / "app.sock");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(fs::is_socket(folder / "app.sock"));
}

TEST_F(LocalSocketFolder, AFolderOfOursThatOthersMayOnlyEnterIsUsedAsItIs) {
    const fs::path folder = root_ / "glimsora";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    const localsocket::ListeningSocket listener(folder / "app.sock");
    // Mode 0755 lets others enter but not write, so the folder is accepted, and its mode must be
    // left unchanged.
    EXPECT_EQ(modeOf(folder), 0755u);
}

using LocalSocketPeerFault = LocalSocketFolder;

// A folder that someone else could have prepared, or may change while we listen.
struct Trap {
    const char* name;
    bool needsRoot;
    std::function<void(const fs::path&)> prepare;
};

TEST_F(LocalSocketPeerFault, NoSocketIsMadeInAFolderThatOthersMayChange) {
    const std::vector<Trap> traps{
        {"a link to a folder of ours", false, [this](const fs::path& folder) {
             fs::create_directory(root_ / "ours");
             fs::create_directory_symlink(root_ / "ours", folder);
         }},
        {"a folder its group may write to", false, [](const fs::path& folder) {
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0770);
         }},
        {"a folder everyone may write to", false, [](const fs::path& folder) {
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
         }},
        {"a file", false, [](const fs::path& folder) { std::ofstream(folder) << "x"; }},
        {"another user's folder", true, [](const fs::path& folder) {
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0700);
             // Giving a file to another user needs root, which is why this trap is marked
             // needsRoot and skipped otherwise.
             ASSERT_EQ(::lchown(folder.c_str(), nobody, nobody), 0);
         }},
    };
    const fs::path folder = root_ / "glimsora";
    for (const Trap& trap : traps) {
        if (trap.needsRoot && geteuid() != 0) continue;
        SCOPED_TRACE(trap.name);
        trap.prepare(folder);
        const mode_t before = modeOf(folder);
        try {
            const localsocket::ListeningSocket listener(folder / "app.sock");
            ADD_FAILURE() << "listened in it";
        } catch (const std::system_error& error) {
            // The error message has to name the folder, so that whoever reads the log can find it.
            EXPECT_NE(std::string(error.what()).find(folder.string()), std::string::npos) << error.what();
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "app.sock"))) << "a socket was left there";
        EXPECT_EQ(modeOf(folder), before) << "the folder was changed";
        // The folder is removed after each trap so the next prepare starts from nothing.
        // fs::remove deletes a link without touching its target, which is why "ours" is removed
        // separately.
        fs::remove(folder);
        fs::remove_all(root_ / "ours");
    }
}

} // namespace
