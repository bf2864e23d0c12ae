#include "Platform/CameraExtension/Socket/SocketServer.hpp"

#include "Platform/CameraExtension/Socket/FrameRing.hpp"
#include "Platform/CameraExtension/Socket/PeerIdentity.hpp"
#include "Platform/CameraExtension/Socket/SocketConnection.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/LogSpell.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Foundation/UniqueDescriptor.hpp"
#include "Platform/LocalSocket/ListeningSocket.hpp"
#include "Platform/LocalSocket/PeerCredentials.hpp"
#include "Platform/LocalSocket/RefusalLog.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vcam::socket {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t listenerKey = 0;
constexpr std::uint64_t wakeKey = ~std::uint64_t{0};
constexpr std::uint32_t ringSlotCount = 3;

std::string describe(const StreamingClient& client) {
    return "pid " + std::to_string(client.pid) + " (" + client.signingID.value_or("<nil>") + ")";
}

// A client refused because the camera serves as many as it takes gets this in answer to its
// hello, then the connection ends: clients take a failed answer to their hello as the reason.
void tellCameraIsFull(int descriptor, std::size_t clients) {
    const std::vector<std::uint8_t> bytes = encodeMessage(Result{
        false, "The camera is full: " + std::to_string(clients) + " programs use it already. Close one and try again."});
    [[maybe_unused]] const ssize_t sent = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string closedForFaultsLine(std::uint64_t clients, std::chrono::seconds length) {
    return "Camera socket closed " + std::to_string(clients) +
           (clients == 1 ? " client for a fault" : " clients for faults") + " over " + std::to_string(length.count()) +
           " s";
}

bool isClientRequest(const Message& message) {
    return std::holds_alternative<StreamRequest>(message) || std::holds_alternative<SetPropertiesRequest>(message);
}

} // namespace

struct SocketServer::State {
    struct PendingFrame {
        std::vector<std::string> clientIDs;
        video::SampleBufferRef frame;
    };
    struct Ring {
        std::unique_ptr<FrameRing> ring;
        std::uint64_t generation = 0;
    };

    Callbacks callbacks;
    const ServerLimits limits;
    foundation::Logger log{"com.durnvexel.glimsora.Extension", "socket"};
    localsocket::ListeningSocket listener;
    localsocket::Acceptor acceptor;
    localsocket::RefusalLog refusalsAtCapacity;
    // A peer that breaks the protocol in a loop must not flood the log, one line per connection.
    foundation::LogSpell closesForFaults;
    foundation::UniqueDescriptor epoll;
    foundation::UniqueDescriptor wake;
    std::thread thread;

    foundation::Mutex mutex;
    std::vector<std::function<void()>> commands GLIMSORA_GUARDED_BY(mutex);
    std::map<std::string, PendingFrame> pendingFrames GLIMSORA_GUARDED_BY(mutex);
    bool stopping GLIMSORA_GUARDED_BY(mutex) = false;

    // Touched only by the I/O thread.
    std::map<std::uint64_t, std::unique_ptr<SocketConnection>> connections;
    std::map<std::uint64_t, std::uint32_t> watchedEvents;
    std::uint64_t nextConnection = 1;
    std::map<std::string, Ring> rings;
    std::uint64_t nextRingGeneration = 1;
    // Set when a connection closed: rings are released between events, never while a frame is
    // being handed out through one.
    bool ringsMayBeUnshared = false;
    bool listenerWatched = true;

    State(const std::filesystem::path& path, Callbacks callbacks, ServerLimits limits)
        : callbacks(std::move(callbacks)), limits(limits), listener(path),
          acceptor(listener.descriptor(), log, "Camera socket", limits.acceptPause),
          refusalsAtCapacity(log, "Camera socket", limits.acceptPause.episodeCalm),
          closesForFaults(log, limits.acceptPause.episodeCalm, closedForFaultsLine) {}

    void post(std::function<void()> command) GLIMSORA_EXCLUDES(mutex) {
        {
            foundation::LockGuard lock(mutex);
            commands.push_back(std::move(command));
        }
        signal();
    }

    void signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
    }

    void watch(std::uint64_t key, int descriptor, std::uint32_t events, int operation) {
        epoll_event event{};
        event.events = events;
        event.data.u64 = key;
        epoll_ctl(epoll.get(), operation, descriptor, &event);
    }

    void run();
    int pollTimeout() const;
    void acceptClients();
    void admit(int accepted);
    std::size_t count(bool greeted) const;
    void makeRoomToWaitForHello();
    bool hasRoomForAClient();
    void serviceConnectionsWithNews(bool greeted);
    void watchListener();
    void closeSilentConnections();
    void serviceConnection(std::uint64_t key, std::uint32_t events);
    void handle(std::uint64_t key, SocketConnection& connection, const Message& message);
    void flush(std::uint64_t key);
    void close(std::uint64_t key, const std::string& reason);
    void releaseUnsharedRings();
    void deliverFrames() GLIMSORA_EXCLUDES(mutex);
    void deliverFrame(const std::string& streamID, const PendingFrame& pending);
    bool runCommands() GLIMSORA_EXCLUDES(mutex);
};

