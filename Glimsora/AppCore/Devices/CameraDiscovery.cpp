/*
 * Builds the camera list the application offers from the platform's capture devices. Each device
 * becomes a CameraDevice whose formats keep their size, four-character pixel format and frame-rate
 * ranges rounded to hundredths, and the formats are merged into one summary per size with its
 * highest rate and the rates to offer. The devices are then sorted with eligible cameras first.
 * discover() runs a discovery session over built-in wide-angle and external cameras and hands the
 * result to snapshot(), which can also be called directly with given devices and time.
 */
#include "Glimsora/AppCore/Devices/CameraDiscovery.hpp"

#include "Platform/Capture/DeviceDiscovery.hpp"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace glimsora::CameraDiscovery {

namespace {

// The rates offered for a size whenever one of its ranges covers them.
constexpr std::array<double, 14> candidateRates{1, 5, 10, 15, 24, 25, 30, 48, 50, 60, 90, 120, 144, 240};

// Rounded to hundredths, halves away from zero; never negative zero.
double hundredths(double value) {
    // Adding 0.0 turns a rounded -0.0 into 0: -0.001 rounds to -0.0 and comes back as 0.
    return std::round(value * 100) / 100 + 0.0;
}

// Reads the four bytes from the highest down, so 0x41424344 gives "ABCD"; one byte outside
// printable ASCII makes the whole code come back as its decimal number instead.
std::string fourCC(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFF);
        if (byte < 0x20 || byte > 0x7E) {
            return std::to_string(code);
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

CameraAuthorizationStatus statusOf(capture::AuthorizationStatus status) {
    switch (status) {
    case capture::AuthorizationStatus::authorized:
        return CameraAuthorizationStatus::authorized;
    case capture::AuthorizationStatus::denied:
        return CameraAuthorizationStatus::denied;
    case capture::AuthorizationStatus::restricted:
        return CameraAuthorizationStatus::restricted;
    case capture::AuthorizationStatus::notDetermined:
        return CameraAuthorizationStatus::notDetermined;
    }
    // A status outside the four listed cases reads as unknown.
    return CameraAuthorizationStatus::unknown;
}

// Our own virtual camera: its whole name, or a word in its identifier.
bool isGlimsoraVirtualCamera(const capture::CaptureDevice& device) {
    const QString name = QString::fromStdString(device.localizedName()).toLower();
    const QString identifier = QString::fromStdString(device.uniqueID()).toLower();
    // Both sides are compared lower-cased; the name must match whole, the identifier only has to
    // contain the word.
    return name == u"glimsora" || name == u"pallavorn camera" || identifier.contains(u"glimsora") ||
           identifier.contains(u"pallavorncamera") || identifier.contains(u"quennival");
}

// The set removes duplicates and sorts ascending. Candidates are tested against the unrounded
// ends: a range 7.5 to 30 gives 7.5, 10, 15, 24, 25 and 30.
std::vector<double> fpsOptions(const std::vector<FrameRateRange>& ranges) {
    std::set<double> options;
    for (const FrameRateRange& range : ranges) {
        options.insert(hundredths(range.min));
        options.insert(hundredths(range.max));
        for (const double rate : candidateRates) {
            if (range.min <= rate && rate <= range.max) {
                options.insert(rate);
            }
        }
    }
    return {options.begin(), options.end()};
}

std::vector<ResolutionSummary> summarize(const std::vector<CameraFormat>& formats) {
    std::vector<ResolutionSummary> summaries;
    // Kept parallel to summaries by index, so a summary is only ever appended together with its
    // list of ranges.
    std::vector<std::vector<FrameRateRange>> rangesOfSummary;
    for (const CameraFormat& format : formats) {
        auto summary = std::find_if(summaries.begin(), summaries.end(), [&](const ResolutionSummary& s) {
            return s.width == format.width && s.height == format.height;
        });
        if (summary == summaries.end()) {
            summary = summaries.insert(summaries.end(), ResolutionSummary{});
            summary->width = format.width;
            summary->height = format.height;
            rangesOfSummary.emplace_back();
        }
        auto& ranges = rangesOfSummary[static_cast<std::size_t>(summary - summaries.begin())];
        ranges.insert(ranges.end(), format.frameRateRanges.begin(), format.frameRateRanges.end());
        summary->formatIds.push_back(format.id);
    }
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        const auto& ranges = rangesOfSummary[i];
        for (const FrameRateRange& range : ranges) {
            // The size's highest rate over all its formats' ranges.
            summaries[i].maxFps = std::max(summaries[i].maxFps, hundredths(range.max));
        }
        summaries[i].fpsOptions = fpsOptions(ranges);
        // The ids sort as text, so an id ending "-10" comes before one ending "-2".
        std::sort(summaries[i].formatIds.begin(), summaries[i].formatIds.end());
    }
    // Largest area first, then higher top rate; the stable sort keeps first-seen order for full
    // ties, so 1920x1080 precedes 1280x720.
    std::stable_sort(summaries.begin(), summaries.end(), [](const ResolutionSummary& a, const ResolutionSummary& b) {
        const std::int64_t areaA = std::int64_t{a.width} * a.height;
        const std::int64_t areaB = std::int64_t{b.width} * b.height;
        if (areaA != areaB) {
            return areaA > areaB;
        }
        return a.maxFps > b.maxFps;
    });
    return summaries;
}

CameraFormat cameraFormat(const capture::DeviceFormat& format, std::size_t index) {
    CameraFormat result;
    result.width = format.width;
    result.height = format.height;
    result.pixelFormat = fourCC(format.mediaSubType);
    for (const capture::FrameRateRange& range : format.videoSupportedFrameRateRanges) {
        result.frameRateRanges.push_back({.min = hundredths(range.minFrameRate), .max = hundredths(range.maxFrameRate)});
    }
    // The index is the format's place in the device's list, which keeps ids apart when two formats
    // share size and pixel format, e.g. "1280x720-ABCD-3".
    result.id = std::to_string(format.width) + "x" + std::to_string(format.height) + "-" + result.pixelFormat + "-" +
                std::to_string(index);
    return result;
}

CameraDevice cameraDevice(const capture::CaptureDevice& device) {
    CameraDevice result;
    result.id = device.uniqueID();
    result.name = device.localizedName();
    result.position = capture::devicePositionText(device.position());
    result.deviceType = capture::deviceTypeIdentifier(device.deviceType());
    result.eligibleSource = !isGlimsoraVirtualCamera(device);
    for (std::size_t index = 0; index < device.formats().size(); ++index) {
        result.formats.push_back(cameraFormat(device.formats()[index], index));
    }
    result.resolutions = summarize(result.formats);
    return result;
}

// Eligible cameras first, then by position text, then by name as the user's language sorts it.
void sortDevices(std::vector<CameraDevice>& devices) {
    // QLocale() is the default locale; positions are compared as plain strings, names through the
    // collator ignoring case.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(devices.begin(), devices.end(), [&](const CameraDevice& a, const CameraDevice& b) {
        if (a.eligibleSource != b.eligibleSource) {
            return a.eligibleSource;
        }
        if (a.position != b.position) {
            return a.position < b.position;
        }
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
}

} // namespace

CameraProbePayload snapshot(const std::vector<capture::CaptureDeviceRef>& devices,
                            capture::AuthorizationStatus authorizationStatus, foundation::Date now) {
    CameraProbePayload payload;
    payload.platform = "linux";
    payload.authorizationStatus = statusOf(authorizationStatus);
    payload.generatedAt = foundation::formatISO8601(now);
    for (const capture::CaptureDeviceRef& device : devices) {
        payload.devices.push_back(cameraDevice(*device));
    }
    sortDevices(payload.devices);
    return payload;
}

CameraProbePayload discover() {
    const capture::DiscoverySession session(
        {capture::DeviceType::builtInWideAngleCamera, capture::DeviceType::external}, capture::DevicePosition::unspecified);
    return snapshot(session.devices(), capture::authorizationStatus(), std::chrono::system_clock::now());
}

} // namespace glimsora::CameraDiscovery
