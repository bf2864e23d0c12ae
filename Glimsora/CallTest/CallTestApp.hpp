#pragma once

#include "Glimsora/AppCore/Model/RawValueEnum.hpp"
#include "Platform/Workspace/Applications.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace glimsora {

// The video-call applications of the call test, in the order the call-test card offers them.
enum class CallTestApp { zoom, teams, meet };

constexpr std::string_view rawValue(CallTestApp app) {
    switch (app) {
    case CallTestApp::zoom: return "zoom";
    case CallTestApp::teams: return "teams";
    case CallTestApp::meet: return "meet";
    }
    return "zoom";
}

template <>
struct EnumCases<CallTestApp> {
    static constexpr std::array all{CallTestApp::zoom, CallTestApp::teams, CallTestApp::meet};
};

// The identity of a call test's application: the raw value.
constexpr std::string_view id(CallTestApp app) {
    return rawValue(app);
}

// "Zoom", "Microsoft Teams", "Google Meet".
std::string_view title(CallTestApp app);

// The three instructions that tell the user how to choose the Glimsora camera in the application.
const std::array<std::string_view, 3>& steps(CallTestApp app);

// The desktop file IDs under which the application may be installed, in the order tried (the
// newer application first). Empty for the web-based service, which counts as installed and
// running and whose launch opens a web page.
const std::vector<std::string>& bundleIdentifiers(CallTestApp app);

// The names its processes run under.
const std::vector<std::string>& programNames(CallTestApp app);

// The meeting service's page that starts a new meeting.
const std::string& newMeetingURL();

// Starts the first installed application of the list, or opens the new-meeting page in the
// browser. True when a program or the page was asked to open; false, opening nothing, when the
// application is not installed. Whether it then really starts is not followed.
bool launch(CallTestApp app, const workspace::ApplicationLookup& lookup = workspace::ApplicationLookup::standard());

// Asked anew at every call: nothing is cached.
bool isInstalled(CallTestApp app, const workspace::ApplicationLookup& lookup = workspace::ApplicationLookup::standard());
bool isRunning(CallTestApp app, const workspace::ApplicationLookup& lookup = workspace::ApplicationLookup::standard());

} // namespace glimsora
