// The update window: what each result shows, and the whole way from a check to the release page.
#include "Glimsora/Desktop/Controls/Settling.hpp"
#include "Glimsora/Desktop/TestSupport/DrawnPixels.hpp"
#include "Glimsora/Desktop/Theme/BrandButton.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/Updates/UpdateWindow.hpp"
#include "Glimsora/Updates/UpdaterModel.hpp"
#include "Platform/Workspace/tests/DesktopToolStandIns.hpp"
#include "tools/LocalBackend/UpdateRoutes.hpp"

#include <QLabel>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace glimsora {
namespace {

using namespace std::chrono_literals;

// Labels are found by the object names UpdateWindow gives them, updateTitle and updateMessage.
QString text(const UpdateWindow& window, const char* name) {
    return window.findChild<QLabel*>(name)->text();
}

QString notesText(const UpdateWindow& window) {
    return window.findChild<QTextEdit*>("updateNotesText")->toPlainText();
}

// isVisibleTo asks whether the widget would show with the window, so the answer depends only on
// what the window chose to show, not on whether the window is on screen.
bool shown(const UpdateWindow& window, const char* name) {
    return window.findChild<QWidget*>(name)->isVisibleTo(&window);
}

// Builds count copies of one short line, each ending in a newline; sixty of them overrun the
// notes' card and make it scroll.
QString manyLines(int count) {
    QString notes;
    for (int line = 0; line < count; ++line) notes += QStringLiteral("A change worth a line of its own.\n");
    return notes;
}

// The first scroll area inside the card is taken as the notes' view, whose vertical bar a user
// drags.
QScrollBar* notesScrollBar(const UpdateWindow& window) {
    return window.findChild<QWidget*>("updateNotes")->findChild<QAbstractScrollArea*>()->verticalScrollBar();
}

// The notes as the user sees them: the window's picture inside the notes card, caption and all.
QImage shownNotes(UpdateWindow& window) {
    auto* card = window.findChild<QWidget*>("updateNotes");
    // Two pixels are trimmed from each side so that the card's edge is not read as ink.
    const QRect area(card->mapTo(&window, QPoint(2, 2)), card->size() - QSize(4, 4));
    return testing::drawnImage(window, BrandTheme::paper()).copy(area);
}

// The lines of text in `image` from the top, the caption first: the bounds of each band of rows
// with ink in them.
std::vector<QRect> textLines(const QImage& image) {
    // Ink is any pixel that differsFrom, given 80, sets apart from the card's colour, so the
    // card's own fill reads as blank.
    const auto isInk = testing::differsFrom(BrandTheme::card(), 80);
    std::vector<QRect> lines;
    QRect line;
    // Each row's ink bounds join the open line, and the first blank row closes it: rows 3 to 14
    // inked and row 15 blank give one rectangle over rows 3 to 14.
    for (int y = 0; y < image.height(); ++y) {
        const QRect row = testing::inkBounds(image, QRect(0, y, image.width(), 1), isInk);
        if (!row.isEmpty()) {
            line |= row;
        } else if (!line.isEmpty()) {
            lines.push_back(line);
            line = QRect();
        }
    }
    // A line that reaches the last row has no blank row after it and is closed here.
    if (!line.isEmpty()) lines.push_back(line);
    return lines;
}

// A 1.5.0 release offered to a check the user asked for, from 1.4.0, with only the notes varying.
UpdateCheckResult newerRelease(std::string notes) {
    return UpdateCheckResult{
        .outcome = UpdateCheckResult::Outcome::updateAvailable,
        .kind = UpdateCheckKind::userInitiated,
        .update = UpdateFeedEntry{"1.5.0", *foundation::URL::parse("https://glimsora.app/download"), std::move(notes)},
        .title = "Glimsora 1.5.0 is available",
        .message = "You have version 1.4.0.",
    };
}

TEST(UpdateWindowMends, EachResultShowsItsTextsAndTheButtonsThatFit) {
    const UpdateCheckResult upToDate{UpdateCheckResult::Outcome::upToDate, UpdateCheckKind::userInitiated,
                                     std::nullopt, "Glimsora is up to date", "Version 1.4.0 is the newest version."};
    const UpdateCheckResult failed{UpdateCheckResult::Outcome::failed, UpdateCheckKind::userInitiated, std::nullopt,
                                   "Couldn't check for updates", "The update server answered HTTP 503. Try again later."};
    // Notes show only for an offered release with notes; Download and Later only for an offer, OK
    // otherwise. One window serves every case, so each result must undo what the last one showed.
    const struct {
        UpdateCheckResult result;
        bool notes;
        bool offered;
    } cases[] = {
        {newerRelease("Sharper eyes.\nA calmer tray."), true, true},
        {newerRelease(""), false, true},
        {upToDate, false, false},
        {failed, false, false},
    };
    UpdateWindow window;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.result.title);
        window.setResult(test.result);
        window.present();
        EXPECT_EQ(text(window, "updateTitle").toStdString(), test.result.title);
        EXPECT_EQ(text(window, "updateMessage").toStdString(), test.result.message);
        EXPECT_EQ(shown(window, "updateNotes"), test.notes);
        if (test.notes) {
            EXPECT_EQ(notesText(window).toStdString(), test.result.update->notes);
        }
        EXPECT_EQ(shown(window, "downloadButton"), test.offered);
        EXPECT_EQ(shown(window, "laterButton"), test.offered);
        EXPECT_EQ(shown(window, "okButton"), !test.offered);

