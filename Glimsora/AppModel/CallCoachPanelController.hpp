#pragma once

namespace glimsora {

class GlimsoraAppModel;

// Shows the floating call coach during a call test. This base holds no panel: presenting and
// dismissing do nothing, which is what a model without windows needs. The desktop supplies a
// controller that builds the panel.
class CallCoachPanelController {
public:
    virtual ~CallCoachPanelController() = default;

    // Builds the panel for `model` when none is held, else brings the held one to the front.
    virtual void present(GlimsoraAppModel& model) { static_cast<void>(model); }
    // Closes and releases the held panel; without one, nothing.
    virtual void dismiss() {}
};

} // namespace glimsora
