/*
 * Shows the host's camera stream on a V4L2 loopback node from one background thread. Public calls
 * only leave work in the State inbox under its mutex (the newest frame, a new output format, a
 * stop request) and wake the thread through an eventfd; calls into the host run on the serial
 * clients queue. The loop waits on that eventfd, on inotify watches of the device folder and of
 * the attached node, and on the device's event descriptor, attaching with growing retry delays,
 * tracking readers from module events or /proc, and writing black or repeated frames when none
 * arrive. start comes first; stop joins the thread and disconnects the readers left.
 */
#include "Platform/CameraExtension/Loopback/LoopbackTransport.hpp"

#include "Platform/CameraExtension/Loopback/ReaderScan.hpp"
#include "Platform/CameraExtension/Socket/PeerIdentity.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/Foundation/UUID.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vcam {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Retries while the node is missing grow from a quarter second to one second, so that the
// device is attached within 2 s of the module appearing even when no file event says so.
constexpr auto firstAttachDelay = 250ms;
constexpr auto longestAttachDelay = 1s;
// How often /proc is looked at while another process holds the node.
constexpr auto openerPollInterval = 500ms;

// The stream being shown and the format the node is opened with; applyOutput compares only the
// format.
struct Output {
    std::string streamID;
    loopback::OutputFormat format;
};

// Falls back to 1/30 s when the duration is zero, negative, NaN (the negated test catches it) or
// over one second; 1/60 s is kept, 2 s becomes 1/30 s.
Clock::duration frameInterval(const loopback::OutputFormat& format) {
    const double seconds = format.frameDuration.seconds();
    if (!(seconds > 0) || seconds > 1) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 30));
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

struct LoopbackTransport::State {
    State(const LoopbackOptions& options, TransportHost& host);
    ~State();

    // Refers to the transport's options_, which outlives this state because stop resets the state
    // first.
    const LoopbackOptions& options;
    TransportHost& host;
    foundation::Logger log{"com.durnvexel.glimsora.Extension", "loopback"};
    foundation::SerialQueue clients{"Glimsora.CameraLoopback.Clients"};
    int wake = -1;
    int inotify = -1;
    std::thread thread;

    foundation::Mutex mutex; // guards the inbox
    bool stopping GLIMSORA_GUARDED_BY(mutex) = false;
    // A single slot: a frame not yet written is replaced by the next one sent.
    video::SampleBufferRef pendingFrame GLIMSORA_GUARDED_BY(mutex);
    std::optional<Output> newOutput GLIMSORA_GUARDED_BY(mutex);

    // Touched only by the loop thread (and by stop() once it ended).
    std::optional<Output> output;
    // Null while no node is attached; most steps of the loop are skipped then.
    std::unique_ptr<loopback::LoopbackOutput> device;
    std::filesystem::path node;
    loopback::NodeIdentity identity;
    int nodeWatch = -1;
    // True when the device reports client usage itself; /proc is then scanned only on events,
    // never on the poll interval.
    bool eventMode = false;
    std::optional<std::uint32_t> usageCount;
    // Other processes holding the node, as last seen.
    std::vector<pid_t> openers;
    // Each reader's pid and the client identifier it was given to the host, used to disconnect
    // that client later.
    std::map<pid_t, std::string> readers;
    // Default time points lie in the past, so the first check of each is already due.
    Clock::time_point nextAttach{};
    Clock::duration attachDelay = firstAttachDelay;
    Clock::time_point nextScan{};
    Clock::time_point nextBlack{};
    Clock::time_point lastFrame{};
    // Remembers the last problem logged, so retries repeating it stay quiet.
    std::string lastAttachProblem;

    void signal() const {
        const std::uint64_t one = 1;
        // Adds one to the eventfd counter; several signals before the loop reads merge into a
        // single wakeup.
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }

    void refreshOutput();
    void run();
    bool takeInbox();
    void handleFileEvents(bool& attachNow, bool& scanNow, bool& nodeGone);
    void tryAttach();
    void scheduleAttach(const std::string& problem);
    void detach(const std::string& reason);
    void applyOutput(const Output& changed);
    void scan(const std::vector<loopback::NodeUser>& users);
    void readerAppeared(pid_t pid);
    void readerWentAway(pid_t pid);
    void writeFrame(const video::SampleBufferRef& frame);
    void tick();
    std::optional<Clock::duration> timeout() const;
};

