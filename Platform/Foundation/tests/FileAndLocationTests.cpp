/*
 * Exercises file writing and reading and the lookup of the app group folder and of resource
 * bundles, each test in a fresh folder under /tmp that the fixture makes before the test and
 * removes after it. Atomic writes are checked for the modes they set, for leaving no temporary
 * files on success or failure, and for closing their descriptors; reads for refusing what is not a
 * regular file or exceeds a size limit. The location tests steer the lookups through environment
 * variables set for the length of a scope.
 */
#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/tests/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TemporaryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-foundation-XXXXXX";
        // mkdtemp makes a folder with a unique name by rewriting the X's in place, which is why
        // pattern is a writable array.
        root_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root_); }

    mode_t modeOf(const fs::path& path) {
        struct stat status {};
        stat(path.c_str(), &status);
        // 07777 keeps the permission, set-id and sticky bits and drops the file type bits, so
        // modes compare as plain numbers.
        return status.st_mode & 07777;
    }

    fs::path root_;
};

using foundation::testing::ScopedEnvironment;

using AtomicWrite = TemporaryFolder;
using Locations = TemporaryFolder;

} // namespace

TEST_F(AtomicWrite, CreatesFoldersAndFileWithTheGivenModes) {
    const fs::path target = root_ / "a" / "b" / "config.json";
    // Both missing intermediate folders get directoryMode, not only the last one.
    foundation::writeFileAtomically(target, "{\"x\":1}", {.fileMode = 0644, .directoryMode = 0700});
    EXPECT_EQ(foundation::readFile(target), "{\"x\":1}");
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_EQ(modeOf(root_ / "a"), 0700u);
    EXPECT_EQ(modeOf(root_ / "a" / "b"), 0700u);
}

TEST_F(AtomicWrite, ReplacesWithoutLeavingTemporaryFiles) {
    const fs::path target = root_ / "activity.json";
    foundation::writeFileAtomically(target, "old");
    foundation::writeFileAtomically(target, std::string(100000, 'n'));
    EXPECT_EQ(foundation::readFile(target).size(), 100000u);
    // A single entry left in the folder shows that each write's temporary file was renamed into
    // place and not left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(AtomicWrite, FailureLeavesTheOldFileAndNoDebris) {
    const fs::path target = root_ / "config.json";
    foundation::writeFileAtomically(target, "kept");
    // A folder in place of the temporary file's target makes rename fail.
    const fs::path blocked = root_ / "blocked";
    fs::create_directories(blocked / "inner");
    EXPECT_THROW(foundation::writeFileAtomically(blocked, "x"), std::system_error);
    EXPECT_EQ(foundation::readFile(target), "kept");
    // Two entries, config.json and blocked, mean the temporary file was removed after the failed
    // rename.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
}

TEST_F(AtomicWrite, ReadingAMissingFileThrows) {
    EXPECT_THROW(foundation::readFile(root_ / "missing"), std::system_error);
}

TEST_F(AtomicWrite, ReadingRefusesWhatIsNoRegularFileOrTooLargeWithoutWaiting) {
    // Opening a FIFO for reading would block until a writer appears, so getting EINVAL shows the
    // type is checked without waiting; the link to /dev/zero would never end and is refused the
    // same way.
    ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", root_ / "zeros");
    fs::create_directory(root_ / "folder");
    foundation::writeFileAtomically(root_ / "eight", "12345678");
    struct Case {
        const char* name;
        std::size_t limit;
        int error; // 0: read
    };
    // A limit of 7 refuses the eight-byte file with EFBIG while a limit of 8 reads it, so the
    // limit is inclusive.
    const Case cases[] = {
        {"fifo", 1 << 20, EINVAL}, {"zeros", 1 << 20, EINVAL}, {"folder", 1 << 20, EISDIR},
        {"eight", 7, EFBIG},       {"eight", 8, 0},
    };
    for (const auto& c : cases) {
        try {
            // A case expecting an error that reaches this line fails the check below; each error
            // message must also name the path.
            EXPECT_EQ(foundation::readFile(root_ / c.name, c.limit), "12345678") << c.name;
            EXPECT_EQ(c.error, 0) << c.name << " was read";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), c.error) << c.name << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find((root_ / c.name).string()), std::string::npos) << error.what();
        }
    }
    // Files that announce no size are held to the limit as they are read.
    EXPECT_THROW(foundation::readFile("/proc/self/status", 16), std::system_error);
    // Files in /proc report a size of zero, so only the bytes read can show that 16 is exceeded;
    // without a limit the same file reads fully.
    EXPECT_FALSE(foundation::readFile("/proc/self/status").empty());
}

