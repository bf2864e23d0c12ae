// The real daemon against peers that hoard its descriptors, name themselves with bytes that are
// no text or with line breaks, or start and stop the stream over and over, and against a cleaner
// of the temporary folder that takes or spoils its compiled models.

#include "GlimsoraCameraExtension/tests/DaemonProcessFixture.hpp"
#include "Platform/CameraExtension/Socket/CameraClient.hpp"
#include "Platform/Foundation/tests/ForeignTree.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace pallavorn::testing {
namespace {

using namespace std::chrono_literals;

// A connection that never says a word; nothing when the daemon does not take it within a second.
std::optional<int> idleConnection(const fs::path& socketPath) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval timeout{1, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(descriptor);
        return std::nullopt;
    }
    return descriptor;
}

bool closedByDaemon(int descriptor) {
    pollfd waiting{descriptor, POLLIN, 0};
    char byte = 0;
    return poll(&waiting, 1, 0) == 1 && recv(descriptor, &byte, 1, MSG_DONTWAIT) <= 0;
}

// A well-behaved client that gets the camera's formats; false when the daemon does not serve it.
bool servedAClient(const fs::path& socketPath) {
    try {
        vcam::socket::CameraClient client(socketPath);
        return !client.streamIDs().empty() && !client.formats(client.streamIDs().front()).empty();
    } catch (const vcam::socket::CameraClientError&) {
        return false;
    }
}

std::size_t linesContaining(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t found = text.find(part); found != std::string::npos; found = text.find(part, found + 1)) {
        ++count;
    }
    return count;
}

// A daemon allowed few descriptors, whose log the test reads.
class DaemonPeerFault : public DaemonProcessTest {
protected:
    ChildProcess::Options daemonOptions() const override {
        return {container.root() / "daemon.out", container.root() / "daemon.err", 40};
    }
};

TEST_F(DaemonPeerFault, IdlePeersBeyondTheDescriptorLimitNeitherSpinTheDaemonNorKeepOthersOut) {
    ASSERT_TRUE(waitLong([&] { return servedAClient(socketPath()); }));
    const double processorBefore = daemon->processorSeconds();
    const auto before = std::chrono::steady_clock::now();

    std::vector<int> idle;
    for (int index = 0; index < 80; ++index) {
        if (const auto descriptor = idleConnection(socketPath())) {
            idle.push_back(*descriptor);
        }
    }
    // Those taken are closed once they said no hello for a few seconds, the others at once.
    EXPECT_TRUE(waitLong([&] {
        return std::all_of(idle.begin(), idle.end(), [](int descriptor) { return closedByDaemon(descriptor); });
    }));
    EXPECT_TRUE(waitLong([&] { return servedAClient(socketPath()); })) << "a client that says hello is served again";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    const double processor = daemon->processorSeconds() - processorBefore;
    for (const int descriptor : idle) {
        close(descriptor);
    }

    std::printf("%zu idle connections: %.2f s of processor time in %.1f s\n", idle.size(), processor, seconds);
    EXPECT_LT(processor, seconds / 2) << "the daemon spun";
    const std::string log = daemon->errors();
    EXPECT_LE(linesContaining(log, "could not accept"), 10u) << log.substr(0, 2000);
    EXPECT_EQ(daemon->end(SIGTERM), 0) << log.substr(0, 2000);
}

// A daemon whose log the test reads, in a temporary folder of its own.
class DaemonLogPeerFault : public DaemonProcessTest {
protected:
    void SetUp() override {
        temporaryFolder = container.root() / "tmp";
        fs::create_directories(temporaryFolder);
        setenv("TMPDIR", temporaryFolder.c_str(), 1);
        DaemonProcessTest::SetUp();
    }
    void TearDown() override { unsetenv("TMPDIR"); }

    ChildProcess::Options daemonOptions() const override {
        return {container.root() / "daemon.out", container.root() / "daemon.err", {}};
    }

