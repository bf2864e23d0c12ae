#include "Glimsora/AppCore/Devices/ApplicationCopy.hpp"

#include "Platform/Foundation/UUID.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <unistd.h>

using namespace glimsora;
namespace fs = std::filesystem;

namespace {

// An installation folder in Downloads and the ~/Applications it moves into, holding an earlier copy.
class ApplicationCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-copy-XXXXXX";
        root_ = mkdtemp(pattern);
        source_ = root_ / "Downloads/Glimsora";
        applications_ = root_ / "Applications";
        fs::create_directories(source_ / "bin");
        std::ofstream(source_ / "bin/glimsora") << std::string(2 << 20, 'x');
        std::ofstream(source_ / "models.bin") << std::string(1 << 20, 'm');
        fs::create_directories(applications_ / "Glimsora/bin");
        std::ofstream(applications_ / "Glimsora/bin/glimsora") << "old";
    }
    void TearDown() override { fs::remove_all(root_); }

    std::set<std::string> applicationsEntries() const {
        std::set<std::string> entries;
        for (const auto& entry : fs::directory_iterator(applications_)) {
            entries.insert(entry.path().filename().string());
        }
        return entries;
    }
    std::string earlierProgram() const {
        std::ifstream file(applications_ / "Glimsora/bin/glimsora");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // The hidden folder the copy is being made in.
    fs::path staging() const {
        for (const auto& entry : fs::directory_iterator(applications_)) {
            if (entry.path().filename().string().starts_with(".Glimsora.partial-")) return entry.path();
        }
        return {};
    }

    fs::path root_;
    fs::path source_;
    fs::path applications_;
};

class MoveLeftoversTest : public ApplicationCopyTest {};

// What interrupted moves left behind (partial copies, earlier copies set aside) goes at the next
// move; anything else, hidden or not, stays.
TEST_F(MoveLeftoversTest, TheNextMoveRemovesOnlyWhatInterruptedMovesLeft) {
    const std::string uuid = foundation::makeUUIDString();
    const std::string leftovers[] = {".Glimsora.partial-" + uuid, ".Glimsora.previous-" + uuid};
    for (const auto& leftover : leftovers) {
        fs::create_directories(applications_ / leftover / "bin");
        std::ofstream(applications_ / leftover / "bin/glimsora") << "half";
    }
    const std::set<std::string> others{".Glimsora.partial-unfinished", ".Other.partial-" + uuid,
                                       "Glimsora.partial-" + uuid, "Notes.txt"};
    for (const auto& other : others) std::ofstream(applications_ / other) << "the user's";

    const auto outcome = copyApplication(source_, applications_);
    ASSERT_TRUE(std::holds_alternative<fs::path>(outcome)) << std::get<std::string>(outcome);
    std::set<std::string> expected = others;
    expected.insert("Glimsora");
    EXPECT_EQ(applicationsEntries(), expected);
}

// A move under way holds ~/Applications: a second one neither takes its partial copy for a
// leftover nor copies beside it, and the first completes.
TEST_F(MoveLeftoversTest, AMoveUnderWayIsLeftToFinish) {
    std::promise<void> firstPaused;
    std::promise<void> resumeFirst;
    std::shared_future<void> resume = resumeFirst.get_future().share();
    bool paused = false;
    auto first = std::async(std::launch::async, [&] {
        return copyApplication(source_, applications_, [&](const CopyProgress&) {
            if (paused) return;
            paused = true;
            firstPaused.set_value();
            resume.wait();
        });
    });
    firstPaused.get_future().wait();
    const fs::path firstStaging = staging();
    const auto second = copyApplication(source_, applications_);
    const bool firstStagingStayed = fs::exists(firstStaging);
    const std::string earlier = earlierProgram();
    resumeFirst.set_value();
    const auto outcome = first.get();

    ASSERT_FALSE(firstStaging.empty());
    ASSERT_TRUE(std::holds_alternative<std::string>(second));
    EXPECT_EQ(std::get<std::string>(second), "Another copy of Glimsora is being moved there.");
    EXPECT_TRUE(firstStagingStayed);
    EXPECT_EQ(earlier, "old") << "the second move put nothing in place";
    ASSERT_TRUE(std::holds_alternative<fs::path>(outcome)) << std::get<std::string>(outcome);
    EXPECT_EQ(fs::file_size(applications_ / "Glimsora/bin/glimsora"), 2u << 20);
    EXPECT_EQ(applicationsEntries(), std::set<std::string>{"Glimsora"});
}

class CopyCheckTest : public ApplicationCopyTest {};

// A copy that does not match its original, in size or in content, is not put in place: the
// earlier copy stays and the partial one goes.
TEST_F(CopyCheckTest, AChangedCopyIsNotPutInPlace) {
    const struct {
        const char* name;
        std::function<void(int descriptor)> damage;
    } cases[] = {
        {"one byte changed", [](int descriptor) { ASSERT_EQ(::pwrite(descriptor, "y", 1, 12345), 1); }},
        {"cut short", [](int descriptor) { ASSERT_EQ(::ftruncate(descriptor, 1 << 20), 0); }},
    };
    for (const auto& c : cases) {
        // Once every byte is written, the copy of the program is damaged as a failing disk would.
        const auto outcome = copyApplication(source_, applications_, [&](const CopyProgress& progress) {
            if (progress.bytesCopied != progress.bytesTotal) return;
            const int descriptor = ::open((staging() / "bin/glimsora").c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(descriptor, 0);
            c.damage(descriptor);
            ::close(descriptor);
        });
        ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << c.name;
        EXPECT_EQ(std::get<std::string>(outcome), "The copy of bin/glimsora differs from the original.") << c.name;
        EXPECT_EQ(earlierProgram(), "old") << c.name;
        EXPECT_EQ(applicationsEntries(), std::set<std::string>{"Glimsora"}) << c.name;
    }
    // Undamaged, the same copy goes in.
    ASSERT_TRUE(std::holds_alternative<fs::path>(copyApplication(source_, applications_)));
    EXPECT_EQ(fs::file_size(applications_ / "Glimsora/bin/glimsora"), 2u << 20);
}

} // namespace
