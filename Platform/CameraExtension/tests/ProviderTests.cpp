/*
 * Drives a Provider through two FakeTransport objects that act as the socket's and the loopback's
 * clients. The recording sources log each callback, the stream's streaming clients at that moment,
 * and the calling thread. Tests add the fixture's device, connect clients through a transport's
 * host, and then check the order and count of start, stop and disconnect callbacks, which errors
 * come back, and which transports get frames and notices. The last suite makes transports fail to
 * start and uses `waitUntil` to see the provider retry them on its own.
 */
#include "Platform/CameraExtension/Provider.hpp"
#include "Platform/CameraExtension/ProviderError.hpp"
#include "Platform/CameraExtension/tests/FakeTransport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace vcam {
namespace {

using testing::FakeTransport;

// Keeps the clients' order, so call records compare as plain string lists.
std::vector<std::string> clientIDs(const std::vector<StreamingClient>& clients) {
    std::vector<std::string> ids;
    for (const auto& client : clients) {
        ids.push_back(client.clientID);
    }
    return ids;
}

// Records every callback with the stream's streaming clients at that moment and the thread it
// ran on.
class RecordingStreamSource final : public StreamSource {
public:
    struct Call {
        std::string name;
        std::vector<std::string> streamingClients;
    };

    // Records the call, then returns an empty list through the comma operator.
    std::vector<StreamFormat> formats() override { return note("formats"), std::vector<StreamFormat>{}; }
    // Not recorded, so it adds nothing to `calls` or `threads`.
    PropertySet availableProperties() override { return {Property::streamActiveFormatIndex}; }
    StreamProperties streamProperties(const PropertySet&) override {
        note("streamProperties");
        return {index, std::nullopt, std::nullopt};
    }
    void setStreamProperties(const StreamProperties& properties, const StreamingClient&) override {
        note("setStreamProperties");
        index = properties.activeFormatIndex;
        // Announces the change the way a real source would, so the test can see it reach every
        // transport.
        stream->notifyPropertiesChanged(properties);
    }
    bool authorizedToStartStream(const StreamingClient&) override {
        note("authorizedToStartStream");
        return authorize;
    }
    void startStream() override {
        note("startStream");
        if (!startFailure.empty()) {
            throw std::runtime_error(startFailure);
        }
    }
    void stopStream() override { note("stopStream"); }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& call : calls) {
            result.push_back(call.name);
        }
        return result;
    }

    std::shared_ptr<Stream> stream;
    bool authorize = true;
    std::string startFailure;
    // Unset until `setStreamProperties` stores the requested index.
    std::optional<int> index;
    std::vector<Call> calls;
    std::vector<std::thread::id> threads;

private:
    // Reads the streaming clients at call time. This shows whether the provider listed or removed
    // the client before the callback. `stream` must be set before any callback runs.
    void note(std::string name) {
        calls.push_back({std::move(name), clientIDs(stream->streamingClients())});
        threads.push_back(std::this_thread::get_id());
    }
};

class RecordingProviderSource final : public ProviderSource {
public:
    void connect(const StreamingClient& client) override {
        // A client whose pid equals `refusedPid` is refused by throwing; other clients are
        // recorded.
        if (client.pid == refusedPid) {
            throw std::runtime_error("refused");
        }
        connected.push_back(client.clientID);
    }
    void disconnect(const StreamingClient& client) override { disconnected.push_back(client.clientID); }
    PropertySet availableProperties() override { return {Property::providerManufacturer}; }
    ProviderProperties providerProperties(const PropertySet&) override { return {"Maker"}; }
    void setProviderProperties(const ProviderProperties&) override {}

    pid_t refusedPid = -1;
    std::vector<std::string> connected;
    std::vector<std::string> disconnected;
};

class ModelDeviceSource final : public DeviceSource {
public:
    PropertySet availableProperties() override { return {Property::deviceModel}; }
    DeviceProperties deviceProperties(const PropertySet&) override { return {std::nullopt, "Model"}; }
    void setDeviceProperties(const DeviceProperties&) override {}
};

