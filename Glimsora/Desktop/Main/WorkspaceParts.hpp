#pragma once

#include <functional>

class QWidget;

namespace glimsora {

class GlimsoraAppModel;

// The pieces of the main window that other folders build (the extension notice, the camera
// source row, the call-test card and the account screen). Each makes its widget for the model
// under `parent`; a missing maker leaves its place empty.
struct WorkspaceParts {
    using Maker = std::function<QWidget*(GlimsoraAppModel& model, QWidget* parent)>;

    Maker extensionNotice;
    Maker cameraSource;
    Maker callTestCard;
    Maker accountView;
};

} // namespace glimsora