TEST_F(AtomicWrite, RefusedReadsAndFailedWritesCloseWhatTheyOpened) {
    // Counts the entries of /proc/self/fd; the iterator's own descriptor is counted both times, so
    // it cancels out.
    const auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    fs::create_directories(root_ / "folder/inner");
    foundation::writeFileAtomically(root_ / "eight", "12345678");
    const auto before = openDescriptors();
    EXPECT_THROW(foundation::readFile(root_ / "folder"), std::system_error);
    EXPECT_THROW(foundation::readFile(root_ / "eight", 7), std::system_error);
    // Writing over a folder fails as well, and the descriptor of its temporary file must be closed
    // too.
    EXPECT_THROW(foundation::writeFileAtomically(root_ / "folder", "x"), std::system_error);
    EXPECT_EQ(foundation::readFile(root_ / "eight"), "12345678");
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(Locations, ContainerFollowsOverrideThenXdgThenHome) {
    {
        ScopedEnvironment container("GLIMSORA_CONTAINER", (root_ / "c").c_str());
        // The override variable is used as given, with nothing appended.
        EXPECT_EQ(foundation::appGroupContainerURL(), root_ / "c");
    }
    // From here the override has no value, and below XDG_DATA_HOME neither, so each check shows
    // the next fallback: the group folder name under XDG_DATA_HOME, else under .local/share in
    // HOME.
    ScopedEnvironment noContainer("GLIMSORA_CONTAINER", nullptr);
    {
        ScopedEnvironment xdg("XDG_DATA_HOME", (root_ / "data").c_str());
        EXPECT_EQ(foundation::appGroupContainerURL(), root_ / "data" / "group.co.durnvexel.glimsora");
    }
    ScopedEnvironment noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnvironment home("HOME", root_.c_str());
    EXPECT_EQ(foundation::appGroupContainerURL(), root_ / ".local/share/group.co.durnvexel.glimsora");
}

TEST_F(Locations, BundleResourcesAreFoundInTheSubdirectoryThenAtTheRoot) {
    const fs::path bundle = root_ / "Sample.bundle";
    fs::create_directories(bundle / "Shaders");
    std::ofstream(bundle / "Shaders" / "Kernels.cl") << "kernel";
    std::ofstream(bundle / "lookup.png") << "png";
    // The search path is colon-separated; the entry that does not exist is passed over and the
    // bundle found in the second one.
    ScopedEnvironment path("GLIMSORA_BUNDLE_PATH", ("/nonexistent:" + root_.string()).c_str());

    const auto found = foundation::Bundle::named("Sample");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->urlForResource("Kernels", "cl", "Shaders"), bundle / "Shaders" / "Kernels.cl");
    // There is no Resources subfolder, so the file at the bundle's root is returned.
    EXPECT_EQ(found->urlForResource("lookup", "png", "Resources"), bundle / "lookup.png");
    EXPECT_FALSE(found->urlForResource("missing", "png", "Resources").has_value());
    // A name that reaches out through .. is refused even though it would lead back to an existing
    // file of this very bundle.
    EXPECT_FALSE(found->urlForResource("../Sample.bundle/lookup", "png").has_value());
    EXPECT_FALSE(foundation::Bundle::named("Absent").has_value());
}
