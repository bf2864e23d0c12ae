// The camera daemon: publishes the "Glimsora" camera until it is asked to end (SIGTERM or
// SIGINT), then stops every stream cleanly.

#include "GlimsoraCameraExtension/FrameSource/PreparedModels.hpp"
#include "GlimsoraCameraExtension/Provider/PallavornCameraProviderSource.hpp"
#include "GlimsoraCameraExtension/Services/PallavornActivityStore.hpp"
#include "Platform/CameraExtension/Loopback/LoopbackTransport.hpp"
#include "Platform/CameraExtension/Socket/SocketTransport.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/SharedContainerCheck.hpp"
#include "Platform/SystemExtensions/ServiceNotification.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The one provider source, for the life of the process.
std::shared_ptr<pallavorn::PallavornCameraProviderSource> providerSource;

// Programs of this user reach the camera through a local socket; every other program (video-call
// apps, browsers) through the v4l2loopback device.
std::vector<std::unique_ptr<vcam::Transport>> makeTransports() {
    std::vector<std::unique_ptr<vcam::Transport>> transports;
    transports.push_back(std::make_unique<vcam::SocketTransport>());
    transports.push_back(std::make_unique<vcam::LoopbackTransport>());
    return transports;
}

// SIGTERM and SIGINT write one byte here; the main thread waits for it. A handler, unlike a
// blocked signal, also catches a signal delivered to a thread a library started before main.
int endPipe[2] = {-1, -1};

void requestEnd(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(endPipe[1], &byte, 1);
}

void waitForEndRequest() {
    char byte = 0;
    while (read(endPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
}

} // namespace

int main() {
    if (pipe2(endPipe, O_CLOEXEC) != 0) {
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = requestEnd;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Another user who could write there could make the daemon read and write files of theirs.
    if (const auto problem = foundation::sharedContainerProblem()) {
        foundation::Logger("com.durnvexel.glimsora.Extension", "daemon").fault(*problem);
        return 1;
    }

    providerSource = pallavorn::PallavornCameraProviderSource::make(nullptr, makeTransports());
    vcam::Provider::startService(providerSource->provider());
    // Started as a user service, the daemon now serves: its start ends.
    sysext::notifyServiceManagerReady();

    waitForEndRequest();

    vcam::Provider::stopService(providerSource->provider());
    // The activity store answers only after the work queued before, so the last state is written.
    pallavorn::PallavornActivityStore::shared().currentStreamingClients();
    // No frame source is left to load from the compiled models.
    pallavorn::PreparedModels::shared().removeAll();
    // Every stream is stopped and the last state written. End here, without destroying the
    // process-wide objects that the queues' threads may still be using.
    std::_Exit(0);
}
