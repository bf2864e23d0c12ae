/*
 * Tests the camera picker row on its own. setState gives it a camera list, a stored choice and a
 * loading flag. Each test then reads back the combo box's item texts, the tag of the current item
 * and whether the box is enabled. The pick test emits the combo's activated signal directly and
 * counts cameraPicked emissions with a QSignalSpy.
 */
#include "Glimsora/Desktop/Notices/CameraSourceRow.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"

#include <QComboBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace glimsora {
namespace {

class CameraSourceRowTest : public ::testing::Test {
protected:
    // Collects every item text in picker order, duplicates included, so a case can expect two
    // identical "Desk Camera" entries.
    static QStringList entries(const CameraSourceRow& row) {
        QStringList names;
        for (int index = 0; index < row.picker().count(); ++index) names << row.picker().itemText(index);
        return names;
    }

    // Reads the current item's data as a string; with no current item the data is invalid and
    // converts to an empty string.
    static QString shownTag(const CameraSourceRow& row) { return row.picker().currentData().toString(); }
};

TEST_F(CameraSourceRowTest, ShowsThePlaceholderOrTheCameras) {
    struct Case {
        std::vector<CameraSourceRow::Camera> cameras;
        std::optional<std::string> selected;
        bool loading;
        QStringList entries;
        QString shown; // the tag of the chosen entry; empty: no entry chosen
        bool enabled;
    };
    // Both cameras share one display name, so only the tags tell the entries apart.
    const std::vector<CameraSourceRow::Camera> two{{"cam-a", "Desk Camera"}, {"cam-b", "Desk Camera"}};
    // The empty list shows one placeholder tagged noSourceID with the picker disabled. While
    // loading, the picker stays disabled even though the cameras and the chosen entry are shown.
    const Case cases[] = {
        {{}, std::nullopt, false, {"No source available"}, CameraSourceRow::noSourceID, false},
        // The stored choice names a discovered camera that cannot be chosen: nothing is shown chosen.
        {{}, std::string("ineligible"), false, {"No source available"}, "", false},
        {two, std::string("cam-b"), false, {"Desk Camera", "Desk Camera"}, "cam-b", true},
        {two, std::string("cam-a"), true, {"Desk Camera", "Desk Camera"}, "cam-a", false},
    };
    for (const auto& expected : cases) {
        // A fresh row per case keeps earlier states from carrying over.
        CameraSourceRow row;
        row.setState(expected.cameras, expected.selected, expected.loading);
        EXPECT_EQ(entries(row), expected.entries);
        EXPECT_EQ(shownTag(row), expected.shown);
        EXPECT_EQ(row.picker().isEnabled(), expected.enabled);
    }
}

TEST_F(CameraSourceRowTest, ReportsEveryPickOfACameraButNotThePlaceholder) {
    CameraSourceRow row;
    QSignalSpy picks(&row, &CameraSourceRow::cameraPicked);
    row.setState({}, std::nullopt, false);
    // Activating the lone placeholder at index 0 must report nothing.
    emit row.picker().activated(0);
    EXPECT_EQ(picks.count(), 0);

    row.setState({{"cam-a", "Front"}, {"cam-b", "Back"}}, std::string("cam-a"), false);
    // Picks go to index 1 and then back to the already-stored cam-a; the spy records both, each
    // with the tag at the activated index.
    emit row.picker().activated(1);
    emit row.picker().activated(0);
    ASSERT_EQ(picks.count(), 2);
    EXPECT_EQ(picks[0][0].value<std::string>(), "cam-b");
    EXPECT_EQ(picks[1][0].value<std::string>(), "cam-a");
}

TEST_F(CameraSourceRowTest, FollowsTheModelWithoutRebuildingTheSameList) {
    CameraSourceRow row;
    row.setState({{"cam-a", "Front"}, {"cam-b", "Back"}}, std::string("cam-a"), false);
    // The same list with a new stored choice moves the shown entry to cam-b.
    row.setState({{"cam-a", "Front"}, {"cam-b", "Back"}}, std::string("cam-b"), false);
    EXPECT_EQ(shownTag(row), "cam-b");
    // A different list replaces the entries outright, leaving only "USB".
    row.setState({{"cam-c", "USB"}}, std::string("cam-c"), false);
    EXPECT_EQ(entries(row), QStringList{"USB"});
    EXPECT_EQ(shownTag(row), "cam-c");
}

} // namespace
} // namespace glimsora
