#include "Platform/Capture/V4L2NodeCache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace capture;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Files standing in for video nodes, and a cache over them that counts its inspections.
class NodeCachePeerFault : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-nodes-XXXXXX";
        folder_ = mkdtemp(pattern);
        for (const char* name : {"video0", "video1", "video2"}) {
            std::ofstream(folder_ / name) << name;
        }
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path node(const std::string& name) const { return folder_ / name; }

    v4l2::NodeReport inspect(const fs::path& path) {
        ++inspections[path.filename().string()];
        v4l2::NodeReport report;
        if (path.filename() == "video2") {
            report.failure = CaptureError::Code::accessDenied;
        } else {
            report.camera = CaptureDevice::Description{path.filename().string(), "Camera", {}, {}, {}};
        }
        report.followsProducer = loopbackNodes.count(path.filename().string()) > 0;
        return report;
    }

    // Changes the node as udev does when it sets permissions; the change time is coarse, so the
    // mode changes too.
    void changePermissions(const std::string& name) {
        fs::permissions(node(name), fs::perms::group_read, fs::perm_options::add);
    }

    void listAll() {
        for (const char* name : {"video0", "video1", "video2"}) {
            cache.report(node(name));
        }
    }

    fs::path folder_;
    std::map<std::string, int> inspections;
    std::set<std::string> loopbackNodes;
    v4l2::NodeCache::Clock::time_point now{};
    v4l2::NodeCache cache{[this](const fs::path& path) { return inspect(path); }, [this] { return now; }};
};

TEST_F(NodeCachePeerFault, ListingAgainOpensOnlyNodesThatAreNewOrChanged) {
    listAll();
    listAll();
    listAll();
    EXPECT_EQ(inspections["video0"], 1);
    EXPECT_EQ(inspections["video1"], 1);
    EXPECT_EQ(inspections["video2"], 3) << "a node that refused is tried each time";
    EXPECT_EQ(cache.report(node("video0")).camera->uniqueID, "video0");

    changePermissions("video0");
    // Plugged in again: another file in its place (made first, so that it cannot reuse the inode).
    std::ofstream(node("replugged")) << "video1";
    fs::rename(node("replugged"), node("video1"));
    listAll();
    EXPECT_EQ(inspections["video0"], 2);
    EXPECT_EQ(inspections["video1"], 2);

    fs::remove(node("video0"));
    EXPECT_EQ(cache.report(node("video0")).failure, CaptureError::Code::deviceNotFound);
    EXPECT_EQ(inspections["video0"], 2) << "a missing node is not opened";
}

TEST_F(NodeCachePeerFault, ALoopbackNodeIsLookedAtAgainUnlessThisProcessHoldsIt) {
    loopbackNodes = {"video1"};
    listAll();
    now += 1s;
    listAll();
    EXPECT_EQ(inspections["video1"], 1);
    now += v4l2::NodeCache::producerRecheckInterval;
    listAll();
    EXPECT_EQ(inspections["video1"], 2) << "its producer may have changed what it offers";
    EXPECT_EQ(inspections["video0"], 1);

    // Held open here, the node is this process's own output: never opened again.
    const int held = open(node("video1").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    for (int round = 0; round < 3; ++round) {
        now += v4l2::NodeCache::producerRecheckInterval;
        listAll();
    }
    close(held);
    EXPECT_EQ(inspections["video1"], 2);
}

TEST_F(NodeCachePeerFault, NodesNoLongerListedAreForgotten) {
    listAll();
    cache.keepOnly({node("video1")});
    listAll();
    EXPECT_EQ(inspections["video0"], 2);
    EXPECT_EQ(inspections["video1"], 1);
}

} // namespace