// A provider with two fake transports and one device with one stream.
class ProviderTest : public ::testing::Test {
protected:
    // The raw pointers are taken before the transports move into the provider, which owns them
    // from then on.
    ProviderTest() {
        std::vector<std::unique_ptr<Transport>> transports;
        transports.push_back(std::make_unique<FakeTransport>("socket"));
        transports.push_back(std::make_unique<FakeTransport>("loopback"));
        socket = static_cast<FakeTransport*>(transports[0].get());
        loopback = static_cast<FakeTransport*>(transports[1].get());
        provider = std::make_unique<Provider>(providerSource, nullptr, std::move(transports));
        device = std::make_shared<Device>("Camera", "DEVICE", std::nullopt, deviceSource);
        // The stream holds its source weakly; the fixture's `streamSource` keeps the source alive,
        // and the source keeps the stream.
        streamSource->stream = std::make_shared<Stream>("Camera.Video", "STREAM", StreamDirection::source,
                                                        StreamClockType::hostTime, streamSource);
        device->addStream(streamSource->stream);
    }

    std::shared_ptr<RecordingProviderSource> providerSource = std::make_shared<RecordingProviderSource>();
    std::shared_ptr<ModelDeviceSource> deviceSource = std::make_shared<ModelDeviceSource>();
    std::shared_ptr<RecordingStreamSource> streamSource = std::make_shared<RecordingStreamSource>();
    FakeTransport* socket = nullptr;
    FakeTransport* loopback = nullptr;
    std::unique_ptr<Provider> provider;
    std::shared_ptr<Device> device;
};

// A separate suite name for the tests that make transports fail.
class ProviderPeerFault : public ProviderTest {};

// Waits up to thirty seconds for `condition`; true when it came.
bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Polls every 10 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(ProviderTest, EachClientStartsAndStopsOnceAndIsListedOnlyWhileStreaming) {
    provider->addDevice(device);
    socket->connect("A");
    loopback->connect("B");

    socket->host().startStream("STREAM", "A");
    socket->host().startStream("STREAM", "A"); // already streaming: no second start
    loopback->host().startStream("STREAM", "B");
    socket->host().stopStream("STREAM", "A");
    socket->host().stopStream("STREAM", "A"); // no longer streaming: no second stop

    // Each authorization sees the client not yet listed, and `startStream` sees it listed. The
    // stop sees B alone, because A is removed just before. The repeated start and stop of A add no
    // calls.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"authorizedToStartStream", {}},
        {"startStream", {"A"}},
        {"authorizedToStartStream", {"A"}},
        {"startStream", {"A", "B"}},
        {"stopStream", {"B"}},
    };
    ASSERT_EQ(streamSource->calls.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(streamSource->calls[index].name, expected[index].first) << index;
        EXPECT_EQ(streamSource->calls[index].streamingClients, expected[index].second) << index;
    }
    EXPECT_EQ(clientIDs(streamSource->stream->streamingClients()), std::vector<std::string>{"B"});
}

TEST_F(ProviderTest, ADisconnectStopsWhatTheClientStreamedOnceThenTellsTheProvider) {
    provider->addDevice(device);
    socket->connect("A");
    socket->connect("Idle");
    socket->host().startStream("STREAM", "A");

    // Idle never streamed, so its disconnect causes no stop, but the provider source still hears
    // of it.
    socket->host().disconnectClient("Idle");
    socket->host().disconnectClient("A");
    // The second disconnect of A is ignored, so `disconnected` lists A only once.
    socket->host().disconnectClient("A");

    EXPECT_EQ(streamSource->names(), (std::vector<std::string>{"authorizedToStartStream", "startStream", "stopStream"}));
    EXPECT_TRUE(streamSource->stream->streamingClients().empty());
    EXPECT_EQ(providerSource->disconnected, (std::vector<std::string>{"Idle", "A"}));
}

