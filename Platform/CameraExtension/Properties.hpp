#pragma once

#include "Platform/CoreVideo/FourCC.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"

#include <optional>
#include <set>
#include <string>

namespace vcam {

// The properties a provider, a device or a stream can publish.
enum class Property {
    providerManufacturer,
    deviceTransportType,
    deviceModel,
    streamActiveFormatIndex,
    streamFrameDuration,
    streamMaxFrameDuration,
};

using PropertySet = std::set<Property>;

// The transport type of a virtual device.
inline constexpr video::OSType kTransportTypeVirtual = video::fourCC("virt");

// Each field is set only when it was asked for (or, when setting, given).
struct ProviderProperties {
    std::optional<std::string> manufacturer;

    friend bool operator==(const ProviderProperties&, const ProviderProperties&) = default;
};

struct DeviceProperties {
    std::optional<video::OSType> transportType;
    std::optional<std::string> model;

    friend bool operator==(const DeviceProperties&, const DeviceProperties&) = default;
};

struct StreamProperties {
    std::optional<int> activeFormatIndex;
    std::optional<video::MediaTime> frameDuration;
    std::optional<video::MediaTime> maxFrameDuration;

    friend bool operator==(const StreamProperties&, const StreamProperties&) = default;
};

} // namespace vcam