// A throwing constructor runs no destructor, so descriptors already opened are closed here before
// rethrowing.
LoopbackTransport::State::State(const LoopbackOptions& options, TransportHost& host) : options(options), host(host) {
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (wake < 0 || inotify < 0 ||
        inotify_add_watch(inotify, options.deviceTree.deviceFolder.c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO) < 0) {
        // The error is built before close, which could overwrite errno.
        const std::system_error error(errno, std::generic_category(), "watch " + options.deviceTree.deviceFolder.string());
        if (wake >= 0) {
            close(wake);
        }
        if (inotify >= 0) {
            close(inotify);
        }
        throw error;
    }
}

LoopbackTransport::State::~State() {
    close(wake);
    close(inotify);
}

void LoopbackTransport::State::refreshOutput() {
    // The host is asked from the clients queue: the caller may be one the host waits on.
    clients.async([this] {
        try {
            for (const DeviceDescription& description : host.devices()) {
                // Only the first device that has streams, and only its first stream, is shown.
                if (description.streams.empty()) {
                    continue;
                }
                const std::string streamID = description.streams.front().streamID;
                const std::vector<StreamFormat> formats = host.formats(streamID);
                const StreamProperties properties = host.properties(streamID);
                // A missing or negative active index means the first format: value_or(0) and then
                // max with 0.
                const std::size_t index = static_cast<std::size_t>(std::max(0, properties.activeFormatIndex.value_or(0)));
                if (index >= formats.size()) {
                    // An index past the list returns leaving the previous output in place, without
                    // trying later devices.
                    return;
                }
                const StreamFormat& format = formats[index];
                // Without a configured frame duration the format's shortest one is used.
                const video::MediaTime duration = properties.frameDuration.value_or(format.minFrameDuration);
                foundation::LockGuard lock(mutex);
                newOutput = Output{streamID, loopback::OutputFormat::make(format.formatDescription.width,
                                                                          format.formatDescription.height, duration)};
                // Wakes the loop, whose takeInbox applies the new output.
                signal();
                return;
            }
        } catch (const std::exception& error) {
            log.error(std::string("Could not read the camera's output format: ") + error.what());
        }
    });
}

void LoopbackTransport::State::run() {
    for (;;) {
        // Poll ignores a negative descriptor, so the third slot only counts once a device in event
        // mode fills it.
        std::array<pollfd, 3> waiting{{{wake, POLLIN, 0}, {inotify, POLLIN, 0}, {-1, POLLPRI, 0}}};
        if (device && eventMode) {
            waiting[2].fd = device->descriptor();
        }
        const std::optional<Clock::duration> wait = timeout();
        // Rounded up so the wait never ends before the deadline: 0.3 ms waits 1 ms rather than 0
        // and spinning. No deadline waits without limit.
        const int milliseconds =
            wait ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*wait).count()) : -1;
        // An interrupted poll just runs another pass; any other failure ends the thread.
        if (poll(waiting.data(), waiting.size(), milliseconds) < 0 && errno != EINTR) {
            log.fault(std::string("The loopback camera stopped waiting: ") + std::strerror(errno));
            return;
        }
        if (waiting[0].revents & POLLIN) {
            std::uint64_t ignored = 0;
            // Reading resets the counter; an undrained eventfd would keep poll returning at once.
            [[maybe_unused]] const ssize_t drained = ::read(wake, &ignored, sizeof ignored);
        }
        if (!takeInbox()) {
            return;
        }
        bool attachNow = false;
        bool scanNow = false;
        bool nodeGone = false;
        if (waiting[1].revents & POLLIN) {
            handleFileEvents(attachNow, scanNow, nodeGone);
        }
        if (device && (waiting[2].revents & POLLPRI)) {
            if (const std::optional<std::uint32_t> count = device->takeClientUsage()) {
                usageCount = count;
            }
            scanNow = true;
        }
        // Detaching first sets nextAttach to now, so the same pass can already try to attach
        // again.
        if (device && nodeGone) {
            detach("its node went away");
        }
        // Attaching needs a known output format; file events can bring the attempt forward.
        if (!device && output && (attachNow || Clock::now() >= nextAttach)) {
            tryAttach();
        }
        if (device && scanNow) {
            scan(loopback::scanNodeUsers(options.procRoot, identity, getpid()));
        } else if (device && !openers.empty() && !eventMode && Clock::now() >= nextScan) {
            scan(loopback::rescanNodeUsers(options.procRoot, identity, openers));
        }
        if (device) {
            tick();
        }
    }
}