        // Closing with Later or OK must hide the window without asking for a download; the spy
        // counts from here, so each case starts at zero.
        QSignalSpy downloads(&window, &UpdateWindow::downloadRequested);
        QTest::mouseClick(window.findChild<BrandButton*>(test.offered ? "laterButton" : "okButton"), Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(downloads.count(), 0);
    }
}

TEST(UpdateWindowMends, LongNotesScrollInsideTheWindow) {
    UpdateWindow window;
    window.setResult(newerRelease(manyLines(60).toStdString()));
    window.present();
    // The notes' card is capped in height and scrolls, so the window stays under 480 pixels with
    // the buttons still in view.
    EXPECT_LT(window.height(), 480);
    EXPECT_TRUE(shown(window, "downloadButton"));
}

// A window bound to an updater of version 1.4.0 that reads the local back end's feed.
class BoundUpdateWindow : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-update-window-XXXXXX";
        // mkdtemp replaces the Xs with a unique name and creates the folder, and
        // GLIMSORA_CONTAINER points at it before the back end and the updater start.
        folder_ = mkdtemp(pattern);
        setenv("GLIMSORA_CONTAINER", folder_.c_str(), 1);
        backend_.start();
        // The first scheduled check is an hour away, beyond every wait in these tests, so only the
        // checks a test starts reach the feed.
        updater_ = std::make_unique<UpdaterModel>(
            SoftwareUpdaterConfiguration{.feedURL = *foundation::URL::parse(backend_.baseURL() + "/updates/feed.json"),
                                         .currentVersion = "1.4.0",
                                         .firstScheduledCheck = std::chrono::hours(1)},
            std::make_unique<UpdaterDelegate>(), foundation::UserDefaults(folder_ / "user-defaults.json"));
        bindToUpdater(window_, *updater_);
    }
    void TearDown() override {
        // The updater goes before the back end stops and before the folder that holds its user
        // defaults is removed.
        updater_.reset();
        backend_.stop();
        unsetenv("GLIMSORA_CONTAINER");
        std::filesystem::remove_all(folder_);
    }
    void setFeed(const nlohmann::json& feed) { backend_.routes<localbackend::UpdateRoutes>().setFeed(feed); }

    std::filesystem::path folder_;
    localbackend::LocalBackend backend_;
    std::unique_ptr<UpdaterModel> updater_;
    UpdateWindow window_;
};

class UpdateWindowMendsWithFeed : public BoundUpdateWindow {};

// A check from a menu against the local back end's feed, through to the browser.
TEST_F(UpdateWindowMendsWithFeed, ACheckShowsTheWindowAndDownloadOpensTheReleasePage) {
    DesktopToolStandIns tools;
    tools.install("xdg-open", 0);
    // Version 99.0 is newer than the updater's 1.4.0, so the check offers it.
    setFeed({{"version", "99.0"}, {"downloadPage", "https://glimsora.app/download?v=99"}, {"notes", "Everything new."}});

    updater_->controller().checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(window_, "updateTitle") == "Glimsora 99.0 is available"; }, 60000));
    EXPECT_EQ(notesText(window_), "Everything new.");
    QTest::mouseClick(window_.findChild<BrandButton*>("downloadButton"), Qt::LeftButton);
    // The release's page is the only argument, ending in a newline, and the window closes once it
    // is opened.
    EXPECT_EQ(tools.awaitArguments("xdg-open"), "https://glimsora.app/download?v=99\n");
    EXPECT_FALSE(window_.isVisible());
}

class UpdateWindowFaults : public BoundUpdateWindow {};

TEST_F(UpdateWindowFaults, ACheckTheUserAsksForShowsAtOnceThatItIsChecking) {
    // The checking text is set when the check starts, inside this call, so it is read with no
    // wait.
    updater_->controller().checkForUpdates();
    // Before the answer, which comes on a later turn of the main loop.
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(text(window_, "updateTitle"), "Checking for updates\u2026");
    EXPECT_FALSE(shown(window_, "updateNotes"));
    EXPECT_FALSE(shown(window_, "downloadButton"));
    // No feed is set, and the back end's answer leads to the up-to-date result; waiting for it
    // lets the check end before TearDown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(window_, "updateTitle") == "Glimsora is up to date"; }, 60000));
}

