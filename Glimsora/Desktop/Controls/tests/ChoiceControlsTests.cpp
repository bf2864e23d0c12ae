/*
 * Tests the choice widgets through their public accessors. SegmentedControl and TonePicker report
 * every press to a handler and change only on setSelection, animating just when that call answers
 * a press. SegmentedPresetPicker's detail follows its selection. Each test shows a widget at a
 * fixed width with showAt, then clicks, hovers or presses keys on single buttons and reads back
 * geometry, fonts, colours and raised amounts. The fade test moves animations forward by exact
 * amounts with SteppedAnimations::step.
 */
#include "Glimsora/Desktop/Controls/SegmentButton.hpp"
#include "Glimsora/Desktop/Controls/SegmentedPresetPicker.hpp"
#include "Glimsora/Desktop/Controls/TonePicker.hpp"
#include "Glimsora/Desktop/TestSupport/SteppedAnimations.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <QGridLayout>
#include <QTest>

using namespace glimsora;

namespace {

std::vector<SegmentedControl::Segment> levels() {
    return {{"off", "Off"}, {"light", "Light"}, {"medium", "Medium"}, {"strong", "Strong"}};
}

void showAt(QWidget& widget, int width) {
    // Only the width is chosen; the height is the widget's own size hint. processEvents lets the
    // layout place the buttons before any geometry is read.
    widget.resize(width, widget.sizeHint().height());
    widget.show();
    QApplication::processEvents();
}

} // namespace

TEST(SegmentedControlTests, EveryPressIsReportedAndTheCallerDecidesTheSelection) {
    QStringList pressed;
    SegmentedControl control(levels(), "light", [&pressed](const QString& id) { pressed << id; });
    showAt(control, 320);

    QTest::mouseClick(control.button(1), Qt::LeftButton);
    QTest::mouseClick(control.button(3), Qt::LeftButton);
    // The handler records nothing but ids; the selection stays "light" because it never calls
    // setSelection.
    EXPECT_EQ(pressed, (QStringList{"light", "strong"})) << "the selected segment is reported again";
    EXPECT_EQ(control.selection(), "light") << "the control owns no selection";
    EXPECT_TRUE(control.button(1)->isSelected());
    EXPECT_EQ(control.button(1)->font().weight(), QFont::DemiBold);
    EXPECT_EQ(control.button(3)->font().weight(), QFont::Medium);
}

TEST(SegmentedControlTests, TheThumbSlidesOnlyWhenTheChangeAnswersAPress) {
    SegmentedControl* control = nullptr;
    // The handler needs the control it belongs to, so it captures a pointer that is filled in on
    // the next line, before any click can call it.
    SegmentedControl answering(levels(), "off", [&control](const QString& id) { control->setSelection(id); });
    control = &answering;
    showAt(answering, 320);
    const QRectF start = answering.thumbRect();
    QTest::mouseClick(answering.button(2), Qt::LeftButton);
    EXPECT_TRUE(answering.isThumbSliding());
    EXPECT_NE(answering.thumbRect(), QRectF(answering.button(2)->geometry())) << "still on its way";
    // Waits up to 5 s of real time for the slide to finish; a failure here leaves the later
    // geometry checks meaningless.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answering.isThumbSliding(); }, 5000));
    EXPECT_EQ(answering.thumbRect(), QRectF(answering.button(2)->geometry()));
    EXPECT_NE(answering.thumbRect(), start);

    // A change from elsewhere (the tray, a cloud pull) moves it at once.
    QApplication::processEvents();
    // This call comes from outside any handler, so the thumb must jump straight to button 3
    // without sliding.
    answering.setSelection("strong");
    EXPECT_FALSE(answering.isThumbSliding());
    EXPECT_EQ(answering.thumbRect(), QRectF(answering.button(3)->geometry()));
}

TEST(SegmentedControlTests, NoMatchingSelectionDrawsNoThumbAndEveryLabelIsMute) {
    SegmentedControl control(levels(), "missing", [](const QString&) {});
    showAt(control, 320);
    // An unmatched id ("missing") leaves an empty thumb rectangle rather than one over some
    // button.
    EXPECT_TRUE(control.thumbRect().isEmpty());
    for (int index = 0; index < 4; ++index) {
        // A Leave event is sent first so no stray hover colour from the pointer's position affects
        // the label check.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(control.button(index), &leave);
        EXPECT_EQ(control.button(index)->labelColor(), BrandTheme::mute());
    }
}

