// While the user's settings load, the inspector says so and its controls wait, rather than show
// the defaults as the user's settings under "Ready" and drop the clicks.
#include "Glimsora/Desktop/Controls/SegmentButton.hpp"
#include "Glimsora/Desktop/Controls/SegmentedPresetPicker.hpp"
#include "Glimsora/Desktop/Controls/TonePicker.hpp"
#include "Glimsora/Desktop/Main/ControlRailHeader.hpp"
#include "Glimsora/Desktop/Main/ControlRailPanel.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"

#include <QGraphicsEffect>
#include <QLabel>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

class SettingsLoadingFaults : public DesktopModelFixture {
protected:
    // Each look, sharpening, tone and framing group: whether it takes clicks, and whether it is
    // dimmed.
    static std::vector<std::pair<bool, bool>> groups(const InspectorPanel& inspector) {
        std::vector<std::pair<bool, bool>> states;
        for (const QWidget* section : inspector.settingsSections()) {
            const QGraphicsEffect* effect = section->graphicsEffect();
            states.emplace_back(section->isEnabled(), effect != nullptr && effect->isEnabled());
        }
        return states;
    }
};

TEST_F(SettingsLoadingFaults, TheInspectorWaitsForTheUsersSettings) {
    using States = std::vector<std::pair<bool, bool>>;
    SettingsStore().save(usersSettings());
    backend_.hold(documentPath);
    storeSignedInSession();
    GlimsoraAppModel& model = modelWithPreview(PreviewEngineDependencies::standard());
    model.setPreviewEnabled(false);
    model.start();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == 1; }));

    InspectorPanel inspector(model, WorkspaceParts{});
    inspector.resize(372, 900);
    inspector.show();
    EXPECT_EQ(inspector.header()->statusLabel()->text(), "Loading your settings…");
    EXPECT_EQ(groups(inspector), States(4, {false, true})) << "every group waits, dimmed";
    int changes = 0;
    QObject::connect(&model, &GlimsoraAppModel::settingsChanged, [&] { ++changes; });
    QTest::mouseClick(inspector.sharpenPicker()->control()->button(1), Qt::LeftButton);
    QTest::mouseClick(inspector.tonePicker()->chip(2), Qt::LeftButton);
    EXPECT_EQ(changes, 0) << "no click reached the model";

    backend_.release(documentPath);
    ASSERT_TRUE(runEventsUntil([&] { return model.saveState() == SaveState::saved; }));
    EXPECT_EQ(inspector.header()->statusLabel()->text(), "Ready");
    EXPECT_EQ(groups(inspector), States(4, {true, false}));
    EXPECT_TRUE(inspector.sharpenPicker()->control()->button(3)->isSelected()) << "the user's sharpening";
    QTest::mouseClick(inspector.sharpenPicker()->control()->button(1), Qt::LeftButton);
    EXPECT_EQ(model.settings().filter.quality, QualityPresetId::subtle);
}

} // namespace
