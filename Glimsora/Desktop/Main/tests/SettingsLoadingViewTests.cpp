// While the user's settings load, the inspector says so and its controls wait, rather than show
// the defaults as the user's settings under "Ready" and drop the clicks.
#include "Glimsora/Desktop/Controls/SegmentButton.hpp"
#include "Glimsora/Desktop/Controls/SegmentedPresetPicker.hpp"
#include "Glimsora/Desktop/Controls/TonePicker.hpp"
#include "Glimsora/Desktop/Main/ControlRailHeader.hpp"
#include "Glimsora/Desktop/Main/ControlRailPanel.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/Notices/CameraSourceRow.hpp"

#include <QComboBox>
#include <QGraphicsEffect>
#include <QLabel>

#include <fstream>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// Fixture for tests that hold the settings document on the backend, so the model stays loading
// while the inspector's widgets are probed.
class SettingsLoadingFaults : public DesktopModelFixture {
protected:
    // Each look, sharpening, tone and framing group: whether it takes clicks, and whether it is
    // dimmed.
    static std::vector<std::pair<bool, bool>> groups(const InspectorPanel& inspector) {
        // One pair per settings section in the inspector's order; the tests expect exactly four.
        std::vector<std::pair<bool, bool>> states;
        for (const QWidget* section : inspector.settingsSections()) {
            const QGraphicsEffect* effect = section->graphicsEffect();
            // A section reads as dimmed only when it has a graphics effect and that effect is
            // enabled; a section with no effect reads as not dimmed.
            states.emplace_back(section->isEnabled(), effect != nullptr && effect->isEnabled());
        }
        return states;
    }
};

TEST_F(SettingsLoadingFaults, TheInspectorWaitsForTheUsersSettings) {
    using States = std::vector<std::pair<bool, bool>>;
    // Saves the user's settings locally. Holding the document path then keeps the account load
    // pending until the release below.
    SettingsStore().save(usersSettings());
    backend_.hold(documentPath);
    storeSignedInSession();
    GlimsoraAppModel& model = modelWithPreview(PreviewEngineDependencies::standard());
    // The preview is off before start, so only the settings load is under test.
    model.setPreviewEnabled(false);
    model.start();
    // A single request for the document shows the load began and is now held.
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == 1; }));

    InspectorPanel inspector(model, WorkspaceParts{});
    inspector.resize(372, 900);
    inspector.show();
    EXPECT_EQ(inspector.header()->statusLabel()->text(), "Loading your settings…");
    // While loading, all four groups refuse clicks and are dimmed.
    EXPECT_EQ(groups(inspector), States(4, {false, true})) << "every group waits, dimmed";
    int changes = 0;
    QObject::connect(&model, &GlimsoraAppModel::settingsChanged, [&] { ++changes; });
    // A sharpening button and a tone chip are clicked. The settingsChanged counter staying at zero
    // shows neither click reached the model.
    QTest::mouseClick(inspector.sharpenPicker()->control()->button(1), Qt::LeftButton);
    QTest::mouseClick(inspector.tonePicker()->chip(2), Qt::LeftButton);
    EXPECT_EQ(changes, 0) << "no click reached the model";

    // Releasing the held request lets the load finish; the wait is on the saved state.
    backend_.release(documentPath);
    ASSERT_TRUE(runEventsUntil([&] { return model.saveState() == SaveState::saved; }));
    EXPECT_EQ(inspector.header()->statusLabel()->text(), "Ready");
    EXPECT_EQ(groups(inspector), States(4, {true, false}));
    // After load, button 3 is selected from the user's settings. A click on button 1 now reaches
    // the model and selects the subtle quality.
    EXPECT_TRUE(inspector.sharpenPicker()->control()->button(3)->isSelected()) << "the user's sharpening";
    QTest::mouseClick(inspector.sharpenPicker()->control()->button(1), Qt::LeftButton);
    EXPECT_EQ(model.settings().filter.quality, QualityPresetId::subtle);
}

TEST_F(SettingsLoadingFaults, TheSourcePickerSaysItLoadsUntilTheCamerasAreKnown) {
    SettingsStore().save(usersSettings());
    backend_.hold(documentPath);
    storeSignedInSession();
    GlimsoraAppModel& model = modelWithPreview(PreviewEngineDependencies::standard());
    model.setPreviewEnabled(false);
    CameraSourceRow row;
    bindToModel(row, model);
    model.start();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == 1; }));
    // The load is still pending here, so the source row's picker shows its loading text and is
    // disabled.
    ASSERT_EQ(model.loadState(), LoadState::loading);
    EXPECT_EQ(row.picker().currentText(), "Loading sources\u2026");
    EXPECT_FALSE(row.picker().isEnabled());

    backend_.release(documentPath);
    ASSERT_TRUE(runEventsUntil([&] { return model.loadState() == LoadState::ready; }));
    // Once ready, the picker shows the selected camera's name and takes input.
    EXPECT_EQ(row.picker().currentText(), QString::fromStdString(model.selectedCamera()->name));
    EXPECT_TRUE(row.picker().isEnabled());
}

// A settings file over 1 MiB cannot be read: the header gives the reason in full, wrapped to the
// inspector, where a tooltip ran past the window's edge and showed only under the pointer.
TEST_F(SettingsLoadingFaults, TheReasonSettingsCannotLoadShowsInFullWithinTheInspector) {
    {
        // 1100 × 1024 'x' characters inside a JSON string make the file larger than 1 MiB, so
        // loading ends in the error state with a message.
        std::filesystem::create_directories(settingsFolder());
        std::ofstream file(settingsFolder() / SettingsStore::fileName);
        file << "{\"padding\": \"" << std::string(1100 * 1024, 'x') << "\"}";
    }
    storeSignedInSession();
    GlimsoraAppModel& model = modelWithPreview(PreviewEngineDependencies::standard());
    model.setPreviewEnabled(false);
    model.start();
    ASSERT_TRUE(runEventsUntil([&] { return model.loadState() == LoadState::error; })) << model.message();
    ASSERT_FALSE(model.message().empty());

    InspectorPanel inspector(model, WorkspaceParts{});
    inspector.resize(372, 900);
    inspector.show();
    // Waits for exposure and processes events, so layout has given the help label its final
    // geometry before it is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&inspector));
    QApplication::processEvents();
    const QLabel& help = *inspector.header()->helpLabel();
    ASSERT_TRUE(help.isVisible()) << "the reason is not shown";
    EXPECT_EQ(help.text().toStdString(), model.message());
    // The label's rectangle, mapped into the inspector's coordinates, must lie inside the
    // inspector. Its height must also reach what its width needs.
    const QRect place(help.mapTo(&inspector, QPoint()), help.size());
    EXPECT_TRUE(inspector.rect().contains(place)) << "the reason runs out of the inspector";
    EXPECT_GE(help.height(), help.heightForWidth(help.width())) << "the reason's last lines are cut off";
}

} // namespace
