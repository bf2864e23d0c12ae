/*
 * Drives a CallTestCard and checks it by the object names of its parts: "title", "detail",
 * "badge", "stopButton" and one "chip:" button per app. The first tests set its state by hand with
 * setState and watch its two signals. The model tests bind the card to a fixture's app model,
 * whose coach and app launch are swapped for recorders, and change the camera's activity through
 * writeActivity. The drawing test renders the card in a column and compares the rectangle its
 * pixels cover.
 */
#include "Glimsora/AppModel/tests/AppModelTestSupport.hpp"
#include "Glimsora/Desktop/CallTest/CallTestCard.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/TestSupport/DrawnPixels.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace glimsora {
namespace {

// findChild searches the whole tree below the card and returns null when no child has that name,
// which lets a test assert that a part is absent.
template <typename T = QWidget>
T* find(const QWidget& card, const QString& name) {
    return card.findChild<T*>(name);
}

// A missing label gives an empty string, so a wrong state fails the comparison instead of crashing
// the test.
QString text(const QWidget& card, const char* name) {
    const auto* label = find<QLabel>(card, name);
    return label ? label->text() : QString();
}

// The chips of the picker, left to right, as "label|tooltip".
QStringList chips(const QWidget& card) {
    // findChildren does not return the chips in layout order, so they are sorted by x, their
    // position within their parent.
    QList<QAbstractButton*> found = card.findChildren<QAbstractButton*>(QRegularExpression("^chip:"));
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    QStringList shown;
    for (const QAbstractButton* chip : found) shown << chip->text() + "|" + chip->toolTip();
    return shown;
}

// Table-driven: each case sets a test and a camera state and lists the texts and badge the card
// must show.
TEST(CallTestCard, ShowsThePickerOrTheRunningStateForTheTestAndTheCamera) {
    struct Case {
        std::optional<CallTestApp> test;
        bool live;
        const char* title;
        const char* detail;
        // The picker cases have no badge and no Stop, only the chips.
        const char* badge; // none: the picker
        QColor badgeColor;
    };
    const Case cases[] = {
        {std::nullopt, false, "See how you\u2019ll look in a call",
         "Run a private test in your meeting app \u2014 no meeting, no one else can see.", nullptr, {}},
        // The camera in use by some other app changes nothing while no test runs.
        {std::nullopt, true, "See how you\u2019ll look in a call",
         "Run a private test in your meeting app \u2014 no meeting, no one else can see.", nullptr, {}},
        {CallTestApp::teams, false, "Testing in Microsoft Teams", "Follow the floating guide to finish.",
         "dot.radiowaves.left.and.right", BrandTheme::accent()},
        {CallTestApp::meet, false, "Testing in Google Meet", "Follow the floating guide to finish.",
         "dot.radiowaves.left.and.right", BrandTheme::accent()},
        {CallTestApp::zoom, true, "Glimsora is live", "You\u2019re all set.", "checkmark", BrandTheme::live()},
    };
    // A fresh card for each case, so no state carries over from the case before it.
    for (const Case& expected : cases) {
        CallTestCard card;
        card.resize(700, 80);
        card.setState(expected.test, expected.live);
        card.show();
        SCOPED_TRACE(expected.title);
        EXPECT_EQ(text(card, "title"), expected.title);
        EXPECT_EQ(text(card, "detail"), expected.detail);
        const auto* badge = find<widgets::Disc>(card, "badge");
        const auto* stop = find<QPushButton>(card, "stopButton");
        if (!expected.badge) {
            EXPECT_EQ(badge, nullptr);
            EXPECT_EQ(stop, nullptr);
            // The picker always offers the same three chips in this order, whether or not the
            // camera is live.
            EXPECT_EQ(chips(card), (QStringList{"Zoom|Test Glimsora in Zoom", "Teams|Test Glimsora in Microsoft Teams",
                                                "Meet|Test Glimsora in Google Meet"}));
            continue;
        }
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->symbolName(), expected.badge);
        // The badge's fill is the case's colour at 14% opacity.
        EXPECT_EQ(badge->fill(), withOpacity(expected.badgeColor, 0.14));
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop->text(), "Stop");
        EXPECT_TRUE(chips(card).isEmpty());
    }
}

// The card only reports clicks; it does not switch state by itself.
TEST(CallTestCard, ReportsTheChipClickedAndStop) {
    CallTestCard card;
    card.resize(700, 80);
    card.show();
    QSignalSpy starts(&card, &CallTestCard::startRequested);
    QSignalSpy stops(&card, &CallTestCard::stopRequested);
    QTest::mouseClick(find<QAbstractButton>(card, "chip:teams"), Qt::LeftButton);
    ASSERT_EQ(starts.count(), 1);
    // The first emission's only argument is the app whose chip was clicked.
    EXPECT_EQ(starts.at(0).at(0).value<CallTestApp>(), CallTestApp::teams);

    // Stop exists only in the running state, so the test sets that state before clicking it.
    card.setState(CallTestApp::teams, false);
    QTest::mouseClick(find<QPushButton>(card, "stopButton"), Qt::LeftButton);
    EXPECT_EQ(stops.count(), 1);
}

