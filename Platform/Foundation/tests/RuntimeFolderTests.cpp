/*
 * Tests how userRuntimeFolder chooses a per-user runtime folder: a declared absolute folder first,
 * then a per-user folder under run/user, then a private 0700 folder made under the home's .cache.
 * Each test builds these places in a temporary folder. A place that another user could have
 * prepared must make the call throw a system_error that names it.
 */
#include "Platform/Foundation/RuntimeFolder.hpp"

#include "Platform/Foundation/tests/ScopedEnvironment.hpp"
#include "Platform/Foundation/tests/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using foundation::testing::ScopedEnvironment;

// Owner given to folders that must count as another user's; changing an owner to it needs root.
constexpr uid_t nobody = 65534;

class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "run/user");
        fs::create_directories(root_ / "home");
        places_ = {std::nullopt, root_ / "run/user", root_ / "home"};
    }

    std::string uid() const { return std::to_string(geteuid()); }
    // Expected fallback, e.g. home/.cache/glimsora-runtime-1000 when the effective uid is 1000.
    fs::path fallback() const { return root_ / "home/.cache" / ("glimsora-runtime-" + uid()); }

    const foundation::testing::TemporaryFolder folder_{"glimsora-runtime-folder"};
    const fs::path root_ = folder_.path();
    foundation::RuntimeFolderPlaces places_;
};

// A runtime folder that someone else could have prepared.
struct Trap {
    const char* name;
    bool needsRoot;
    std::function<void(const fs::path&)> prepare;
};

const std::vector<Trap> traps{
    {"a link to a folder of ours", false, [](const fs::path& folder) { fs::create_directory_symlink("/tmp", folder); }},
    {"a folder others may write to", false, [](const fs::path& folder) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all | fs::perms::others_all);
     }},
    {"a file", false, [](const fs::path& folder) { std::ofstream(folder) << "x"; }},
    {"another user's folder", true, [](const fs::path& folder) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all);
         ASSERT_EQ(lchown(folder.c_str(), nobody, nobody), 0);
     }},
};

} // namespace

TEST_F(RuntimeFolderTest, PrefersTheDeclaredFolderThenTheSessionsOwn) {
    fs::create_directory(root_ / "declared");
    places_.declared = (root_ / "declared").string();
    EXPECT_EQ(foundation::userRuntimeFolder(places_), root_ / "declared");
    // A relative declared folder is passed over, so the per-user run folder is chosen.
    places_.declared = "relative/folder";
    fs::create_directories(root_ / "run/user" / uid());
    EXPECT_EQ(foundation::userRuntimeFolder(places_), root_ / "run/user" / uid());
}

TEST_F(RuntimeFolderTest, WithoutASessionMakesAPrivateFolderInTheHome) {
    EXPECT_EQ(foundation::userRuntimeFolder(places_), fallback());
    struct stat status {};
    ASSERT_EQ(::stat(fallback().c_str(), &status), 0);
    // Masking with 07777 also checks that no setuid, setgid or sticky bit is set.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(foundation::userRuntimeFolder(places_), fallback()) << "and uses it again";
}

using RuntimeFolderPeerFault = RuntimeFolderTest;

TEST_F(RuntimeFolderPeerFault, NoPlaceIsUsedThatOthersCouldHavePrepared) {
    struct Place {
        const char* name;
        fs::path folder;
        bool declared;
    };
    fs::create_directories(fallback().parent_path());
    for (const Place& place : {Place{"$XDG_RUNTIME_DIR", root_ / "declared", true},
                               Place{"/run/user/<uid>", root_ / "run/user" / uid(), false},
                               Place{"the fallback", fallback(), false}}) {
        for (const Trap& trap : traps) {
            // Traps that give a folder to another user need root and are skipped otherwise.
            if (trap.needsRoot && geteuid() != 0) continue;
            SCOPED_TRACE(std::string(place.name) + " is " + trap.name);
            trap.prepare(place.folder);
            // Only the first place is declared. For the others the declared place is left empty,
            // so the search reaches the trapped folder.
            places_.declared = place.declared ? std::optional<std::string>(place.folder.string()) : std::nullopt;
            try {
                const fs::path used = foundation::userRuntimeFolder(places_);
                ADD_FAILURE() << "used " << used;
            } catch (const std::system_error& error) {
                EXPECT_NE(std::string(error.what()).find(place.folder.string()), std::string::npos) << error.what();
            }
            // std::filesystem::remove takes away a link itself, not its target, so each trap
            // starts from an empty path.
            fs::remove(place.folder);
        }
    }
}

TEST_F(RuntimeFolderPeerFault, AnotherUserWhoMakesTheOldTemporaryFolderFirstStopsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "making a folder as another user needs root";
    const fs::path perUser = fs::path("/run/user") / uid();
    // That folder would be chosen before any fallback, so the case under test could not be
    // reached.
    if (fs::exists(perUser)) GTEST_SKIP() << perUser << " is there, and is used before any fallback";
    fs::create_directories(root_ / "tmp");
    fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    const fs::path squatted = root_ / "tmp" / ("glimsora-runtime-" + uid());
    fs::create_directory(squatted);
    ASSERT_EQ(chown(squatted.c_str(), nobody, nobody), 0);
    // TMPDIR points at a world-writable sticky folder where another user already holds a folder of
    // the runtime name; the call must still return the home fallback rather than fail or use that
    // folder.
    const ScopedEnvironment noSession("XDG_RUNTIME_DIR", nullptr);
    const ScopedEnvironment temporary("TMPDIR", (root_ / "tmp").c_str());
    const ScopedEnvironment home("HOME", (root_ / "home").c_str());

    EXPECT_EQ(foundation::userRuntimeFolder(), fallback());
}