SocketServer::SocketServer(const std::filesystem::path& path, Callbacks callbacks, ServerLimits limits)
    : state_(std::make_unique<State>(path, std::move(callbacks), limits)) {
    State& state = *state_;
    state.epoll = foundation::UniqueDescriptor(epoll_create1(EPOLL_CLOEXEC));
    if (state.epoll.isOpen()) {
        state.wake = foundation::UniqueDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    }
    if (!state.wake.isOpen()) {
        throw std::system_error(errno, std::generic_category(), "camera socket poll");
    }
    state.watch(listenerKey, state.listener.descriptor(), EPOLLIN, EPOLL_CTL_ADD);
    state.watch(wakeKey, state.wake.get(), EPOLLIN, EPOLL_CTL_ADD);
    state.thread = std::thread([&state] { state.run(); });
}

SocketServer::~SocketServer() {
    {
        foundation::LockGuard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->signal();
    state_->thread.join();
    state_->connections.clear();
}

void SocketServer::reply(std::uint64_t connection, Message message) {
    State& state = *state_;
    state.post([&state, connection, message = std::move(message)] {
        const auto found = state.connections.find(connection);
        if (found == state.connections.end()) {
            return;
        }
        SocketConnection& client = *found->second;
        if (client.unansweredRequests > 0) {
            --client.unansweredRequests;
        }
        try {
            client.queue(message);
        } catch (const ProtocolError& error) {
            state.close(connection, error.what());
            return;
        }
        state.flush(connection);
    });
}

void SocketServer::closeConnection(std::uint64_t connection, std::string reason) {
    State& state = *state_;
    state.post([&state, connection, reason = std::move(reason)] { state.close(connection, reason); });
}

void SocketServer::broadcast(Message notice) {
    State& state = *state_;
    state.post([&state, notice = std::move(notice)] {
        std::vector<std::uint64_t> keys;
        for (const auto& [key, connection] : state.connections) {
            if (connection->greeted) {
                keys.push_back(key);
            }
        }
        for (const std::uint64_t key : keys) {
            try {
                state.connections.at(key)->queue(notice);
            } catch (const ProtocolError& error) {
                state.close(key, error.what());
                continue;
            }
            state.flush(key);
        }
    });
}

void SocketServer::publishFrame(const std::string& streamID, std::vector<std::string> clientIDs,
                                video::SampleBufferRef frame) {
    {
        foundation::LockGuard lock(state_->mutex);
        state_->pendingFrames[streamID] = State::PendingFrame{std::move(clientIDs), std::move(frame)};
    }
    state_->signal();
}

void SocketServer::State::run() {
    std::array<epoll_event, 64> events{};
    for (;;) {
        const int count = epoll_wait(epoll.get(), events.data(), static_cast<int>(events.size()), pollTimeout());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            log.fault(std::string("Camera socket stopped polling: ") + std::strerror(errno));
            return;
        }
        for (int index = 0; index < count; ++index) {
            const std::uint64_t key = events[index].data.u64;
            if (key == listenerKey) {
                acceptClients();
            } else if (key == wakeKey) {
                std::uint64_t ignored = 0;
                [[maybe_unused]] const ssize_t drained = ::read(wake.get(), &ignored, sizeof ignored);
                if (!runCommands()) {
                    return;
                }
                deliverFrames();
            } else {
                serviceConnection(key, events[index].events);
            }
        }
        closeSilentConnections();
        if (ringsMayBeUnshared) {
            releaseUnsharedRings();
        }
        if (!listenerWatched && acceptor.pausedUntil() <= Clock::now()) {
            acceptClients();
        }
    }
}