TEST_F(ProviderTest, AStopOfTheServiceStopsEveryStreamingClient) {
    provider->addDevice(device);
    socket->connect("A");
    loopback->connect("B");
    socket->host().startStream("STREAM", "A");
    loopback->host().startStream("STREAM", "B");

    // Each client is stopped once, whichever transport it came through.
    Provider::stopService(*provider);

    const auto names = streamSource->names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "stopStream"), 2);
    EXPECT_TRUE(streamSource->stream->streamingClients().empty());
}

TEST_F(ProviderTest, RefusedStartsLeaveTheClientOutAndTellTheReason) {
    provider->addDevice(device);
    socket->connect("A");

    streamSource->authorize = false;
    // A false authorization becomes a ProviderError.
    EXPECT_THROW(socket->host().startStream("STREAM", "A"), ProviderError);
    streamSource->authorize = true;
    streamSource->startFailure = "no camera model";
    try {
        // A throwing start passes the source's own exception and text back to the caller.
        socket->host().startStream("STREAM", "A");
        FAIL() << "the start was not refused";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no camera model");
    }
    EXPECT_TRUE(streamSource->stream->streamingClients().empty());

    // A refused client never counts as a stop.
    socket->host().disconnectClient("A");
    const auto names = streamSource->names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "stopStream"), 0);
}

TEST_F(ProviderTest, UnknownStreamsAndClientsAndRefusedConnectionsAreErrors) {
    provider->addDevice(device);
    socket->connect("A");
    providerSource->refusedPid = 666;

    EXPECT_THROW(socket->host().formats("NOPE"), ProviderError);
    EXPECT_THROW(socket->host().startStream("NOPE", "A"), ProviderError);
    // B never connected.
    EXPECT_THROW(socket->host().startStream("STREAM", "B"), ProviderError);
    // A client of one transport is unknown to another.
    EXPECT_THROW(loopback->host().startStream("STREAM", "A"), ProviderError);
    // An ID that is already connected is refused.
    EXPECT_THROW(socket->connect("A"), ProviderError);
    // The source's refusal surfaces as its own runtime_error, and C is never recorded.
    EXPECT_THROW(socket->connect("C", 666), std::runtime_error);
    EXPECT_EQ(providerSource->connected, std::vector<std::string>{"A"});
}