// The earliest due deadline among those that matter in the current state; nothing means poll waits
// only for descriptors.
std::optional<Clock::duration> LoopbackTransport::State::timeout() const {
    std::optional<Clock::time_point> deadline;
    const auto consider = [&](Clock::time_point time) { deadline = deadline ? std::min(*deadline, time) : time; };
    if (!device && output) {
        consider(nextAttach);
    }
    if (device) {
        consider(nextBlack);
        if (!openers.empty() && !eventMode) {
            consider(nextScan);
        }
    }
    if (!deadline) {
        return std::nullopt;
    }
    // A deadline already passed gives zero, so poll returns immediately.
    return std::max(Clock::duration::zero(), *deadline - Clock::now());
}

bool LoopbackTransport::State::takeInbox() {
    video::SampleBufferRef frame;
    std::optional<Output> changed;
    {
        // The inbox is emptied under the lock but handled outside it, so send is never held up by
        // a device write.
        foundation::LockGuard lock(mutex);
        if (stopping) {
            // Once stopping is set, any frame or output still in the inbox is dropped.
            return false;
        }
        frame = std::move(pendingFrame);
        pendingFrame.reset();
        changed = std::move(newOutput);
        newOutput.reset();
    }
    // The output is applied before the frame, so that frame is written in the new format.
    if (changed) {
        applyOutput(*changed);
    }
    if (frame) {
        writeFrame(frame);
    }
    return true;
}

void LoopbackTransport::State::handleFileEvents(bool& attachNow, bool& scanNow, bool& nodeGone) {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        // The descriptor is non-blocking, so reading stops at the first empty read after draining
        // every queued event.
        const ssize_t length = ::read(inotify, buffer.data(), buffer.size());
        if (length <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            // Each record is the fixed header followed by `len` name bytes, so the next one starts
            // past both.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->wd == nodeWatch && nodeWatch >= 0) {
                // The node deleted, its watch removed or its filesystem unmounted all end the
                // attachment.
                if (event->mask & (IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                    nodeGone = true;
                } else {
                    // Any open, close or attribute change on the node means its readers may have
                    // changed.
                    scanNow = true;
                }
            } else if (event->len > 0 && std::string_view(event->name).starts_with("video")) {
                attachNow = true;
            }
        }
    }
}

void LoopbackTransport::State::scheduleAttach(const std::string& problem) {
    if (problem != lastAttachProblem) {
        log.notice(problem + "; the camera is shown there once it can be");
        lastAttachProblem = problem;
    }
    nextAttach = Clock::now() + attachDelay;
    // The delay doubles and is capped: 250 ms, 500 ms, then 1 s for every later retry.
    attachDelay = std::min<Clock::duration>(attachDelay * 2, longestAttachDelay);
}

void LoopbackTransport::State::tryAttach() {
    const std::optional<std::filesystem::path> found = loopback::findLoopbackNode(options.deviceTree);
    if (!found) {
        scheduleAttach(std::string("No v4l2loopback device labelled \"") + loopback::loopbackCardLabel + "\"");
        return;
    }
    const std::optional<loopback::NodeIdentity> foundIdentity = loopback::nodeIdentity(*found);
    try {
        if (!foundIdentity) {
            // Throwing here shares the catch below, so a failed stat is reported and retried like
            // a failed open.
            throw std::system_error(errno, std::generic_category(), "stat");
        }
        // run calls this only when an output is known, so `output` holds a value here.
        device = options.openOutput(*found, output->format);
    } catch (const std::system_error& error) {
        scheduleAttach("Could not write to " + found->string() + ": " + error.what());
        return;
    }
    node = *found;
    identity = *foundIdentity;
    // A new device starts without any reported usage, so the old count is dropped.
    eventMode = device->subscribeToClientUsage();
    usageCount.reset();
    // Opens and closes on the node now wake the loop for a scan.
    nodeWatch = inotify_add_watch(inotify, node.c_str(), IN_OPEN | IN_CLOSE | IN_DELETE_SELF | IN_ATTRIB);
    lastAttachProblem.clear();
    attachDelay = firstAttachDelay;
    // The first black or repeated frame falls due one frame interval after attaching.
    nextBlack = Clock::now() + frameInterval(output->format);
    log.notice("Showing the camera on " + node.string() +
               (eventMode ? ", readers reported by the module" : ", readers found in /proc"));
    // A full scan right away finds readers that opened the node before attaching.
    scan(loopback::scanNodeUsers(options.procRoot, identity, getpid()));
}

