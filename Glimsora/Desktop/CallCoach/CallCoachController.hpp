#pragma once

#include "Glimsora/AppModel/CallCoachPanelController.hpp"
#include "Glimsora/Desktop/CallCoach/CallCoachPanel.hpp"
#include "Platform/Workspace/Applications.hpp"

#include <QPointer>

#include <chrono>
#include <functional>

namespace glimsora {

class CallCoachView;

// Puts the call coach on screen while a call test runs: the model presents it when a test starts
// and dismisses it when the test ends. The coach follows the model: every change of a published
// value redraws it, asking afresh whether the application under test is installed and running.
class CallCoachController final : public CallCoachPanelController {
public:
    struct Dependencies {
        // Where the application under test is looked up, started and seen running.
        std::function<workspace::ApplicationLookup()> applications = workspace::ApplicationLookup::standard;
        // How long the coach waits before it offers to repair the camera.
        std::chrono::milliseconds helpDelay = std::chrono::seconds(25);
    };

    CallCoachController();
    explicit CallCoachController(Dependencies dependencies);
    // Releases a panel still shown, without hiding it first.
    ~CallCoachController() override;

    // Builds the panel at the top right of the screen, or brings the one shown to the front
    // (where the user left it).
    void present(GlimsoraAppModel& model) override;
    // Hides the panel and drops it: the next presentation builds a fresh one.
    void dismiss() override;

    // The panel on screen; null before the first presentation and after each dismissal.
    CallCoachPanel* panel() const { return panel_; }

private:
    void follow(CallCoachView& view, GlimsoraAppModel& model);

    Dependencies dependencies_;
    QPointer<CallCoachPanel> panel_;
};

} // namespace glimsora