// Checks that the card's height follows the wrapped detail text when the column narrows.
TEST(CallTestCard, TheInvitationWrapsInANarrowColumnAndTheCardGrows) {
    // The card in a column of the preview panel's kind: as wide as the column, as tall as it needs.
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* card = new CallTestCard;
    layout->addWidget(card);
    layout->addStretch(1);
    column.resize(900, 400);
    column.show();
    // Fixes the column's width and runs a few event turns so that the deferred layout requests
    // settle, then reads the card's height.
    const auto laidOutAt = [&](int width) {
        column.setFixedWidth(width);
        for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
        return card->height();
    };
    const auto* detail = find<QLabel>(*card, "detail");
    const int wide = laidOutAt(900);
    // Whole lines the detail spans: its height divided by the font's line spacing.
    const int lines = detail->height() / detail->fontMetrics().lineSpacing();
    EXPECT_EQ(lines, 1);
    EXPECT_GT(laidOutAt(580), wide) << "the narrowest preview column";
    EXPECT_GE(detail->height(), 2 * detail->fontMetrics().lineSpacing());
    // The label is at least as tall as its text needs at its width, and its bottom edge lies
    // inside the card.
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width())) << "no line is cut off";
    EXPECT_LE(detail->mapTo(card, QPoint(0, detail->height())).y(), card->height());
}

// Records what the model asks of the call coach.
class RecordingCoach final : public CallCoachPanelController {
public:
    // In call order, so the tests can check that present and dismiss alternate.
    std::vector<std::string> calls;

    void present(GlimsoraAppModel&) override { calls.push_back("present"); }
    void dismiss() override { calls.push_back("dismiss"); }
};

class CallTestCardOverModel : public testing::AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        // Routes the model's coach to the recorder, and records each app launch instead of opening
        // it; the launch returns true.
        adjustEnvironment_ = [this](GlimsoraAppModelEnvironment& environment) {
            environment.coachController = coach_;
            environment.launchCallTestApp = [this](CallTestApp app) {
                launched_.push_back(app);
                return true;
            };
        };
    }

    std::shared_ptr<RecordingCoach> coach_ = std::make_shared<RecordingCoach>();
    std::vector<CallTestApp> launched_;
};

// Walks one test from chip to end and a second from chip to Stop, with the camera switched on and
// off in between.
TEST_F(CallTestCardOverModel, AChipStartsTheTestAndTheCardFollowsTheCameraUntilTheTestEnds) {
    CallTestCard card;
    bindToModel(card, model());
    card.resize(700, 80);
    card.show();
    // The camera is idle before the model starts, so the first test begins in the waiting state.
    writeActivity(false);
    model().start();

    QTest::mouseClick(find<QAbstractButton>(card, "chip:teams"), Qt::LeftButton);
    EXPECT_EQ(model().callTest(), CallTestApp::teams);
    EXPECT_EQ(launched_, std::vector<CallTestApp>{CallTestApp::teams});
    // Starting a test launches the app once and presents the coach once.
    EXPECT_EQ(coach_->calls, std::vector<std::string>{"present"});
    EXPECT_EQ(text(card, "title"), "Testing in Microsoft Teams");

    writeActivity(true);
    // Camera activity reaches the card through events, so the test runs the event loop until the
    // title changes.
    ASSERT_TRUE(testing::runEventsUntil([&] { return text(card, "title") == "Glimsora is live"; }));
    writeActivity(false);
    ASSERT_TRUE(testing::runEventsUntil([&] { return text(card, "title") == "Testing in Microsoft Teams"; }))
        << "the camera no longer in use takes the card back to waiting";

    // The coach's own close ends the test without Stop.
    model().endCallTest();
    // Once the model ends the test, the card is back to the picker.
    EXPECT_EQ(text(card, "title"), "See how you\u2019ll look in a call");

    QTest::mouseClick(find<QAbstractButton>(card, "chip:zoom"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>(card, "stopButton"), Qt::LeftButton);
    EXPECT_EQ(model().callTest(), std::nullopt);
    // Each of the two tests presented the coach once and dismissed it once.
    EXPECT_EQ(coach_->calls, (std::vector<std::string>{"present", "dismiss", "present", "dismiss"}));
    EXPECT_FALSE(chips(card).isEmpty());
}

// Camera activity written before start; the card must show live on the click, not on a later
// change.
TEST_F(CallTestCardOverModel, ATestStartedWhileTheCameraIsInUseIsLiveAtOnce) {
    writeActivity(true);
    model().start();
    // Waits until the model has seen the activity, so the card's state depends only on the click.
    ASSERT_TRUE(testing::runEventsUntil([&] { return model().activity().active; }));
    CallTestCard card;
    bindToModel(card, model());
    card.show();
    QTest::mouseClick(find<QAbstractButton>(card, "chip:meet"), Qt::LeftButton);
    EXPECT_EQ(text(card, "title"), "Glimsora is live");
    EXPECT_EQ(find<widgets::Disc>(card, "badge")->symbolName(), "checkmark");
}

} // namespace
} // namespace glimsora


namespace glimsora {
namespace {

// The card as drawn at the top of a column `width` wide, after the column was first laid out
// `firstWidth` wide (a window that opens small and then takes its size).
QRect drawnCard(int firstWidth, int width) {
    // The column is first laid out at firstWidth and settled, then resized to width and settled
    // again, so that any height left over from the first layout shows in the drawing.
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->addWidget(new CallTestCard);
    layout->addStretch(1);
    column.resize(firstWidth, 400);
    column.show();
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    column.resize(width, 400);
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    // A known backdrop, so that only the card's own pixels count as ink.
    const QColor backdrop(239, 237, 230);
    return testing::inkBounds(testing::drawnImage(column, backdrop), column.rect(), testing::differsFrom(backdrop, 8));
}

// A card first laid out at 300 or 580 and then widened to 748 must cover exactly the same pixels
// as one laid out at 748 from the start.
TEST(CallTestCardDrawingTests, TheCardIsAsTallTheFirstTimeAsEveryTimeAfter) {
    const QRect direct = drawnCard(748, 748);
    ASSERT_FALSE(direct.isEmpty());
    for (const int firstWidth : {300, 580}) {
        EXPECT_EQ(drawnCard(firstWidth, 748), direct) << "first laid out " << firstWidth << " wide";
    }
}

} // namespace
} // namespace glimsora