    // The folders the daemon's model compiler made in its temporary folder.
    std::set<fs::path> compiledModelFolders() const {
        std::set<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(temporaryFolder)) {
            if (entry.path().filename().string().starts_with("glimsora-model-")) {
                folders.insert(entry.path());
            }
        }
        return folders;
    }

    // Whether the frame source of a start has sent its first frame: its models are loaded.
    bool streamsLive() const {
        const auto file = activity();
        return file.is_object() && file.value("streamStatus", "") == "live";
    }

    // The compiled model folders after each of two starts that went live, which must be the same:
    // a fault with the models is mended once, at the first.
    std::set<fs::path> foldersOverTwoStarts(vcam::socket::CameraClient& client, const std::string& stream) {
        std::set<fs::path> prepared;
        for (int cycle = 0; cycle < 2; ++cycle) {
            client.startStream(stream);
            EXPECT_TRUE(waitLong([&] { return streamsLive(); })) << "cycle " << cycle << ": " << activity().dump();
            client.stopStream(stream);
            if (cycle == 0) {
                prepared = compiledModelFolders();
            }
            EXPECT_EQ(compiledModelFolders(), prepared) << "cycle " << cycle;
        }
        return prepared;
    }

    fs::path temporaryFolder;
};

TEST_F(DaemonLogPeerFault, AConsumerNamedWithALineBreakAndATerminalEscapeLeavesOneLinePerMessage) {
    const fs::path program = container.root() / "cam\nforged: fault\x1b[2J";
    fs::copy_file(GLIMSORA_CAMERA_CONSUMER, program);
    fs::permissions(program, fs::perms::owner_all);
    auto reader = consumer("forger", program.string());
    ASSERT_TRUE(waitLong([&] { return activeClientPids() == std::set<int>{reader->pid()}; })) << activity().dump();
    reader->end(SIGKILL);
    ASSERT_TRUE(waitLong([&] { return activity().value("active", true) == false; })) << activity().dump();
    EXPECT_EQ(daemon->end(SIGTERM), 0);

    const std::string log = daemon->errors();
    EXPECT_NE(log.find("signingID=cam\\nforged: fault\\x1b[2J]"), std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(log.find("\nforged"), std::string::npos) << "a line forged by the name";
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << "a terminal escape reached the log";
}

TEST_F(DaemonLogPeerFault, AClientThatStartsAndStopsOverAndOverHasTheModelsPreparedOnce) {
    vcam::socket::CameraClient client(socketPath());
    const std::string stream = client.streamIDs().front();
    std::set<fs::path> prepared;
    for (int cycle = 0; cycle < 3; ++cycle) {
        client.startStream(stream);
        ASSERT_TRUE(client.nextFrame(120s)) << "no frame in cycle " << cycle;
        client.stopStream(stream);
        if (cycle == 0) {
            prepared = compiledModelFolders();
        }
        EXPECT_EQ(compiledModelFolders(), prepared) << "cycle " << cycle;
    }
    EXPECT_EQ(prepared.size(), 4u) << "the skin, teeth, mesh and detector models, compiled once";

    EXPECT_EQ(daemon->end(SIGTERM), 0);
    EXPECT_TRUE(compiledModelFolders().empty()) << "the daemon takes its compiled models away as it ends";
}

TEST_F(DaemonLogPeerFault, CompiledModelsThatVanishArePreparedAgainOnceAtTheNextStart) {
    vcam::socket::CameraClient client(socketPath());
    const std::string stream = client.streamIDs().front();
    client.startStream(stream);
    ASSERT_TRUE(waitLong([&] { return streamsLive(); })) << activity().dump();
    client.stopStream(stream);
    const std::set<fs::path> first = compiledModelFolders();
    ASSERT_EQ(first.size(), 4u);

    // A cleaner of the temporary folder takes the copies; another user then makes a folder by the
    // name of one, holding the same files.
    const fs::path lookAlike = *first.begin();
    fs::copy(lookAlike, container.root() / "saved", fs::copy_options::recursive);
    for (const fs::path& folder : first) {
        fs::remove_all(folder);
    }
    std::optional<foundation::testing::TouchWatch> opened;
    if (geteuid() == 0) {
        fs::copy(container.root() / "saved", lookAlike, fs::copy_options::recursive);
        foundation::testing::giveToAnotherUser(lookAlike);
        opened.emplace(lookAlike, IN_OPEN);
    }

    const std::set<fs::path> prepared = foldersOverTwoStarts(client, stream);
    std::set<fs::path> made;
    std::set_difference(prepared.begin(), prepared.end(), first.begin(), first.end(), std::inserter(made, made.end()));
    EXPECT_EQ(made.size(), 4u) << "the four models, prepared again once";
    if (opened) {
        EXPECT_EQ(opened->touched(), std::vector<std::string>()) << "the other user's folder was used";
    }

    EXPECT_EQ(daemon->end(SIGTERM), 0);
    const std::string log = daemon->errors();
    EXPECT_EQ(linesContaining(log, "gone from the temporary folder"), 1u) << log.substr(0, 4000);
}

TEST_F(DaemonLogPeerFault, CompiledModelsSpoiledInPlaceArePreparedAgainOnceAndLogged) {
    vcam::socket::CameraClient client(socketPath());
    const std::string stream = client.streamIDs().front();
    struct Spoiling {
        const char* what;
        std::function<void(const fs::path& file)> spoil;
    };
    const std::vector<Spoiling> spoilings = {
        {"emptied", [](const fs::path& file) { std::ofstream(file, std::ios::trunc).flush(); }},
        {"overwritten at the same size",
         [](const fs::path& file) {
             std::fstream(file, std::ios::in | std::ios::out | std::ios::binary).write("\0\0\0\0", 4);
         }},
    };
    client.startStream(stream);
    ASSERT_TRUE(waitLong([&] { return streamsLive(); })) << activity().dump();
    client.stopStream(stream);
    for (const Spoiling& spoiling : spoilings) {
        SCOPED_TRACE(spoiling.what);
        const std::set<fs::path> before = compiledModelFolders();
        ASSERT_EQ(before.size(), 4u);
        for (const fs::path& folder : before) {
            for (const auto& package : fs::directory_iterator(folder)) {
                spoiling.spoil(package.path() / "model.tflite");
            }
        }
        const std::set<fs::path> prepared = foldersOverTwoStarts(client, stream);
        std::set<fs::path> kept;
        std::set_intersection(prepared.begin(), prepared.end(), before.begin(), before.end(),
                              std::inserter(kept, kept.end()));
        EXPECT_EQ(prepared.size(), 4u);
        EXPECT_TRUE(kept.empty()) << "a spoiled copy was used again";
    }

    EXPECT_EQ(daemon->end(SIGTERM), 0);
    const std::string log = daemon->errors();
    // Each model is named once for each spoiling, whether with the others or at its own load.
    std::istringstream lines(log);
    std::map<std::string, int> named;
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find("changed there, preparing them again: "); at != std::string::npos) {
            std::istringstream names(line.substr(line.find(": ", at) + 2));
            for (std::string name; std::getline(names >> std::ws, name, ',');) {
                ++named[name];
            }
        }
    }
    EXPECT_EQ(named.size(), 4u) << log.substr(0, 4000);
    for (const auto& [name, times] : named) {
        EXPECT_EQ(times, 2) << name;
    }
}

