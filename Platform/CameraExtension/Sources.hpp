#pragma once

#include "Platform/CameraExtension/Properties.hpp"
#include "Platform/CameraExtension/StreamFormat.hpp"
#include "Platform/CameraExtension/StreamingClient.hpp"

#include <vector>

namespace vcam {

// What a provider, a device and a stream ask of the code behind them. The provider calls every
// one of these on its one client queue, never two at once. A call that refuses throws; the
// exception's text reaches the client.

class ProviderSource {
public:
    virtual ~ProviderSource() = default;

    // A program connects; throwing refuses it.
    virtual void connect(const StreamingClient& client) = 0;
    // A program went away (after every stream it had started was stopped).
    virtual void disconnect(const StreamingClient& client) = 0;
    virtual PropertySet availableProperties() = 0;
    virtual ProviderProperties providerProperties(const PropertySet& properties) = 0;
    virtual void setProviderProperties(const ProviderProperties& properties) = 0;
};

class DeviceSource {
public:
    virtual ~DeviceSource() = default;

    virtual PropertySet availableProperties() = 0;
    virtual DeviceProperties deviceProperties(const PropertySet& properties) = 0;
    virtual void setDeviceProperties(const DeviceProperties& properties) = 0;
};

class StreamSource {
public:
    virtual ~StreamSource() = default;

    virtual std::vector<StreamFormat> formats() = 0;
    virtual PropertySet availableProperties() = 0;
    virtual StreamProperties streamProperties(const PropertySet& properties) = 0;
    // `client` asks for the change.
    virtual void setStreamProperties(const StreamProperties& properties, const StreamingClient& client) = 0;
    // Asked before each client's start; false refuses it.
    virtual bool authorizedToStartStream(const StreamingClient& client) = 0;
    // Called once for every client that starts, and once for every start that stops.
    virtual void startStream() = 0;
    virtual void stopStream() = 0;
};

} // namespace vcam
