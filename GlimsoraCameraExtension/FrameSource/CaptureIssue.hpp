#pragma once

#include <string>

namespace pallavorn {

// Why no camera frames arrive; each issue has its own status card and stream status.
enum class CaptureIssue { permissionDenied, noCamera, cameraBusy, modelResources, captureFailure };

// The two lines of a status card.
struct StatusCardCopy {
    std::string title;
    std::string subtitle;

    friend bool operator==(const StatusCardCopy&, const StatusCardCopy&) = default;
};

// The stream status written to the activity file while the issue's card is shown.
const char* streamStatusText(CaptureIssue issue);
StatusCardCopy statusCardCopy(CaptureIssue issue);

} // namespace pallavorn
