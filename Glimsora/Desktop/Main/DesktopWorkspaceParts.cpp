/*
 * Builds the desktop set of WorkspaceParts: four factories that each take the model and a parent
 * widget, create a new widget under that parent and return it. The camera-source row, call-test
 * card and account view are bound to the model with bindToModel before they are returned. The
 * extension notice instead takes the model in its constructor.
 */
#include "Glimsora/Desktop/Main/DesktopWorkspaceParts.hpp"

#include "Glimsora/Desktop/Account/AccountView.hpp"
#include "Glimsora/Desktop/CallTest/CallTestCard.hpp"
#include "Glimsora/Desktop/Notices/CameraSourceRow.hpp"
#include "Glimsora/Desktop/Notices/ExtensionNoticeView.hpp"

namespace glimsora {

WorkspaceParts desktopWorkspaceParts() {
    // Designated initializers must follow the member order of WorkspaceParts. A member left out
    // stays an empty function, and callers such as PreviewPanel check for that before calling it.
    return {
        .extensionNotice = [](GlimsoraAppModel& model, QWidget* parent) -> QWidget* {
            return new ExtensionNoticeView(model, parent);
        },
        .cameraSource = [](GlimsoraAppModel& model, QWidget* parent) -> QWidget* {
            auto* row = new CameraSourceRow(parent);
            bindToModel(*row, model);
            return row;
        },
        .callTestCard = [](GlimsoraAppModel& model, QWidget* parent) -> QWidget* {
            auto* card = new CallTestCard(parent);
            bindToModel(*card, model);
            return card;
        },
        .accountView = [](GlimsoraAppModel& model, QWidget* parent) -> QWidget* {
            auto* screen = new AccountView(std::chrono::milliseconds(1500), parent);
            bindToModel(*screen, model);
            return screen;
        },
    };
}

} // namespace glimsora
