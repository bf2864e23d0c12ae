#include "Platform/CameraExtension/ProviderCore.hpp"

#include "Platform/CameraExtension/ProviderError.hpp"
#include "Platform/Foundation/Log.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

namespace vcam::detail {

namespace {

const foundation::Logger& logger() {
    static const foundation::Logger log("Platform.CameraExtension", "Provider");
    return log;
}

// A transport that cannot start is tried again after 1, 2, 4 ... seconds, then every minute.
std::chrono::seconds transportRetryDelay(int failedRetries) {
    return std::chrono::seconds(std::min(1 << std::clamp(failedRetries, 0, 6), 60));
}

} // namespace

// What one transport sees of the provider: every call is tagged with that transport, so that
// clients of one transport never reach those of another.
class ProviderCore::Host final : public TransportHost {
public:
    Host(ProviderCore& core, const Transport& transport) : core_(core), transport_(transport) {}

    std::vector<DeviceDescription> devices() override {
        return core_.onClientQueue([&] { return core_.describeDevices(); });
    }

    std::vector<StreamFormat> formats(const std::string& streamID) override {
        return core_.onClientQueue([&] { return core_.streamSource(streamID)->formats(); });
    }

    StreamProperties properties(const std::string& streamID) override {
        return core_.onClientQueue([&] {
            const auto source = core_.streamSource(streamID);
            return source->streamProperties(source->availableProperties());
        });
    }

    void setProperties(const std::string& streamID, const std::string& clientID,
                       const StreamProperties& properties) override {
        core_.onClientQueue([&] {
            const StreamingClient& client = core_.registeredClient(transport_, clientID).client;
            core_.streamSource(streamID)->setStreamProperties(properties, client);
        });
    }

    void connectClient(const StreamingClient& client) override {
        core_.onClientQueue([&] { core_.connect(transport_, client); });
    }

    void disconnectClient(const std::string& clientID) override {
        core_.onClientQueue([&] { core_.disconnect(transport_, clientID); });
    }

    void startStream(const std::string& streamID, const std::string& clientID) override {
        core_.onClientQueue([&] { core_.start(transport_, streamID, clientID); });
    }