// Milliseconds until the next deadline: a client's hello, or the end of a pause in accepting.
int SocketServer::State::pollTimeout() const {
    std::optional<Clock::time_point> deadline;
    const auto consider = [&](Clock::time_point time) { deadline = deadline ? std::min(*deadline, time) : time; };
    for (const auto& [key, connection] : connections) {
        if (!connection->greeted) {
            consider(connection->acceptedAt + limits.helloTimeout);
        }
    }
    if (!listenerWatched) {
        consider(acceptor.pausedUntil().value_or(Clock::now()));
    }
    if (!deadline) {
        return -1;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
}

bool SocketServer::State::runCommands() {
    std::vector<std::function<void()>> due;
    {
        foundation::LockGuard lock(mutex);
        if (stopping) {
            return false;
        }
        due.swap(commands);
    }
    for (const auto& command : due) {
        command();
    }
    return true;
}

void SocketServer::State::acceptClients() {
    while (const std::optional<int> descriptor = acceptor.next()) {
        admit(*descriptor);
    }
    watchListener();
}

void SocketServer::State::admit(int accepted) {
    foundation::UniqueDescriptor descriptor(accepted);
    // The peer is checked before a single byte of it is read.
    const std::optional<localsocket::PeerCredentials> peer = localsocket::peerCredentials(descriptor.get());
    if (!peer || peer->uid != geteuid()) {
        log.error(peer ? "Refused camera client pid " + std::to_string(peer->pid) + " of user " +
                             std::to_string(peer->uid)
                       : std::string("Refused camera client without credentials"));
        return;
    }
    if (count(false) >= limits.maxConnections) {
        makeRoomToWaitForHello();
    }
    StreamingClient client{foundation::makeUUIDString(), peer->pid, executableName(peer->pid)};
    const std::uint64_t key = nextConnection++;
    const int connection = descriptor.get();
    connections.emplace(key, std::make_unique<SocketConnection>(descriptor.release(), client));
    watchedEvents[key] = EPOLLIN;
    watch(key, connection, EPOLLIN, EPOLL_CTL_ADD);
}

std::size_t SocketServer::State::count(bool greeted) const {
    return static_cast<std::size_t>(std::count_if(connections.begin(), connections.end(), [&](const auto& entry) {
        return entry.second->greeted == greeted;
    }));
}

// A real client says hello as it connects: the waiting connections that have spoken are heard
// first, and only then does the one that waited longest make way.
void SocketServer::State::makeRoomToWaitForHello() {
    serviceConnectionsWithNews(false);
    if (count(false) < limits.maxConnections) {
        return;
    }
    const auto oldest = std::find_if(connections.begin(), connections.end(),
                                     [](const auto& entry) { return !entry.second->greeted; });
    close(oldest->first, "said no hello before " + std::to_string(limits.maxConnections) +
                             " newer connections came");
}

// Whether a client that says hello now can be served; if not, it is told so and logged.
bool SocketServer::State::hasRoomForAClient() {
    if (count(true) >= limits.maxConnections) {
        serviceConnectionsWithNews(true);
    }
    return count(true) < limits.maxConnections;
}

// Connections whose peer has spoken or closed its end, but which the thread has not read yet:
// a peer that connects and closes in a loop leaves a queue of them, all accepted at once, and
// they must not fill the camera for the next real client. Each of the kind asked for is read now,
// as it would have been a moment later.
void SocketServer::State::serviceConnectionsWithNews(bool greeted) {
    std::vector<std::uint64_t> keys;
    std::vector<pollfd> ends;
    for (const auto& [key, connection] : connections) {
        if (connection->greeted == greeted) {
            keys.push_back(key);
            ends.push_back(pollfd{connection->descriptor(), POLLIN | POLLRDHUP, 0});
        }
    }
    if (poll(ends.data(), ends.size(), 0) <= 0) {
        return;
    }
    for (std::size_t index = 0; index < ends.size(); ++index) {
        if (ends[index].revents != 0) {
            serviceConnection(keys[index], EPOLLIN);
        }
    }
}

// While accepting is paused the listener is left unwatched, so that its waiting clients do not
// wake the thread again and again; the poll's time-out ends the pause.
void SocketServer::State::watchListener() {
    const bool wanted = !acceptor.pausedUntil().has_value();
    if (wanted != listenerWatched) {
        listenerWatched = wanted;
        watch(listenerKey, listener.descriptor(), wanted ? std::uint32_t{EPOLLIN} : 0u, EPOLL_CTL_MOD);
    }
}

void SocketServer::State::closeSilentConnections() {
    const Clock::time_point now = Clock::now();
    std::vector<std::uint64_t> silent;
    for (const auto& [key, connection] : connections) {
        if (!connection->greeted && now >= connection->acceptedAt + limits.helloTimeout) {
            silent.push_back(key);
        }
    }
    for (const std::uint64_t key : silent) {
        close(key, "said no hello within " + std::to_string(limits.helloTimeout.count()) + " ms");
    }
}

void SocketServer::State::serviceConnection(std::uint64_t key, std::uint32_t events) {
    const auto found = connections.find(key);
    if (found == connections.end()) {
        return;
    }
    SocketConnection& connection = *found->second;
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        std::vector<Message> messages;
        bool open = false;
        try {
            open = connection.receive(messages);
        } catch (const ProtocolError& error) {
            close(key, error.what());
            return;
        }
        for (const Message& message : messages) {
            handle(key, connection, message);
            if (!connections.contains(key)) {
                return;
            }
        }
        if (!open) {
            close(key, {});
            return;
        }
    }
    flush(key);
}

