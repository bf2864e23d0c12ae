#include "Platform/CameraExtension/Loopback/tests/FakeDeviceTree.hpp"
#include "Platform/CameraExtension/Socket/PeerIdentity.hpp"

#include <linux/videodev2.h>
#include <unistd.h>

namespace vcam::testing {
namespace {

using loopback::NodeCapabilities;

const NodeCapabilities ourLoopback{"v4l2 loopback", "Glimsora"};

TEST(LoopbackDiscoveryTests, FindsTheLoopbackNodeLabelledGlimsoraOnly) {
    struct Case {
        const char* name;
        std::vector<std::tuple<std::string, std::string, std::optional<NodeCapabilities>>> nodes;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a webcam and our loopback",
         {{"video0", "Integrated Camera", NodeCapabilities{"uvcvideo", "Integrated Camera"}},
          {"video10", "Glimsora", ourLoopback}},
         "video10"},
        {"a real camera that is also named Glimsora is passed over",
         {{"video2", "Glimsora", NodeCapabilities{"uvcvideo", "Glimsora"}}, {"video11", "Glimsora", ourLoopback}},
         "video11"},
        {"the lowest number wins, not the first listed",
         {{"video12", "Glimsora", ourLoopback}, {"video9", "Glimsora", ourLoopback}},
         "video9"},
        {"another loopback device", {{"video10", "OBS Virtual Camera", NodeCapabilities{"v4l2 loopback", "OBS"}}},
         std::nullopt},
        {"a node that cannot be asked", {{"video10", "Glimsora", std::nullopt}}, std::nullopt},
        {"no nodes at all", {}, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeDeviceTree tree;
        for (const auto& [name, label, capabilities] : test.nodes) {
            tree.addNode(name, label, capabilities);
        }
        const std::optional<fs::path> found = loopback::findLoopbackNode(tree.deviceTree());
        if (test.expected) {
            EXPECT_EQ(found, tree.dev() / *test.expected);
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
    }
}

TEST(LoopbackDiscoveryTests, WithoutSysfsEveryNodeIsAsked) {
    FakeDeviceTree tree;
    tree.addNode("video3", "ignored", ourLoopback);
    loopback::DeviceTree description = tree.deviceTree();
    description.sysfsFolder = tree.sysfs() / "missing";
    EXPECT_EQ(loopback::findLoopbackNode(description), tree.dev() / "video3");
}

TEST(ReaderScanTests, FindsOpenersAndReadersOfTheNodeButNeverOurselves) {
    FakeDeviceTree tree;
    tree.addProcess(4242, "/dev/null", true);
    tree.addProcess(4343, "/dev/null", false);
    tree.addProcess(4444, "/dev/zero", true); // another device altogether
    tree.addProcess(getpid(), "/dev/null", true);
    fs::create_directories(tree.proc() / "4545"); // vanished: no descriptors left to read
    fs::create_directories(tree.proc() / "sys");
    fs::create_symlink("4242", tree.proc() / "self");

    const std::optional<loopback::NodeIdentity> node = loopback::nodeIdentity("/dev/null");
    ASSERT_TRUE(node);
    const std::vector<loopback::NodeUser> users = loopback::scanNodeUsers(tree.proc(), *node, getpid());
    EXPECT_EQ(users, (std::vector<loopback::NodeUser>{{4242, true}, {4343, false}}));
    // Looking again at known openers only: 4242 stopped streaming, 4545 is gone.
    tree.setMapped(4242, "/dev/null", false);
    EXPECT_EQ(loopback::rescanNodeUsers(tree.proc(), *node, {4242, 4545}),
              (std::vector<loopback::NodeUser>{{4242, false}}));
    EXPECT_EQ(executableName(4242, tree.proc()), "zoom");
}

TEST(ProgramNamePeerFault, ANameThatIsNotUTF8ComesWithReplacementCharacters) {
    FakeDeviceTree tree;
    tree.addProcess(4242, "/dev/null", true, "cam\xff\xfe");
    EXPECT_EQ(executableName(4242, tree.proc()), "cam\xEF\xBF\xBD\xEF\xBF\xBD");
    // Without a readable executable link, the command name.
    fs::create_directories(tree.proc() / "4343");
    std::ofstream(tree.proc() / "4343" / "comm") << "x\xc3\n";
    EXPECT_EQ(executableName(4343, tree.proc()), "x\xEF\xBF\xBD");
}

TEST(ReaderScanTests, TheModulesReaderCountOverridesWhatProcShows) {
    const std::vector<loopback::NodeUser> users{{100, true}, {200, false}, {300, true}};
    struct Case {
        const char* name;
        std::vector<loopback::NodeUser> users;
        std::optional<std::uint32_t> count;
        std::vector<pid_t> expected;
    };
    const std::vector<Case> cases = {
        {"no events: the mapped users", users, std::nullopt, {100, 300}},
        {"no events and only openers", {{200, false}}, std::nullopt, {}},
        {"the module says nobody streams", users, 0u, {}},
        {"the module says someone streams", users, 1u, {100, 300}},
        {"a reader the scan cannot see", {{200, false}}, 1u, {0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(loopback::currentReaders(test.users, test.count), test.expected);
    }
}

TEST(ReaderScanTests, ReadsTheClientUsageEventOnly) {
    v4l2_event event{};
    event.type = V4L2_EVENT_PRIVATE_START + 0x08E00000 + 1;
    event.u.data[0] = 2;
    EXPECT_EQ(loopback::clientUsageCount(event), 2u);
    event.u.data[0] = 0;
    EXPECT_EQ(loopback::clientUsageCount(event), 0u);
    event.type = V4L2_EVENT_CTRL;
    event.u.data[0] = 1;
    EXPECT_EQ(loopback::clientUsageCount(event), std::nullopt);
}

} // namespace
} // namespace vcam::testing
