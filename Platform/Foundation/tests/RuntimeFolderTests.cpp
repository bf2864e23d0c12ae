#include "Platform/Foundation/RuntimeFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-runtime-folder-XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directories(root_ / "run/user");
        fs::create_directories(root_ / "tmp");
        places_ = {std::nullopt, root_ / "run/user", root_ / "tmp"};
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path fallback() const { return root_ / "tmp" / ("glimsora-runtime-" + std::to_string(geteuid())); }

    fs::path root_;
    foundation::RuntimeFolderPlaces places_;
};

} // namespace

TEST_F(RuntimeFolderTest, PrefersTheDeclaredFolderThenTheSessionsOwn) {
    places_.declared = "/run/user/4242";
    EXPECT_EQ(foundation::userRuntimeFolder(places_), "/run/user/4242");
    places_.declared = "relative/folder";
    fs::create_directories(root_ / "run/user" / std::to_string(geteuid()));
    EXPECT_EQ(foundation::userRuntimeFolder(places_), root_ / "run/user" / std::to_string(geteuid()));
}

TEST_F(RuntimeFolderTest, WithoutASessionMakesAPrivateFolderInTheTemporaryFolder) {
    EXPECT_EQ(foundation::userRuntimeFolder(places_), fallback());
    struct stat status {};
    ASSERT_EQ(::stat(fallback().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(foundation::userRuntimeFolder(places_), fallback()) << "and uses it again";
}

TEST_F(RuntimeFolderTest, RefusesAFallbackThatOthersCouldHavePrepared) {
    const std::vector<std::pair<const char*, std::function<void()>>> traps{
        {"a link to another folder", [&] { fs::create_directory_symlink(root_ / "run", fallback()); }},
        {"a folder others may enter", [&] {
             fs::create_directory(fallback());
             fs::permissions(fallback(), fs::perms::owner_all | fs::perms::others_all);
         }},
        {"a file", [&] { std::ofstream(fallback()) << "x"; }},
    };
    for (const auto& [name, prepare] : traps) {
        prepare();
        EXPECT_THROW(foundation::userRuntimeFolder(places_), std::system_error) << name;
        fs::remove(fallback());
    }
}
