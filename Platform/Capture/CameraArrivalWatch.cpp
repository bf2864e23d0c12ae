#include "Platform/Capture/CameraArrivalWatch.hpp"

#include "Platform/Capture/SyntheticCameras.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace capture {

struct CameraArrivalWatch::State {
    std::function<void()> onArrival;
    int inotify = -1;
    int wake = -1;
    int deviceWatch = -1;
    // The photo file names each watched folder holds.
    std::map<int, std::set<std::string>> photoNames;
    std::thread thread;

    ~State() {
        if (inotify >= 0) {
            close(inotify);
        }
        if (wake >= 0) {
            close(wake);
        }
    }

    void watchPhotos();
    void run() const;
    bool readArrivals() const;
    bool isArrival(const inotify_event& event) const;
};

void CameraArrivalWatch::State::watchPhotos() {
    const char* cameras = std::getenv(syntheticCamerasVariable);
    if (cameras == nullptr) {
        return;
    }
    for (const SyntheticCameraEntry& entry : parseSyntheticCameras(cameras)) {
        if (entry.kind != SyntheticCameraEntry::Kind::photo) {
            continue;
        }
        const std::filesystem::path folder = entry.photoPath.parent_path().empty() ? "." : entry.photoPath.parent_path();
        const int watch = inotify_add_watch(inotify, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
        if (watch >= 0) {
            photoNames[watch].insert(entry.photoPath.filename().string());
        }
    }
}

void CameraArrivalWatch::State::run() const {
    for (;;) {
        std::array<pollfd, 2> waiting{{{wake, POLLIN, 0}, {inotify, POLLIN, 0}}};
        if (poll(waiting.data(), waiting.size(), -1) < 0 && errno != EINTR) {
            return;
        }
        if (waiting[0].revents & POLLIN) {
            return;
        }
        if ((waiting[1].revents & POLLIN) && readArrivals()) {
            onArrival();
        }
    }
}

bool CameraArrivalWatch::State::readArrivals() const {
    alignas(inotify_event) std::array<char, 4096> buffer{};
    bool arrived = false;
    for (;;) {
        const ssize_t length = ::read(inotify, buffer.data(), buffer.size());
        if (length <= 0) {
            return arrived;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            arrived = arrived || isArrival(*event);
        }
    }
}

bool CameraArrivalWatch::State::isArrival(const inotify_event& event) const {
    if (event.len == 0) {
        return false;
    }
    const std::string_view name(event.name);
    if (event.wd == deviceWatch) {
        return name.starts_with("video");
    }
    const auto photos = photoNames.find(event.wd);
    return photos != photoNames.end() && photos->second.contains(std::string(name));
}

CameraArrivalWatch::CameraArrivalWatch(std::function<void()> onArrival, const std::filesystem::path& deviceFolder)
    : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.onArrival = std::move(onArrival);
    state.inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    state.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state.inotify < 0 || state.wake < 0 ||
        (state.deviceWatch = inotify_add_watch(state.inotify, deviceFolder.c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO)) < 0) {
        throw std::system_error(errno, std::generic_category(), "watch " + deviceFolder.string());
    }
    state.watchPhotos();
    state.thread = std::thread([&state] { state.run(); });
}

CameraArrivalWatch::~CameraArrivalWatch() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(state_->wake, &one, sizeof one);
    state_->thread.join();
}

} // namespace capture