TEST_F(ProviderTest, EveryCallbackRunsOnTheOneClientQueue) {
    provider->addDevice(device);
    constexpr int clientCount = 8;
    std::vector<std::thread> threads;
    for (int index = 0; index < clientCount; ++index) {
        threads.emplace_back([&, index] {
            const std::string id = "C" + std::to_string(index);
            socket->connect(id);
            socket->host().properties("STREAM");
            socket->host().startStream("STREAM", id);
            socket->host().stopStream("STREAM", id);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Each thread causes four recorded callbacks (streamProperties, authorizedToStartStream,
    // startStream, stopStream); 8 threads give 32, all on one thread.
    ASSERT_EQ(streamSource->threads.size(), static_cast<std::size_t>(clientCount * 4));
    for (const auto& thread : streamSource->threads) {
        EXPECT_EQ(thread, streamSource->threads.front());
    }
}

TEST_F(ProviderTest, FramesGoToTheTransportsOfTheStreamingClientsOnly) {
    const auto sample = video::makeSampleBuffer(nullptr, video::MediaTime::make(1, 30));
    // No core is attached yet, so this frame is dropped.
    streamSource->stream->send(sample); // not on a provider yet
    provider->addDevice(device);
    socket->connect("A");
    socket->connect("A2");
    loopback->connect("B");
    // Nobody streams yet, so nothing reaches either transport.
    streamSource->stream->send(sample); // nobody streams
    socket->host().startStream("STREAM", "A");
    socket->host().startStream("STREAM", "A2");

    streamSource->stream->send(sample);

    const auto toSocket = socket->takeDeliveries();
    ASSERT_EQ(toSocket.size(), 1u);
    EXPECT_EQ(toSocket[0].streamID, "STREAM");
    // One delivery carries both socket clients in start order. The loopback's B never started, so
    // the loopback gets nothing.
    EXPECT_EQ(toSocket[0].clientIDs, (std::vector<std::string>{"A", "A2"}));
    EXPECT_EQ(toSocket[0].sample, sample);
    EXPECT_TRUE(loopback->takeDeliveries().empty());

    // After removal, the stream's frames reach no transport.
    device->removeStream(streamSource->stream);
    streamSource->stream->send(sample);
    EXPECT_TRUE(socket->takeDeliveries().empty());
}

TEST_F(ProviderTest, PropertyChangesAndStreamChangesReachEveryTransport) {
    provider->addDevice(device);
    // `addDevice` may itself announce changes, so counts are compared from this point on.
    const int changesAfterAdd = socket->streamChangeCount();
    socket->connect("A");

    // The source announces index 2 from inside `setStreamProperties`. Both transports get the
    // announcement, not only the one whose client asked.
    socket->host().setProperties("STREAM", "A", {2, std::nullopt, std::nullopt});
    EXPECT_EQ(socket->host().properties("STREAM").activeFormatIndex, 2);

    for (FakeTransport* transport : {socket, loopback}) {
        const auto announcements = transport->takeAnnouncements();
        ASSERT_EQ(announcements.size(), 1u);
        EXPECT_EQ(announcements[0].first, "STREAM");
        EXPECT_EQ(announcements[0].second.activeFormatIndex, 2);
    }
    device->removeStream(streamSource->stream);
    device->addStream(streamSource->stream);
    // The removal and the re-adding each announce one change to every transport.
    EXPECT_EQ(socket->streamChangeCount(), changesAfterAdd + 2);
    EXPECT_EQ(loopback->streamChangeCount(), changesAfterAdd + 2);
}

TEST_F(ProviderTest, DevicesAreDescribedWithTheSourcesProperties) {
    provider->addDevice(device);
    socket->connect("A");
    const auto described = socket->host().devices();
    ASSERT_EQ(described.size(), 1u);
    // Combines the provider source's manufacturer with the device source's model.
    EXPECT_EQ(described[0], (DeviceDescription{"DEVICE", "Camera", "Maker", "Model", {{"STREAM", "Camera.Video"}}}));
}

TEST_F(ProviderPeerFault, ATransportThatCannotStartLeavesTheOthersServingAndIsTriedAgainAlone) {
    loopback->setStartFailure("no way out");
    provider->addDevice(device);
    EXPECT_EQ(provider->devices().size(), 1u) << "the socket serves, so the device is published";
    socket->connect("A");
    socket->host().startStream("STREAM", "A");
    EXPECT_EQ(streamSource->names().back(), "startStream");

    // The provider tries the loopback again by itself; the socket is never started twice.
    EXPECT_TRUE(waitUntil([&] { return loopback->startCount() >= 2; }));
    // Once a start succeeds, the fake stores its host, so `host()` stops throwing.
    loopback->setStartFailure("");
    EXPECT_TRUE(waitUntil([&] {
        try {
            loopback->host();
            return true;
        } catch (const std::logic_error&) {
            return false;
        }
    }));
    EXPECT_EQ(socket->startCount(), 1);
    EXPECT_EQ(socket->host().devices().size(), 1u);
    // A second device with the same ID is refused.
    EXPECT_THROW(provider->addDevice(std::make_shared<Device>("Other", "DEVICE", std::nullopt, deviceSource)),
                 ProviderError);
}

TEST_F(ProviderPeerFault, ADeviceNoTransportCanPublishIsNotAdded) {
    socket->setStartFailure("socket folder taken");
    loopback->setStartFailure("no way out");
    try {
        provider->addDevice(device);
        FAIL() << "the device was added";
    } catch (const ProviderError& error) {
        // The error names each transport together with its failure text.
        EXPECT_NE(std::string(error.what()).find("socket: socket folder taken"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("loopback: no way out"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(provider->devices().empty());
    // Once the socket can start, the same device is accepted.
    socket->setStartFailure("");
    provider->addDevice(device);
    EXPECT_EQ(provider->devices().size(), 1u);
}

} // namespace
} // namespace vcam
