#include "Glimsora/Desktop/Controls/SegmentButton.hpp"
#include "Glimsora/Desktop/Controls/SegmentedPresetPicker.hpp"
#include "Glimsora/Desktop/Controls/TonePicker.hpp"
#include "Glimsora/Desktop/Main/ControlRailHeader.hpp"
#include "Glimsora/Desktop/Main/ControlRailPanel.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"

#include <QLabel>
#include <QToolButton>

using namespace glimsora;
using namespace glimsora::testing;

TEST(InspectorHeaderStatusTests, SaveProblemThenLoadProblemThenLiveThenReady) {
    const std::string cloud = "Settings are saved on this computer, but cloud sync needs attention.";
    struct Case {
        std::string message;
        SaveState save;
        LoadState load;
        bool active;
        InspectorHeaderStatus expected;
    };
    const QColor orange = BrandTheme::orange();
    const Case cases[] = {
        {cloud, SaveState::error, LoadState::ready, false,
         {"icloud.slash", "Saved locally", orange, orange, QString::fromStdString(cloud)}},
        {"", SaveState::error, LoadState::ready, true, {std::nullopt, "Live", BrandTheme::live(), BrandTheme::live(), std::nullopt}},
        {"", SaveState::idle, LoadState::error, true, {"exclamationmark.circle", "Needs attention", orange, orange, std::nullopt}},
        {"Using local settings.", SaveState::idle, LoadState::error, false,
         {"exclamationmark.circle", "Needs attention", orange, orange, "Using local settings."}},
        {"", SaveState::saved, LoadState::ready, false, {std::nullopt, "Ready", BrandTheme::faint(), BrandTheme::ink(), std::nullopt}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(inspectorHeaderStatus(test.message, test.save, test.load, test.active), test.expected)
            << test.message << " " << int(test.save) << " " << int(test.load) << " " << test.active;
    }
}

class ControlRailTests : public DesktopModelFixture {
protected:
    // The inspector's controls answer through the model; a disabled preview keeps the test quiet.
    GlimsoraAppModel& quietModel() {
        GlimsoraAppModel& model = signedInModel();
        model.setPreviewEnabled(false);
        return model;
    }
};

TEST_F(ControlRailTests, PressesReachTheModelAndItsAnswerMovesTheSelection) {
    GlimsoraAppModel& model = quietModel();
    InspectorPanel inspector(model, {});
    inspector.resize(372, 900);
    inspector.show();

    QTest::mouseClick(inspector.lookPicker()->control()->button(3), Qt::LeftButton);
    EXPECT_EQ(model.settings().lookPreset, LookPresetId::studio);
    EXPECT_EQ(inspector.lookPicker()->control()->selection(), "studio");
    EXPECT_EQ(inspector.lookPicker()->detailLabel()->text(), "Presentation-ready polish that still reads natural.");

    QTest::mouseClick(inspector.sharpenPicker()->control()->button(3), Qt::LeftButton);
    EXPECT_EQ(model.settings().filter.quality, QualityPresetId::crisp);
    EXPECT_TRUE(inspector.sharpenPicker()->control()->button(3)->isSelected());

    QTest::mouseClick(inspector.tonePicker()->chip(5), Qt::LeftButton);
    EXPECT_EQ(model.settings().filter.tone, ToneId::presenting);
    EXPECT_TRUE(inspector.tonePicker()->chip(5)->isSelected());

    QTest::mouseClick(inspector.portraitLensControl()->button(2), Qt::LeftButton);
    EXPECT_FLOAT_EQ(model.settings().filter.perspectiveStrength, 0.55f);
    EXPECT_EQ(inspector.portraitLensControl()->selection(), "medium");
    EXPECT_EQ(model.saveState(), SaveState::dirty);

    // A change made elsewhere (the tray window) shows at once.
    model.changeTone(ToneId::warm);
    EXPECT_TRUE(inspector.tonePicker()->chip(1)->isSelected());
    model.changePerspective(0.8f);
    EXPECT_EQ(inspector.portraitLensControl()->selection(), "strong");
}

TEST_F(ControlRailTests, PressingTheSelectedSegmentStillReachesTheModel) {
    GlimsoraAppModel& model = quietModel();
    InspectorPanel inspector(model, {});
    inspector.resize(372, 900);
    inspector.show();
    ASSERT_TRUE(runEventsUntil([&] { return model.saveState() == SaveState::saved || model.saveState() == SaveState::idle; }));
    const int selected = int(model.settings().filter.quality);
    QTest::mouseClick(inspector.sharpenPicker()->control()->button(selected), Qt::LeftButton);
    EXPECT_EQ(model.saveState(), SaveState::dirty) << "the model saw the press and scheduled a save";
}

TEST_F(ControlRailTests, TheHeaderGoesLiveWithTheCameraAndTheAccountEntryOpensTheAccount) {
    GlimsoraAppModel& model = quietModel();
    InspectorPanel inspector(model, {});
    inspector.resize(372, 900);
    inspector.show();
    InspectorHeader* header = inspector.header();
    EXPECT_EQ(header->statusLabel()->text(), "Ready");
    EXPECT_FALSE(header->consumerLabel()->isVisible());

    writeActivity(true);
    ASSERT_TRUE(runEventsUntil([&] { return header->statusLabel()->text() == "Live"; }));
    EXPECT_TRUE(header->consumerLabel()->isVisible());
    EXPECT_EQ(header->consumerLabel()->toolTip(), "In use by Zoom");
    EXPECT_EQ(header->statusRow()->toolTip(), "Live");

    QTest::mouseClick(header->accountButton(), Qt::LeftButton);
    EXPECT_TRUE(model.showingAccount());
}