// A daemon whose camera offers two sizes.
class DaemonFormatPeerFault : public DaemonLogPeerFault {
protected:
    std::string cameras() const override { return "pattern:640x480,320x240@30"; }
};

TEST_F(DaemonFormatPeerFault, AClientFlippingTheFormatInALoopIsPacedAndNamedWhileTheOthersStream) {
    vcam::socket::CameraClient bystander(socketPath());
    const std::string stream = bystander.streamIDs().front();
    ASSERT_EQ(bystander.formats(stream).size(), 2u);
    bystander.startStream(stream);
    ASSERT_TRUE(bystander.nextFrame(120s)) << "no first frame";
    bystander.takeNotices();

    vcam::socket::CameraClient flipper(socketPath());
    int flips = 0;
    const auto began = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - began < 3s) {
        flipper.setProperties(stream, vcam::StreamProperties{flips++ % 2 == 0 ? 1 : 0, std::nullopt, std::nullopt});
    }
    const int seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::steady_clock::now() - began).count());
    // The last choice takes effect within a second, and frames follow it. A frame made before a
    // change may still come after the change's notice, so only a frame of the last choice's size
    // read after the notice of the last choice counts. Once the bystander's own request is
    // answered, it has read every notice sent before.
    const int lastIndex = (flips - 1) % 2 == 0 ? 1 : 0;
    const int lastWidth = lastIndex == 1 ? 320 : 640;
    bystander.properties(stream);
    std::vector<vcam::socket::Message> notices = bystander.takeNotices();
    const auto lastAnnounced = [&] {
        return !notices.empty() &&
               std::get<vcam::socket::PropertiesMessage>(notices.back()).properties.activeFormatIndex == lastIndex;
    };
    EXPECT_TRUE(waitLong([&] {
        const bool announced = lastAnnounced();
        const std::optional<vcam::socket::ReceivedFrame> frame = bystander.nextFrame(1s);
        for (vcam::socket::Message& notice : bystander.takeNotices()) {
            notices.push_back(std::move(notice));
        }
        return announced && frame && frame->notice.width == lastWidth;
    }));
    std::printf("%d choices in %d s: %zu changes announced\n", flips, seconds, notices.size());
    EXPECT_GT(flips, 20);
    EXPECT_LE(notices.size(), static_cast<std::size_t>(seconds + 3)) << "about one change a second";
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(std::get<vcam::socket::PropertiesMessage>(notices.back()).properties.activeFormatIndex, lastIndex);

    EXPECT_EQ(daemon->end(SIGTERM), 0);
    const std::string log = daemon->errors();
    EXPECT_EQ(linesContaining(log, "did not match active output"), 0u) << log.substr(0, 4000);
    EXPECT_EQ(linesContaining(log, "Passthrough fallback failed"), 0u) << log.substr(0, 4000);
    EXPECT_EQ(linesContaining(log, "chosen again within a second by pid " + std::to_string(getpid())), 1u)
        << log.substr(0, 4000);
}

class DaemonTelemetryPeerFault : public DaemonTelemetryTest {};

TEST_F(DaemonTelemetryPeerFault, AConsumerNamedWithBytesThatAreNoTextIsListedAndReported) {
    const fs::path program = container.root() / "cam\xff\xfe";
    fs::copy_file(GLIMSORA_CAMERA_CONSUMER, program);
    fs::permissions(program, fs::perms::owner_all);
    auto reader = consumer("odd-name", program.string());
    const std::string repaired = "cam\xEF\xBF\xBD\xEF\xBF\xBD";

    ASSERT_TRUE(waitLong([&] { return activeClientPids() == std::set<int>{reader->pid()}; })) << activity().dump();
    EXPECT_EQ(activity()["clients"][0]["signingID"], repaired);
    ASSERT_TRUE(waitLong([&] { return !events().empty(); })) << daemon->output();
    EXPECT_EQ(events().front()["consumer_raw"], repaired);

    reader->end(SIGKILL);
    ASSERT_TRUE(waitLong([&] { return activity().value("active", true) == false; })) << activity().dump();
    EXPECT_EQ(daemon->end(SIGTERM), 0);
}

} // namespace
} // namespace pallavorn::testing