TEST(SegmentedControlTests, SegmentsShareTheRowEquallyWhateverTheirLabels) {
    SegmentedControl control({{"a", "A"}, {"b", "A label far too long for its share of the row"}, {"c", "C"}}, "a",
                             [](const QString&) {});
    showAt(control, 300);
    // The row is 6 px taller than a button. The equal widths within 1 px below show that label
    // length does not affect each button's share of the width.
    EXPECT_EQ(control.height(), control.button(0)->height() + 6);
    EXPECT_LE(std::abs(control.button(0)->width() - control.button(1)->width()), 1);
    EXPECT_LE(std::abs(control.button(1)->width() - control.button(2)->width()), 1);
}

TEST(SegmentedControlTests, HoveringAnUnselectedSegmentDarkensOnlyItsLabel) {
    SegmentedControl control(levels(), "off", [](const QString&) {});
    showAt(control, 320);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(control.button(2), &enter);
    EXPECT_EQ(control.button(2)->labelColor(), BrandTheme::ink());
    EXPECT_EQ(control.button(2)->font().weight(), QFont::Medium);
    EXPECT_EQ(control.thumbRect(), QRectF(control.button(0)->geometry()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(control.button(2), &leave);
    EXPECT_EQ(control.button(2)->labelColor(), BrandTheme::mute());
}

TEST(SegmentedControlTests, TheSelectedSegmentIsReportedAsCheckedAndAClickNeverTogglesIt) {
    SegmentedControl control(levels(), "off", [](const QString&) {});
    showAt(control, 320);
    QTest::mouseClick(control.button(0), Qt::LeftButton);
    QTest::mouseClick(control.button(1), Qt::LeftButton);
    // Clicking the already selected button 0 must not uncheck it, and clicking button 1 must not
    // check it, since the handler never selects.
    EXPECT_TRUE(control.button(0)->isChecked());
    EXPECT_FALSE(control.button(1)->isChecked());
}

TEST(SegmentedPresetPickerTests, TheDetailFollowsTheSelectionAndDisappearsWithoutOne) {
    SegmentedPresetPicker picker({{"none", "Off", "No extra sharpening."}, {"subtle", "Light", "A gentle lift."}}, "subtle",
                                 [](const QString&) {});
    showAt(picker, 320);
    EXPECT_EQ(picker.detailLabel()->text(), "A gentle lift.");
    picker.setSelection("none");
    EXPECT_EQ(picker.detailLabel()->text(), "No extra sharpening.");
    // An id with no segment hides the detail.
    picker.setSelection("custom");
    EXPECT_TRUE(picker.detailLabel()->isHidden());

    // A segment added while selected (the custom look) shows its detail at once.
    picker.setSegments({{"none", "Off", "No extra sharpening."}, {"custom", "Custom", "Your own."}});
    EXPECT_FALSE(picker.detailLabel()->isHidden());
    EXPECT_EQ(picker.detailLabel()->text(), "Your own.");
}

TEST(SegmentedPresetPickerTests, AnEmptyPickerIsATrackWithoutDetail) {
    SegmentedPresetPicker picker({}, "none", [](const QString&) {});
    showAt(picker, 320);
    // Even with no segments, the control keeps a height above 6 px.
    EXPECT_GT(picker.control()->height(), 6);
    EXPECT_TRUE(picker.detailLabel()->isHidden());
}

TEST(TonePickerTests, ChipsFillThreeColumnsRowByRow) {
    std::vector<TonePreset> presets = glimsoraTonePresets();
    // A seventh preset (index 6) lands in a third row: 6 / 3 = 2, 6 % 3 = 0.
    presets.push_back({ToneId::natural, "Extra", "A seventh preset."});
    TonePicker picker(presets, ToneId::warm, [](ToneId) {}, {{10, 4}, {10, 4}, {10, 4}});
    showAt(picker, 320);
    auto* grid = static_cast<QGridLayout*>(picker.grid()->layout());
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(picker.chip(6)), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 0);
    // Chips in the same row share y, and stretched columns give equal widths.
    EXPECT_EQ(picker.chip(0)->width(), picker.chip(2)->width());
    EXPECT_EQ(picker.chip(3)->y(), picker.chip(5)->y());
}

TEST(TonePickerTests, PressesAreReportedAndTheSelectionShowsItsDetail) {
    std::vector<ToneId> pressed;
    TonePicker picker(glimsoraTonePresets(), ToneId::warm, [&pressed](ToneId id) { pressed.push_back(id); },
                      {{10, 4}, {10, 4}, {10, 4}});
    showAt(picker, 320);
    // The warm selection is the second preset, so its detail is preset 1's.
    EXPECT_EQ(picker.detailLabel()->text().toStdString(), glimsoraTonePresets()[1].detail);
    EXPECT_TRUE(picker.chip(1)->isSelected());

    QTest::mouseClick(picker.chip(1), Qt::LeftButton);
    QTest::mouseClick(picker.chip(4), Qt::LeftButton);
    // Pressing the selected chip is reported too, and the picker changes nothing until told.
    EXPECT_EQ(pressed, (std::vector<ToneId>{ToneId::warm, ToneId::window}));
    EXPECT_TRUE(picker.chip(1)->isSelected()) << "the picker waits for the caller";

    picker.setSelection(ToneId::window);
    EXPECT_FALSE(picker.chip(1)->isSelected());
    EXPECT_TRUE(picker.chip(4)->isSelected());
    EXPECT_EQ(picker.detailLabel()->text(), "A lighter, subtly cooler grade for a fresh, open look.");
}

TEST(TonePickerTests, AnAnswerToAPressFadesTheRaisedLookFromChipToChip) {
    glimsora::testing::SteppedAnimations animations;
    TonePicker* picker = nullptr;
    // As in the thumb test, the handler answers through a pointer set right after construction, so
    // its setSelection runs inside the press and fades.
    TonePicker answering(glimsoraTonePresets(), ToneId::warm, [&picker](ToneId id) { picker->setSelection(id); },
                         {{10, 4}, {10, 4}, {10, 4}});
    picker = &answering;
    showAt(answering, 320);
    ToneChip* warm = answering.chip(1);
    ToneChip* window = answering.chip(4);

    QTest::mouseClick(window, Qt::LeftButton);
    EXPECT_TRUE(window->isSelected()) << "the label turns at once";
    EXPECT_EQ(window->font().weight(), QFont::DemiBold);
    EXPECT_EQ(answering.detailLabel()->text(), "A lighter, subtly cooler grade for a fresh, open look.");
    // Half the selection duration leaves both chips strictly between 0 and 1: one coming in, one
    // going out.
    animations.step(selectionAnimationMilliseconds / 2);
    const qreal comingIn = window->raisedAmount();
    const qreal goingOut = warm->raisedAmount();
    EXPECT_GT(comingIn, 0.0);
    EXPECT_LT(comingIn, 1.0);
    EXPECT_GT(goingOut, 0.0);
    EXPECT_LT(goingOut, 1.0);

    // Pressed back half-way: each chip turns round from where it is.
    QTest::mouseClick(warm, Qt::LeftButton);
    // Reversing mid-fade keeps each chip's current amount, with no jump to 0 or 1.
    EXPECT_DOUBLE_EQ(warm->raisedAmount(), goingOut);
    EXPECT_DOUBLE_EQ(window->raisedAmount(), comingIn);
    // Twice the duration is enough for both reversed fades to reach their ends.
    animations.step(selectionAnimationMilliseconds * 2);
    EXPECT_FALSE(warm->isFading());
    EXPECT_FALSE(window->isFading());
    EXPECT_EQ(warm->raisedAmount(), 1.0);
    EXPECT_EQ(window->raisedAmount(), 0.0);

    // A change from elsewhere (the tray, a cloud pull) shows at once.
    animations.step(0);
    answering.setSelection(ToneId::studio);
    EXPECT_FALSE(warm->isFading());
    EXPECT_EQ(warm->raisedAmount(), 0.0);
    EXPECT_EQ(answering.chip(3)->raisedAmount(), 1.0);
}

TEST(TonePickerTests, ASelectionWithoutAPresetShowsNoSelectedChipAndNoDetail) {
    // A single-preset picker whose selection matches nothing: no chip is selected and the detail
    // is hidden.
    TonePicker picker({glimsoraTonePresets()[0]}, ToneId::studio, [](ToneId) {}, {{10, 4}});
    showAt(picker, 320);
    EXPECT_FALSE(picker.chip(0)->isSelected());
    EXPECT_TRUE(picker.detailLabel()->isHidden());

    TonePicker empty({}, ToneId::studio, [](ToneId) {}, {{10, 4}, {10, 4}, {10, 4}});
    showAt(empty, 320);
    // The empty grid still keeps a height above 6 px.
    EXPECT_GT(empty.grid()->height(), 6) << "the empty track keeps its height";
    EXPECT_TRUE(empty.detailLabel()->isHidden());
}

// A segment takes every key that presses a control, as the app's other controls do.
TEST(SegmentKeyFaults, SpaceReturnAndEnterEachPickTheFocusedSegment) {
    QStringList pressed;
    SegmentedControl control(levels(), "off", [&pressed](const QString& id) { pressed << id; });
    showAt(control, 320);
    const struct {
        Qt::Key key;
        int segment;
    } cases[] = {{Qt::Key_Space, 1}, {Qt::Key_Return, 2}, {Qt::Key_Enter, 3}};
    for (const auto& [key, segment] : cases) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        pressed.clear();
        control.button(segment)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control.button(segment), key);
        EXPECT_EQ(pressed, QStringList{levels()[std::size_t(segment)].id});
    }
}