// Long notes are read to their end, then replaced. The new notes must start at the top of the
// card, with no empty space above, between or below the text, which would show a stale scroll
// position or a card left at the long notes' height.
TEST(UpdateNotesFaults, NewNotesShowFromTheTopOfTheirCard) {
    const QString longNotes = manyLines(60);
    const int lineSpacing = QFontMetrics(BrandTheme::font(12)).lineSpacing();
    const struct {
        const char* name;
        QString notes;
        std::size_t linesInView;
    } cases[] = {
        {"short notes after long ones", QStringLiteral("Sharper eyes in low light.\nA calmer tray icon.\nFewer frozen previews."), 3},
        {"long notes after long ones", QStringLiteral("Another release.\n") + longNotes, 9},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        UpdateWindow window;
        window.setResult(newerRelease(longNotes.toStdString()));
        window.present();
        // Read to the end of the long notes, as a user scrolls.
        QScrollBar* scrollBar = notesScrollBar(window);
        // The scroll bar gets its range only once the window is laid out, so the test waits for it
        // before scrolling to the end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return scrollBar->maximum() > 0; }, 10000));
        scrollBar->setValue(scrollBar->maximum());
        // The window rests at the long notes' size while the user reads them.
        ASSERT_TRUE(waitUntilSettled(window));

        window.setResult(newerRelease(test.notes.toStdString()));
        // One pass of the event loop lets the window repaint the new notes before its picture is
        // taken.
        QCoreApplication::processEvents();
        const QImage notes = shownNotes(window);
        const std::vector<QRect> lines = textLines(notes);
        // lines[0] is the caption; the rest must include at least the lines the case expects in
        // view.
        ASSERT_GE(lines.size(), 1 + test.linesInView) << "the notes' lines are out of sight";
        EXPECT_LT(lines[0].top(), lineSpacing) << "empty space over the caption";
        EXPECT_LT(lines[1].top() - lines[0].bottom(), lineSpacing) << "empty space between the caption and the notes";
        EXPECT_LT(notes.height() - lines.back().bottom(), lineSpacing) << "empty space under the notes";
    }
}

// Notes to read in either direction beside a line too long for the card (a link, a long word):
// that line wraps, and the others stay in view, from their side of the card.
TEST(UpdateNotesFaults, LongLinesWrapInEveryDirection) {
    // One word with no place to break, of letters without ascenders or descenders, so that its
    // wrapped lines never touch.
    const QString overlong(160, QLatin1Char('x'));
    const struct {
        const char* name;
        QStringList lines;
        Qt::LayoutDirection direction;
    } cases[] = {
        {"left to right", {"Sharper eyes in low light.", "A calmer tray icon."}, Qt::LeftToRight},
        {"right to left",
         {QString::fromUtf8("\u05e2\u05d9\u05e0\u05d9\u05d9\u05dd \u05d7\u05d3\u05d5\u05ea \u05d9\u05d5\u05ea\u05e8."),
          QString::fromUtf8("\u05e1\u05de\u05dc \u05de\u05d2\u05e9 \u05e8\u05d2\u05d5\u05e2.")},
         Qt::RightToLeft},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        UpdateWindow window;
        // The short lines come first, each as its own paragraph, and the overlong word last.
        window.setResult(newerRelease((test.lines.join('\n') + '\n' + overlong).toStdString()));
        window.present();
        QCoreApplication::processEvents();
        const QImage notes = shownNotes(window);
        const std::vector<QRect> lines = textLines(notes);
        // The caption, the short lines and the long one on two lines at least.
        const std::size_t wrapped = 1 + std::size_t(test.lines.size()) + 2;
        EXPECT_GE(lines.size(), wrapped) << "the long line is cut instead of wrapped";
        if (lines.size() < wrapped) continue;
        // Left-to-right lines must start within 16 pixels of the card's left side, right-to-left
        // ones end within 16 of its right.
        const int edge = 16;
        for (qsizetype index = 0; index < test.lines.size(); ++index) {
            const QRect line = lines[1 + std::size_t(index)];
            if (test.direction == Qt::LeftToRight) {
                EXPECT_LT(line.left(), edge) << test.lines[index].toStdString();
            } else {
                EXPECT_GT(line.right(), notes.width() - edge) << test.lines[index].toStdString();
            }
        }
        // A wrapped line fills the card's width, and every letter of the long one shows.
        EXPECT_GT(lines[1 + std::size_t(test.lines.size())].width(), notes.width() * 3 / 4);
        int shownLength = 0;
        for (std::size_t index = 1 + std::size_t(test.lines.size()); index < lines.size(); ++index) {
            shownLength += lines[index].width();
        }
        // The wrapped pieces together must be wider than nine tenths of 160 advances of x: were x
        // 7 pixels wide, more than 1008 of 1120 pixels.
        EXPECT_GT(shownLength, overlong.size() * QFontMetrics(BrandTheme::font(12)).horizontalAdvance('x') * 9 / 10)
            << "part of the long line is out of sight";
    }
}

} // namespace
} // namespace glimsora