    void stopStream(const std::string& streamID, const std::string& clientID) override {
        core_.onClientQueue([&] { core_.stop(transport_, streamID, clientID); });
    }

private:
    ProviderCore& core_;
    const Transport& transport_;
};

struct ProviderCore::Slot {
    std::unique_ptr<Transport> transport;
    std::unique_ptr<Host> host;
    bool serving = false;
};

ProviderCore::ProviderCore(std::weak_ptr<ProviderSource> source, std::shared_ptr<foundation::SerialQueue> clientQueue,
                           std::vector<std::unique_ptr<Transport>> transports)
    : source_(std::move(source)),
      clientQueue_(clientQueue ? std::move(clientQueue) : std::make_shared<foundation::SerialQueue>("vcam.ClientQueue")),
      retryQueue_(std::make_unique<foundation::SerialQueue>("vcam.TransportRetry")) {
    for (auto& transport : transports) {
        auto slot = std::make_unique<Slot>();
        slot->host = std::make_unique<Host>(*this, *transport);
        slot->transport = std::move(transport);
        slots_.push_back(std::move(slot));
    }
}

ProviderCore::~ProviderCore() { stopTransports(); }

void ProviderCore::addDevice(const std::shared_ptr<Device>& device) {
    foundation::LockGuard service(serviceMutex_);
    {
        foundation::LockGuard lock(mutex_);
        const bool known = std::any_of(devices_.begin(), devices_.end(),
                                       [&](const auto& added) { return added->deviceID() == device->deviceID(); });
        if (known) {
            throw ProviderError("The device " + device->deviceID() + " was already added.");
        }
    }
    serviceStopped_ = false;
    const std::vector<std::string> failures = startPendingTransports();
    if (!anyTransportServes()) {
        std::string text = "The device could not be published (";
        for (std::size_t index = 0; index < failures.size(); ++index) {
            text += (index == 0 ? "" : "; ") + failures[index];
        }
        throw ProviderError(text + ").");
    }
    device->attach(weak_from_this());
    {
        foundation::LockGuard lock(mutex_);
        devices_.push_back(device);
    }
    announceStreamsChanged();
}

void ProviderCore::removeDevice(const std::shared_ptr<Device>& device) {
    {
        foundation::LockGuard lock(mutex_);
        const auto found = std::find(devices_.begin(), devices_.end(), device);
        if (found == devices_.end()) {
            throw ProviderError("The device " + device->deviceID() + " is not on the provider.");
        }
        devices_.erase(found);
    }
    device->attach({});
    announceStreamsChanged();
}

std::vector<std::shared_ptr<Device>> ProviderCore::devices() const {
    foundation::LockGuard lock(mutex_);
    return devices_;
}

void ProviderCore::startService() {
    foundation::LockGuard service(serviceMutex_);
    serviceStopped_ = false;
    startPendingTransports();
}

std::vector<std::string> ProviderCore::startPendingTransports() {
    std::vector<std::string> failures;
    for (const auto& slot : slots_) {
        if (slot->serving) {
            continue;
        }
        try {
            slot->transport->start(*slot->host);
            slot->serving = true;
        } catch (const std::exception& error) {
            failures.push_back(slot->transport->name() + ": " + error.what());
        }
    }
    if (failures.empty()) {
        failedRetries_ = 0;
        return failures;
    }
    for (const std::string& failure : failures) {
        logger().error("Transport could not start (trying again in " +
                       std::to_string(transportRetryDelay(failedRetries_).count()) + " s): " + failure);
    }
    scheduleTransportRetry();
    return failures;
}

void ProviderCore::scheduleTransportRetry() {
    if (retryScheduled_ || serviceStopped_) {
        return;
    }
    retryScheduled_ = true;
    retryQueue_->asyncAfter(transportRetryDelay(failedRetries_), [weak = weak_from_this()] {
        if (const auto core = weak.lock()) {
            core->retryTransports();
        }
    });
}

void ProviderCore::retryTransports() {
    foundation::LockGuard service(serviceMutex_);
    retryScheduled_ = false;
    if (serviceStopped_) {
        return;
    }
    ++failedRetries_;
    startPendingTransports();
}

bool ProviderCore::anyTransportServes() const {
    return std::any_of(slots_.begin(), slots_.end(), [](const auto& slot) { return slot->serving; });
}

void ProviderCore::stopTransports() {
    foundation::LockGuard service(serviceMutex_);
    serviceStopped_ = true;
    for (const auto& slot : slots_) {
        if (slot->serving) {
            slot->transport->stop();
            slot->serving = false;
        }
    }
}

void ProviderCore::send(const std::string& streamID,
                        const std::vector<std::pair<std::string, const Transport*>>& clients,
                        const video::SampleBufferRef& sample) {
    std::vector<std::string> clientIDs;
    for (const auto& slot : slots_) {
        clientIDs.clear();
        for (const auto& [clientID, transport] : clients) {
            if (transport == slot->transport.get()) {
                clientIDs.push_back(clientID);
            }
        }
        if (!clientIDs.empty()) {
            slot->transport->send(streamID, clientIDs, sample);
        }
    }
}

void ProviderCore::announceProperties(const std::string& streamID, const StreamProperties& properties) {
    for (const auto& slot : slots_) {
        slot->transport->propertiesChanged(streamID, properties);
    }
}

void ProviderCore::announceStreamsChanged() {
    for (const auto& slot : slots_) {
        slot->transport->streamsChanged();
    }
}

std::shared_ptr<Stream> ProviderCore::findStream(const std::string& streamID) const {
    for (const auto& device : devices()) {
        for (const auto& stream : device->streams()) {
            if (stream->streamID() == streamID) {
                return stream;
            }
        }
    }
    throw ProviderError("There is no stream " + streamID + ".");
}

std::shared_ptr<StreamSource> ProviderCore::streamSource(const std::string& streamID) const {
    auto source = findStream(streamID)->source();
    if (!source) {
        throw ProviderError("The stream " + streamID + " is not available.");
    }
    return source;
}

const ProviderCore::Client& ProviderCore::registeredClient(const Transport& transport,
                                                           const std::string& clientID) const {
    const auto found = clients_.find(clientID);
    if (found == clients_.end() || found->second.transport != &transport) {
        throw ProviderError("The client " + clientID + " is not connected.");
    }
    return found->second;
}

std::vector<DeviceDescription> ProviderCore::describeDevices() {
    std::optional<std::string> manufacturer;
    if (const auto source = source_.lock(); source && source->availableProperties().contains(Property::providerManufacturer)) {
        manufacturer = source->providerProperties({Property::providerManufacturer}).manufacturer;
    }
    std::vector<DeviceDescription> descriptions;
    for (const auto& device : devices()) {
        DeviceDescription description{device->deviceID(), device->localizedName(), manufacturer, std::nullopt, {}};
        if (const auto source = device->source(); source && source->availableProperties().contains(Property::deviceModel)) {
            description.model = source->deviceProperties({Property::deviceModel}).model;
        }
        for (const auto& stream : device->streams()) {
            description.streams.push_back({stream->streamID(), stream->localizedName()});
        }
        descriptions.push_back(std::move(description));
    }
    return descriptions;
}

void ProviderCore::connect(const Transport& transport, const StreamingClient& client) {
    if (clients_.contains(client.clientID)) {
        throw ProviderError("The client " + client.clientID + " is already connected.");
    }
    const auto source = source_.lock();
    if (!source) {
        throw ProviderError("The provider is not available.");
    }
    source->connect(client);
    clients_.emplace(client.clientID, Client{client, &transport});
}

void ProviderCore::disconnect(const Transport& transport, const std::string& clientID) {
    const auto found = clients_.find(clientID);
    if (found == clients_.end() || found->second.transport != &transport) {
        return;
    }
    const StreamingClient client = found->second.client;
    for (const auto& device : devices()) {
        for (const auto& stream : device->streams()) {
            stop(transport, stream->streamID(), clientID);
        }
    }
    clients_.erase(found);
    if (const auto source = source_.lock()) {
        source->disconnect(client);
    }
}

void ProviderCore::start(const Transport& transport, const std::string& streamID, const std::string& clientID) {
    const Client& registered = registeredClient(transport, clientID);
    const auto stream = findStream(streamID);
    if (stream->isStreaming(clientID)) {
        return;
    }
    const auto source = streamSource(streamID);
    if (!source->authorizedToStartStream(registered.client)) {
        throw ProviderError("The client may not start the stream " + streamID + ".");
    }
    stream->addStreamingClient(registered.client, &transport);
    try {
        source->startStream();
    } catch (...) {
        stream->removeStreamingClient(clientID);
        throw;
    }
}

void ProviderCore::stop(const Transport& transport, const std::string& streamID, const std::string& clientID) {
    const auto found = clients_.find(clientID);
    if (found == clients_.end() || found->second.transport != &transport) {
        return;
    }
    const auto stream = findStream(streamID);
    if (!stream->removeStreamingClient(clientID)) {
        return;
    }
    if (const auto source = stream->source()) {
        try {
            source->stopStream();
        } catch (const std::exception& error) {
            logger().error("stopStream of " + streamID + " failed: " + error.what());
        }
    }
}

} // namespace vcam::detail