void SocketServer::State::handle(std::uint64_t key, SocketConnection& connection, const Message& message) {
    const bool isHello = std::holds_alternative<Hello>(message);
    if (!connection.greeted) {
        if (!isHello) {
            close(key, "sent a request before hello");
            return;
        }
        if (!hasRoomForAClient()) {
            const std::size_t clients = count(true);
            refusalsAtCapacity.refused("it serves " + std::to_string(clients) +
                                       " clients, as many as it takes, until one leaves");
            tellCameraIsFull(connection.descriptor(), clients);
            close(key, {});
            return;
        }
        connection.greeted = true;
        callbacks.onConnected(key, connection.client());
    } else if (isHello) {
        close(key, "said hello twice");
        return;
    } else if (!isClientRequest(message)) {
        close(key, "sent a message only the daemon sends");
        return;
    }
    if (++connection.unansweredRequests > limits.maxUnansweredRequests) {
        close(key, "sent " + std::to_string(connection.unansweredRequests) + " requests without waiting for answers");
        return;
    }
    callbacks.onRequest(key, connection.client(), message);
}

void SocketServer::State::flush(std::uint64_t key) {
    const auto found = connections.find(key);
    if (found == connections.end()) {
        return;
    }
    SocketConnection& connection = *found->second;
    if (!connection.flush()) {
        close(key, {});
        return;
    }
    const std::uint32_t wanted = connection.wantsWrite() ? EPOLLIN | EPOLLOUT : EPOLLIN;
    if (watchedEvents[key] != wanted) {
        watchedEvents[key] = wanted;
        watch(key, connection.descriptor(), wanted, EPOLL_CTL_MOD);
    }
}

void SocketServer::State::close(std::uint64_t key, const std::string& reason) {
    const auto found = connections.find(key);
    if (found == connections.end()) {
        return;
    }
    const std::unique_ptr<SocketConnection> connection = std::move(found->second);
    connections.erase(found);
    watchedEvents.erase(key);
    epoll_ctl(epoll.get(), EPOLL_CTL_DEL, connection->descriptor(), nullptr);
    if (!reason.empty()) {
        closesForFaults.record(foundation::LogLevel::error,
                               "Closed camera client " + describe(connection->client()) + ": " + reason);
    }
    ringsMayBeUnshared = true;
    if (connection->greeted) {
        callbacks.onDisconnected(key, connection->client());
    }
}

void SocketServer::State::releaseUnsharedRings() {
    // A ring no connection was given holds its frames' memory for nobody.
    ringsMayBeUnshared = false;
    std::erase_if(rings, [&](const auto& entry) {
        return std::none_of(connections.begin(), connections.end(), [&](const auto& connection) {
            return connection.second->ringGeneration == entry.second.generation;
        });
    });
}

void SocketServer::State::deliverFrames() {
    std::map<std::string, PendingFrame> due;
    {
        foundation::LockGuard lock(mutex);
        due.swap(pendingFrames);
    }
    for (const auto& [streamID, pending] : due) {
        deliverFrame(streamID, pending);
    }
}

void SocketServer::State::deliverFrame(const std::string& streamID, const PendingFrame& pending) {
    std::vector<std::uint64_t> receivers;
    for (const auto& [key, connection] : connections) {
        if (std::find(pending.clientIDs.begin(), pending.clientIDs.end(), connection->client().clientID) !=
            pending.clientIDs.end()) {
            receivers.push_back(key);
        }
    }
    if (receivers.empty() || !pending.frame || !pending.frame->imageBuffer) {
        return;
    }
    const video::SampleBuffer& frame = *pending.frame;
    Ring& ring = rings[streamID];
    if (!ring.ring || !ring.ring->fits(*frame.imageBuffer)) {
        try {
            ring.ring = std::make_unique<FrameRing>(ringSlotCount, frame.imageBuffer->dataSize());
            ring.generation = nextRingGeneration++;
        } catch (const std::system_error& error) {
            log.error(std::string("Camera socket could not make a frame ring: ") + error.what());
            rings.erase(streamID);
            return;
        }
    }
    const FrameNotice notice = ring.ring->write(frame);
    for (const std::uint64_t key : receivers) {
        SocketConnection& connection = *connections.at(key);
        try {
            if (connection.ringGeneration != ring.generation) {
                connection.queue(ring.ring->description(), ring.ring->descriptor());
                connection.ringGeneration = ring.generation;
            }
            connection.queueFrame(notice);
        } catch (const ProtocolError& error) {
            close(key, error.what());
            continue;
        }
        flush(key);
    }
}

} // namespace vcam::socket
