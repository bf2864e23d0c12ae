/*
 * Answers each call-test application's title, steps, desktop IDs and process names from one table
 * built once as function-local statics. Launching and the installed check try the desktop IDs in
 * order through the workspace lookup. The running check asks the lookup for processes under the
 * program names. An application with no desktop IDs counts as installed and running, and launching
 * it opens the new-meeting page instead.
 */
#include "Glimsora/CallTest/CallTestApp.hpp"

#include "Platform/Workspace/Workspace.hpp"

#include <optional>

namespace glimsora {

namespace {

struct AppIdentity {
    std::string_view title;
    std::array<std::string_view, 3> steps;
    // Desktop file IDs: the vendor's package, then the Flatpak; for Teams the maintained client
    // first, then Microsoft's discontinued one.
    std::vector<std::string> bundleIdentifiers;
    // Process names that isRunning matches; empty for Meet.
    std::vector<std::string> programNames;
};

// Returns references to statics, so the references handed out by title, steps and the lists stay
// valid for the whole program.
const AppIdentity& identity(CallTestApp app) {
    static const AppIdentity zoom{
        "Zoom",
        {"Open Zoom", "Open Settings \u2192 Video", "Set Camera to \u201CGlimsora\u201D"},
        {"Zoom", "us.zoom.Zoom"},
        {"zoom"},
    };
    static const AppIdentity teams{
        "Microsoft Teams",
        {"Open Microsoft Teams", "Go to Settings \u2192 Devices", "Under Camera, choose \u201CGlimsora\u201D"},
        {"teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux", "teams"},
        {"teams-for-linux", "teams"},
    };
    static const AppIdentity meet{
        "Google Meet",
        {"Open the test meeting we started", "In the preview, open \u2699 Settings \u2192 Video",
         "Set Camera to \u201CGlimsora\u201D \u2014 you\u2019ll see yourself"},
        {},
        {},
    };
    switch (app) {
    case CallTestApp::zoom: return zoom;
    case CallTestApp::teams: return teams;
    case CallTestApp::meet: return meet;
    }
    // Reached only for a value outside the three enumerators; falls back to Zoom.
    return zoom;
}

// First resolving ID wins: for Teams, "teams-for-linux" is chosen over "teams" when both are
// installed.
std::optional<std::filesystem::path> installedEntry(CallTestApp app, const workspace::ApplicationLookup& lookup) {
    for (const auto& identifier : bundleIdentifiers(app)) {
        if (auto entry = workspace::urlForApplication(identifier, lookup)) return entry;
    }
    return std::nullopt;
}

} // namespace

std::string_view title(CallTestApp app) {
    return identity(app).title;
}

const std::array<std::string_view, 3>& steps(CallTestApp app) {
    return identity(app).steps;
}

const std::vector<std::string>& bundleIdentifiers(CallTestApp app) {
    return identity(app).bundleIdentifiers;
}

const std::vector<std::string>& programNames(CallTestApp app) {
    return identity(app).programNames;
}

const std::string& newMeetingURL() {
    static const std::string url = "https://meet.google.com/new";
    return url;
}

bool launch(CallTestApp app, const workspace::ApplicationLookup& lookup) {
    if (bundleIdentifiers(app).empty()) return workspace::openURL(newMeetingURL());
    const auto entry = installedEntry(app, lookup);
    // With no resolved entry this returns false and opens nothing.
    return entry && workspace::openApplication(*entry);
}

bool isInstalled(CallTestApp app, const workspace::ApplicationLookup& lookup) {
    return bundleIdentifiers(app).empty() || installedEntry(app, lookup).has_value();
}

bool isRunning(CallTestApp app, const workspace::ApplicationLookup& lookup) {
    // The empty-ID check short-circuits, so Meet's empty process names are never queried.
    return bundleIdentifiers(app).empty() || !workspace::processesRunning(programNames(app), lookup).empty();
}

} // namespace glimsora
