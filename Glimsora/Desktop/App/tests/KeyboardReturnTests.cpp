// Under openbox, the keys take the user back to where they came from: Escape closes Settings, as
// Alt+F4 does.
#include "Glimsora/Desktop/App/tests/BindingOnOpenboxFixture.hpp"
#include "Glimsora/Desktop/Controls/Settling.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/TestSupport/KeyboardStops.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetQueries.hpp"
#include "Glimsora/Desktop/TestSupport/XDesktop.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>

#include <functional>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// The keys as xdotool names them, one after the other, given to whichever window has the keyboard.
void typeKeys(const QStringList& keys) {
    runTool("xdotool", QStringList{"key"} + keys);
}

// A control as a failure message names it: what it is and where it lies in its window.
std::string describedInPlace(const QWidget* widget) {
    if (!widget) return "nothing";
    const QPoint at = widget->mapTo(widget->window(), QPoint());
    return describeStop(widget).toStdString() + " at " + std::to_string(at.x()) + "," + std::to_string(at.y());
}

} // namespace

using KeyboardReturnFaults = BindingOnOpenboxFixture;

TEST_F(KeyboardReturnFaults, EscapeClosesSettingsWhereverItsFocusIs) {
    GlimsoraAppModel& model = signedInModel();
    SettingsWindow settings(model, extensionManager());
    const struct {
        const char* name;
        // Puts the focus somewhere in the open window.
        std::function<void()> focus;
    } places[] = {
        {"nowhere in particular", [] {}},
        {"the preview switch", [&] { settings.findChild<QCheckBox*>()->setFocus(Qt::TabFocusReason); }},
        {"Install or repair", [&] { visibleButton(settings, "Install or repair")->setFocus(Qt::TabFocusReason); }},
        // A click on the status line gives it the focus, to copy from it.
        {"the status line",
         [&] {
             auto* status = settings.findChild<QLabel*>("extensionStatus");
             clickAt(status->mapToGlobal(status->rect().center()));
             runEventsUntil([&] { return status->hasFocus(); }, std::chrono::seconds(5));
         }},
    };
    for (const auto& [name, focus] : places) {
        SCOPED_TRACE(name);
        settings.present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
        ASSERT_TRUE(waitUntilSettled(settings));
        focus();
        ASSERT_TRUE(settings.isActiveWindow());

        typeKeys({"Escape"});
        EXPECT_TRUE(runEventsUntil([&] { return !settings.isVisible(); }, std::chrono::seconds(5)))
            << "Escape left Settings open, the focus on " << describedInPlace(QApplication::focusWidget());
        settings.hide();
        // Closed, it is told that it lost the keyboard a moment later.
        ASSERT_TRUE(runEventsUntil([&] { return !settings.isActiveWindow(); }, std::chrono::seconds(5)));
    }
}