void LoopbackTransport::State::detach(const std::string& reason) {
    log.error("Stopped showing the camera on " + node.string() + ": " + reason);
    std::vector<pid_t> gone;
    // The pids are collected first because readerWentAway erases from `readers`.
    for (const auto& [pid, clientID] : readers) {
        gone.push_back(pid);
    }
    for (const pid_t pid : gone) {
        readerWentAway(pid);
    }
    device.reset();
    if (nodeWatch >= 0) {
        inotify_rm_watch(inotify, nodeWatch);
        nodeWatch = -1;
    }
    eventMode = false;
    openers.clear();
    attachDelay = firstAttachDelay;
    // Retries start again from the shortest delay, and at once.
    nextAttach = Clock::now();
}

void LoopbackTransport::State::applyOutput(const Output& changed) {
    output = changed;
    // With no device the format is only recorded for the next attach; an equal format needs
    // nothing.
    if (!device || device->format() == changed.format) {
        return;
    }
    // A new size needs the node opened again; while readers hold it the device may keep the old
    // one, and frames are then fitted into it.
    const loopback::OutputFormat previous = device->format();
    device.reset();
    try {
        // Reopened with the new format; if that fails the previous format is tried, and if that
        // fails too the node is detached.
        device = options.openOutput(node, changed.format);
    } catch (const std::system_error& error) {
        log.notice("The camera's output stays " + std::to_string(previous.width) + "x" +
                   std::to_string(previous.height) + ": " + error.what());
        try {
            device = options.openOutput(node, previous);
        } catch (const std::system_error& reopenError) {
            detach(reopenError.what());
            return;
        }
    }
    // The reopened device is a new object, so it must subscribe to usage events again.
    eventMode = device->subscribeToClientUsage();
}

// Between file events only the known openers are looked at again: a process that opens the node
// causes an event, and only a process holding it can start or stop streaming.
void LoopbackTransport::State::scan(const std::vector<loopback::NodeUser>& users) {
    openers.clear();
    for (const loopback::NodeUser& user : users) {
        openers.push_back(user.pid);
    }
    nextScan = Clock::now() + openerPollInterval;
    // The module's usage count is used only in event mode; /proc mode passes nothing.
    const std::vector<pid_t> current =
        loopback::currentReaders(users, eventMode ? usageCount : std::optional<std::uint32_t>());
    std::vector<pid_t> gone;
    for (const auto& [pid, clientID] : readers) {
        if (std::find(current.begin(), current.end(), pid) == current.end()) {
            gone.push_back(pid);
        }
    }
    // Readers gone are disconnected before new ones are connected.
    for (const pid_t pid : gone) {
        readerWentAway(pid);
    }
    for (const pid_t pid : current) {
        if (!readers.contains(pid)) {
            readerAppeared(pid);
        }
    }
}

void LoopbackTransport::State::readerAppeared(pid_t pid) {
    // Each appearance gets a fresh identifier; the executable name is looked up only for a
    // positive pid.
    StreamingClient client{foundation::makeUUIDString(), pid,
                           pid > 0 ? executableName(pid, options.procRoot) : std::nullopt};
    readers[pid] = client.clientID;
    log.info("Camera reader pid " + std::to_string(pid) + " (" + client.signingID.value_or("<nil>") + ") appeared");
    // The stream identifier is captured now, since `output` may change before the queued task
    // runs.
    clients.async([this, client, streamID = output->streamID] {
        try {
            host.connectClient(client);
        } catch (const std::exception& error) {
            log.error("Camera reader pid " + std::to_string(client.pid) + " was refused: " + error.what());
            return;
        }
        try {
            // Reached only once the host accepted the client; a refused client is never started.
            host.startStream(streamID, client.clientID);
        } catch (const std::exception& error) {
            log.error("Could not start the camera for reader pid " + std::to_string(client.pid) + ": " + error.what());
        }
    });
}

