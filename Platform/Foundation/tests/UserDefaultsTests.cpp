#include "Platform/Foundation/UserDefaults.hpp"

#include "Platform/Foundation/FileIO.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-defaults-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

} // namespace

TEST_F(UserDefaultsTest, ValuesKeepTheirTypeAcrossInstances) {
    const fs::path file = root_ / "glimsora" / "user-defaults.json";
    foundation::UserDefaults writer(file);
    writer.setBool("preview.enabled", false);
    writer.setData("blob", std::string("{\"a\":1}\0\xff", 9));

    const foundation::UserDefaults reader(file);
    EXPECT_EQ(reader.boolValue("preview.enabled"), false);
    EXPECT_EQ(reader.dataValue("blob"), std::string("{\"a\":1}\0\xff", 9));
    // A key of another type, or a missing one, is no value of the asked type.
    EXPECT_FALSE(reader.dataValue("preview.enabled").has_value());
    EXPECT_FALSE(reader.boolValue("blob").has_value());
    EXPECT_FALSE(reader.boolValue("missing").has_value());

    writer.removeObject("blob");
    EXPECT_FALSE(reader.dataValue("blob").has_value());
    EXPECT_EQ(reader.boolValue("preview.enabled"), false);

    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(UserDefaultsTest, ADamagedFileReadsAsEmptyAndIsReplacedOnTheNextChange) {
    const fs::path file = root_ / "user-defaults.json";
    foundation::writeFileAtomically(file, "{not json");
    foundation::UserDefaults defaults(file);
    EXPECT_FALSE(defaults.boolValue("a").has_value());
    defaults.removeObject("a");
    EXPECT_EQ(foundation::readFile(file), "{not json");
    defaults.setBool("a", true);
    EXPECT_EQ(defaults.boolValue("a"), true);
}

TEST_F(UserDefaultsTest, StandardLivesInTheConfigFolder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    EXPECT_EQ(foundation::UserDefaults::standard().fileURL(), root_ / "glimsora" / "user-defaults.json");
    if (old) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}
