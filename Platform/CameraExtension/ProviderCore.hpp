#pragma once

#include "Platform/CameraExtension/Device.hpp"
#include "Platform/CameraExtension/Sources.hpp"
#include "Platform/CameraExtension/Transport.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vcam::detail {

// The provider's shared state: its devices, its connected clients and its transports. Devices
// and streams reach it weakly to announce changes and hand out frames; transports reach it
// through a host of their own, whose calls run the sources on the client queue.
class ProviderCore : public std::enable_shared_from_this<ProviderCore> {
public:
    ProviderCore(std::weak_ptr<ProviderSource> source, std::shared_ptr<foundation::SerialQueue> clientQueue,
                 std::vector<std::unique_ptr<Transport>> transports);
    ~ProviderCore();

    void addDevice(const std::shared_ptr<Device>& device);
    void removeDevice(const std::shared_ptr<Device>& device);
    std::vector<std::shared_ptr<Device>> devices() const;

    // Starts every transport that does not serve yet; one that cannot is logged and tried again
    // on its own, with growing delays, while the others serve.
    void startService();
    void stopTransports();

    // From devices and streams.
    void send(const std::string& streamID, const std::vector<std::pair<std::string, const Transport*>>& clients,
              const video::SampleBufferRef& sample);
    void announceProperties(const std::string& streamID, const StreamProperties& properties);
    void announceStreamsChanged();

private:
    class Host;
    struct Slot;
    struct Client {
        StreamingClient client;
        const Transport* transport = nullptr;
    };

    // Runs `work` on the client queue and waits for it; exceptions reach the caller.
    template <typename Work>
    auto onClientQueue(Work work) {
        using Result = decltype(work());
        if constexpr (std::is_void_v<Result>) {
            clientQueue_->sync(work);
        } else {
            std::optional<Result> result;
            clientQueue_->sync([&] { result.emplace(work()); });
            return std::move(*result);
        }
    }

    // Under serviceMutex_: starts the transports that do not serve, returns why each of the
    // others could not, and has them tried again later.
    std::vector<std::string> startPendingTransports() GLIMSORA_REQUIRES(serviceMutex_);
    void scheduleTransportRetry() GLIMSORA_REQUIRES(serviceMutex_);
    void retryTransports();
    bool anyTransportServes() const GLIMSORA_REQUIRES(serviceMutex_);
    // Throw ProviderError for an unknown stream or one whose source is gone.
    std::shared_ptr<Stream> findStream(const std::string& streamID) const;
    std::shared_ptr<StreamSource> streamSource(const std::string& streamID) const;
    const Client& registeredClient(const Transport& transport, const std::string& clientID) const;

    // The host's calls, on the client queue.
    std::vector<DeviceDescription> describeDevices();
    void connect(const Transport& transport, const StreamingClient& client);
    void disconnect(const Transport& transport, const std::string& clientID);
    void start(const Transport& transport, const std::string& streamID, const std::string& clientID);
    void stop(const Transport& transport, const std::string& streamID, const std::string& clientID);

    const std::weak_ptr<ProviderSource> source_;
    const std::shared_ptr<foundation::SerialQueue> clientQueue_;
    std::vector<std::unique_ptr<Slot>> slots_;

    // Starts and stops of the transports, one at a time, and their retries.
    foundation::Mutex serviceMutex_;
    const std::unique_ptr<foundation::SerialQueue> retryQueue_;
    int failedRetries_ GLIMSORA_GUARDED_BY(serviceMutex_) = 0;
    bool retryScheduled_ GLIMSORA_GUARDED_BY(serviceMutex_) = false;
    bool serviceStopped_ GLIMSORA_GUARDED_BY(serviceMutex_) = false;
    mutable foundation::Mutex mutex_;
    std::vector<std::shared_ptr<Device>> devices_ GLIMSORA_GUARDED_BY(mutex_);
    // Touched only on the client queue.
    std::map<std::string, Client> clients_;
};

} // namespace vcam::detail
