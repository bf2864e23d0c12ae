/*
 * Tests MenuBarContentView and TrayIcon's context menu. They check row titles and order and the
 * fixed width, checkmarks and status word following a state, and that every click becomes a signal
 * even on an already ticked row. They also check that the context menu lists the same choices,
 * ticks the same ones, and reports through the content's signals.
 */
#include "Glimsora/Desktop/Tray/TrayIcon.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace glimsora {
namespace {

class MenuBarContentViewTest : public ::testing::Test {
protected:
    // Collects the titles of the selected rows in list order; an empty result means nothing is
    // ticked.
    static std::vector<QString> checked(const std::vector<MenuPresetRow*>& rows) {
        std::vector<QString> titles;
        for (const MenuPresetRow* row : rows) {
            if (row->isSelected()) titles.push_back(row->title());
        }
        return titles;
    }

    // A state of the model once the user's settings are loaded.
    static TrayState loaded() {
        TrayState state;
        // The default TrayState is loading, and settingsTakeChanges is true only at ready, so
        // ready lets the rows tick and take picks.
        state.loadState = LoadState::ready;
        return state;
    }

    // Serves both kinds of row, since each Row* converts to the MenuRow base that gives the title.
    template <class Row>
    static std::vector<QString> titles(const std::vector<Row*>& rows) {
        std::vector<QString> result;
        for (const MenuRow* row : rows) result.push_back(row->title());
        return result;
    }
};

TEST_F(MenuBarContentViewTest, ListsThePresetsAndActionsInOrder) {
    MenuBarContentView window;
    // The rows must match the preset lists' order, since indexes are used to pick rows below.
    EXPECT_EQ(titles(window.lookRows()), (std::vector<QString>{"None", "Natural", "Polished", "Studio"}));
    EXPECT_EQ(titles(window.sharpenRows()), (std::vector<QString>{"Off", "Light", "Medium", "Strong"}));
    EXPECT_EQ(titles(window.actionRows()), (std::vector<QString>{"Open Glimsora", "Install or repair camera",
                                                                 "Check for updates", "Quit Glimsora"}));
    EXPECT_EQ(window.width(), MenuBarContentView::windowWidth);
}

TEST_F(MenuBarContentViewTest, CheckmarksFollowTheSettings) {
    MenuBarContentView window;
    TrayState state = loaded();
    state.lookPreset = LookPresetId::polished;
    // The crisp quality is expected to tick the row titled "Strong".
    state.quality = QualityPresetId::crisp;
    state.filterEnabled = true;
    window.setState(state);
    EXPECT_EQ(checked(window.lookRows()), std::vector<QString>{"Polished"});
    EXPECT_EQ(checked(window.sharpenRows()), std::vector<QString>{"Strong"});
    // "On" needs a loaded state, the filter enabled, the camera not active and no missing-camera
    // word.
    EXPECT_EQ(window.statusWord(), "On");

    // A look that no longer matches a preset checks no row; sharpening still shows while off.
    state.lookPreset = LookPresetId::custom;
    state.filterEnabled = false;
    // The subtle quality shows as "Light".
    state.quality = QualityPresetId::subtle;
    window.setState(state);
    EXPECT_TRUE(checked(window.lookRows()).empty());
    EXPECT_EQ(checked(window.sharpenRows()), std::vector<QString>{"Light"});
    EXPECT_EQ(window.statusWord(), "Off");
}

TEST_F(MenuBarContentViewTest, EveryClickReportsItsRowEvenWhenAlreadyChosen) {
    MenuBarContentView window;
    TrayState state = loaded();
    state.lookPreset = LookPresetId::natural;
    window.setState(state);
    // Shown so the rows have their laid-out size, which the offset click below relies on.
    window.show();
    QSignalSpy looks(&window, &MenuBarContentView::lookPresetChosen);
    QSignalSpy sharpens(&window, &MenuBarContentView::sharpenChosen);
    QSignalSpy quits(&window, &MenuBarContentView::quitRequested);
    QSignalSpy opens(&window, &MenuBarContentView::openRequested);
    // Clicking the ticked Natural row twice must emit twice.
    QTest::mouseClick(window.lookRows()[1], Qt::LeftButton);
    QTest::mouseClick(window.lookRows()[1], Qt::LeftButton);
    QTest::mouseClick(window.sharpenRows()[3], Qt::LeftButton);
    // A click in the empty space between the title and the checkmark counts.
    MenuPresetRow* none = window.lookRows()[0];
    // The point is 30 px in from the right edge, in the stretch between the title and the
    // checkmark.
    QTest::mouseClick(none, Qt::LeftButton, {}, QPoint(none->width() - 30, none->height() / 2));
    QTest::mouseClick(window.actionRows()[0], Qt::LeftButton);
    QTest::mouseClick(window.actionRows()[3], Qt::LeftButton);
    // Three looks (natural, natural, none), one sharpen from row 3 (crisp), one open and one quit.
    ASSERT_EQ(looks.count(), 3);
    EXPECT_EQ(looks[0][0].value<LookPresetId>(), LookPresetId::natural);
    EXPECT_EQ(looks[1][0].value<LookPresetId>(), LookPresetId::natural);
    EXPECT_EQ(looks[2][0].value<LookPresetId>(), LookPresetId::none);
    ASSERT_EQ(sharpens.count(), 1);
    EXPECT_EQ(sharpens[0][0].value<QualityPresetId>(), QualityPresetId::crisp);
    EXPECT_EQ(opens.count(), 1);
    EXPECT_EQ(quits.count(), 1);
}

TEST_F(MenuBarContentViewTest, ContextMenuOffersTheSameChoices) {
    TrayIcon icon;
    TrayState state = loaded();
    state.lookPreset = LookPresetId::studio;
    state.quality = QualityPresetId::balanced;
    icon.setState(state);
    std::vector<QString> entries;
    std::vector<QString> checkedEntries;
    for (const QAction* action : icon.contextMenu().actions()) {
        // Untitled separators are skipped, so the captions "Retouch" and "Sharpen", which have
        // text, stay in the list.
        if (action->isSeparator() && action->text().isEmpty()) continue;
        entries.push_back(action->text());
        if (action->isChecked()) checkedEntries.push_back(action->text());
    }
    EXPECT_EQ(entries, (std::vector<QString>{"Retouch", "None", "Natural", "Polished", "Studio", "Sharpen", "Off",
                                             "Light", "Medium", "Strong", "Open Glimsora", "Install or repair camera",
                                             "Check for updates", "Quit Glimsora"}));
    // Studio and balanced tick "Studio" and "Medium" in the menu, just as in the window.
    EXPECT_EQ(checkedEntries, (std::vector<QString>{"Studio", "Medium"}));

    // A custom look must clear the Studio tick.
    state.lookPreset = LookPresetId::custom;
    icon.setState(state);
    QSignalSpy looks(&icon.content(), &MenuBarContentView::lookPresetChosen);
    QSignalSpy repairs(&icon.content(), &MenuBarContentView::repairRequested);
    for (QAction* action : icon.contextMenu().actions()) {
        if (action->text() == "Studio") {
            EXPECT_FALSE(action->isChecked());
        }
        // Triggering menu entries must reach the content's signals, not only the menu's own
        // actions.
        if (action->text() == "Polished" || action->text() == "Install or repair camera") action->trigger();
    }
    ASSERT_EQ(looks.count(), 1);
    EXPECT_EQ(looks[0][0].value<LookPresetId>(), LookPresetId::polished);
    EXPECT_EQ(repairs.count(), 1);
}

} // namespace
} // namespace glimsora