void LoopbackTransport::State::readerWentAway(pid_t pid) {
    // Callers pass only pids taken from `readers`, so the entry exists.
    const auto found = readers.find(pid);
    const std::string clientID = found->second;
    readers.erase(found);
    log.info("Camera reader pid " + std::to_string(pid) + " went away");
    clients.async([this, clientID] {
        try {
            host.disconnectClient(clientID);
        } catch (const std::exception& error) {
            log.error(std::string("Disconnecting a camera reader failed: ") + error.what());
        }
    });
}

void LoopbackTransport::State::writeFrame(const video::SampleBufferRef& frame) {
    // Frames without an image buffer are skipped, as is everything while no node is attached.
    if (!device || !frame->imageBuffer) {
        return;
    }
    try {
        device->writeFrame(*frame->imageBuffer);
        lastFrame = Clock::now();
    } catch (const std::system_error& error) {
        // A write failure ends the attachment; run then schedules a new attempt.
        detach(error.what());
    }
}

void LoopbackTransport::State::tick() {
    const Clock::time_point now = Clock::now();
    if (now < nextBlack) {
        return;
    }
    const Clock::duration interval = frameInterval(device->format());
    // A whole interval without a frame: black while nobody reads; for readers a late frame shows
    // the last image again rather than a black flash.
    if (now - lastFrame >= interval) {
        try {
            if (readers.empty()) {
                device->writeBlack();
            } else {
                device->repeatFrame();
            }
        } catch (const std::system_error& error) {
            detach(error.what());
            return;
        }
    }
    // Advances by one interval but never to a time already past: with 33 ms frames, nextBlack 100
    // and now 110 gives 133, while now 250 gives 250 instead of a burst of catch-up writes.
    nextBlack = std::max(nextBlack + interval, now);
}

LoopbackTransport::LoopbackTransport() : LoopbackTransport(LoopbackOptions{}) {}

LoopbackTransport::LoopbackTransport(LoopbackOptions options) : options_(std::move(options)) {}

LoopbackTransport::~LoopbackTransport() { stop(); }

void LoopbackTransport::start(TransportHost& host) {
    // A second start is ignored while a state exists.
    if (state_) {
        return;
    }
    state_ = std::make_unique<State>(options_, host);
    State& state = *state_;
    // The output is requested before the thread runs; until it arrives the loop has no output and
    // makes no attach attempt.
    state.refreshOutput();
    // The thread captures the state by reference; stop joins it before the state is destroyed.
    state.thread = std::thread([&state] { state.run(); });
}

void LoopbackTransport::stop() {
    if (!state_) {
        return;
    }
    State& state = *state_;
    {
        foundation::LockGuard lock(state.mutex);
        // Set under the lock, then signalled, so the loop sees it at its next takeInbox and
        // returns.
        state.stopping = true;
    }
    state.signal();
    state.thread.join();
    // After the join the loop no longer touches these fields, so they are read here without the
    // mutex.
    state.device.reset();
    // Runs on the serial clients queue, after connect and disconnect tasks queued before it.
    state.clients.sync([&state] {
        for (const auto& [pid, clientID] : state.readers) {
            try {
                state.host.disconnectClient(clientID);
            } catch (const std::exception& error) {
                state.log.error(std::string("Disconnecting a camera reader failed: ") + error.what());
            }
        }
    });
    // Destroying the state closes the eventfd and the inotify descriptor.
    state_.reset();
}

// The device shows the one stream it serves, and every client of this transport reads it.
void LoopbackTransport::send(const std::string&, const std::vector<std::string>&,
                             const video::SampleBufferRef& sample) {
    if (!state_) {
        return;
    }
    {
        foundation::LockGuard lock(state_->mutex);
        // Replaces any frame the loop has not written yet.
        state_->pendingFrame = sample;
    }
    state_->signal();
}

void LoopbackTransport::propertiesChanged(const std::string&, const StreamProperties&) {
    if (state_) {
        // The whole output is read again from the host, since any property may have changed the
        // format or the frame duration.
        state_->refreshOutput();
    }
}

void LoopbackTransport::streamsChanged() {
    if (state_) {
        // A change of devices or streams can change which stream is shown.
        state_->refreshOutput();
    }
}

} // namespace vcam
