/*
 * Checks NoticeBanner from outside: which parts exist and which clicks reach the action, what
 * colours the drawn pixels take, where a long action word goes at two widths, and how the height
 * grows with the text. Each test builds a banner and sizes it to heightForWidth at a chosen width
 * so the wrapped texts fit. It then either shows the banner and sends mouse clicks, or renders it
 * to an image through the test-support pixel helpers. The drawing tests compare pixels against the
 * banner's fill as it lands on white, which fillOverWhite works out.
 */
#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/TestSupport/DrawnPixels.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <QLabel>
#include <QTest>

using namespace glimsora;
using namespace glimsora::testing;

TEST(NoticeBannerTests, TheActionWordAndTheClickableStripAreIndependent) {
    // One row per pairing of an optional action title with an optional callback, so all four
    // combinations are tried.
    struct Case {
        const char* name;
        std::optional<QString> actionTitle;
        bool hasAction;
    };
    const Case cases[] = {
        {"word and action", QStringLiteral("Try again"), true},
        {"neither", std::nullopt, false},
        {"action only", std::nullopt, true},
        {"word only", QStringLiteral("Try again"), false},
    };
    for (const Case& test : cases) {
        int calls = 0;
        std::function<void()> action;
        // The callback counts by reference into this iteration's `calls`; a case without action
        // leaves `action` empty, and the test then expects no call at all.
        if (test.hasAction) action = [&calls] { ++calls; };
        NoticeBanner banner(QStringLiteral("exclamationmark.triangle"), BrandTheme::orange(), QStringLiteral("Title"),
                            QStringLiteral("Detail"), test.actionTitle, action);
        // Sizing to heightForWidth(340) gives the banner the height its wrapped texts need at that
        // width before any click position is taken from it.
        banner.resize(340, banner.heightForWidth(340));
        banner.show();
        // Lets the show and layout events run, so the labels' geometries are final when the click
        // points are read from them.
        QApplication::processEvents();

        // The action word's label must exist exactly when a title is given, whatever the callback.
        EXPECT_EQ(banner.actionLabel() != nullptr, test.actionTitle.has_value()) << test.name;
        // A click on the title and one in the empty gap before the trailing end.
        QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.titleLabel()->geometry().center());
        // At width 340 this clicks at x 250, mid-height; the test expects that spot, like the
        // title, to run the action, so a case with an action counts 2 calls.
        QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(banner.width() - 90, banner.height() / 2));
        EXPECT_EQ(calls, test.hasAction ? 2 : 0) << test.name;
    }
}

namespace {

// The banner's fill over white: its tint at 10 %.
QColor fillOverWhite(const QColor& tint) {
    // Blends the tint at 10 % over white, channel by channel: a channel of 0 gives qRound(229.5) =
    // 230 and 255 stays 255.
    const auto blend = [](int channel) { return qRound(255 * 0.9 + channel * 0.1); };
    return QColor(blend(tint.red()), blend(tint.green()), blend(tint.blue()));
}

} // namespace

TEST(NoticeBannerDrawingTests, TheTintColoursSymbolAndWordButNotTheTexts) {
    // Three different tints are tried, so the colours must follow the tint passed in rather than
    // one fixed value.
    for (const QColor& tint : {BrandTheme::live(), BrandTheme::red(), BrandTheme::orange()}) {
        NoticeBanner banner(QStringLiteral("arrow.clockwise"), tint, QStringLiteral("Restart needed"),
                            QStringLiteral("Restart your computer to finish installing the camera."),
                            QStringLiteral("Restart"), [] {});
        banner.resize(340, banner.heightForWidth(340));
        const QImage drawn = drawnImage(banner);
        const QColor fill = fillOverWhite(tint);
        // Each part's ink is looked for only inside that part's geometry, with the fill over white
        // passed as the colour to tell it from.
        const auto inkOf = [&](const QWidget* part) { return strongestInk(drawn, part->geometry(), fill); };
        // 24 is the colour distance allowed; symbol and action word must come out in the tint, the
        // title in the ink colour and the detail in the mute colour.
        EXPECT_LE(colourDistance(inkOf(banner.iconView()), tint), 24) << tint.name().toStdString();
        EXPECT_LE(colourDistance(inkOf(banner.actionLabel()), tint), 24)
            << tint.name().toStdString() << " drawn " << inkOf(banner.actionLabel()).name().toStdString();
        EXPECT_LE(colourDistance(inkOf(banner.titleLabel()), BrandTheme::ink()), 24) << tint.name().toStdString();
        EXPECT_LE(colourDistance(inkOf(banner.detailLabel()), BrandTheme::mute()), 24)
            << tint.name().toStdString() << " drawn " << inkOf(banner.detailLabel()).name().toStdString();
    }
}

TEST(NoticeBannerDrawingTests, ALongActionWordGoesUnderTheTextsRatherThanSqueezingThem) {
    const QColor tint = BrandTheme::orange();
    NoticeBanner banner(QStringLiteral("arrow.down.app"), tint, QStringLiteral("Move Glimsora to ~/Applications"),
                        QStringLiteral("Glimsora only installs the camera when it runs from ~/Applications. Glimsora "
                                       "can move itself there and reopen."),
                        QStringLiteral("Move to ~/Applications"), [] {});
    const QColor fill = fillOverWhite(tint);
    // Orange ink right of the symbol: the action word.
    const auto isOrange = [](const QColor& pixel) { return pixel.red() - pixel.blue() > 120; };
    struct Case {
        int width;
        bool under;
    };
    // At 324 pixels the test expects the action word under the texts, at 640 beside them.
    for (const Case test : {Case{324, true}, Case{640, false}}) {
        banner.resize(test.width, banner.heightForWidth(test.width));
        const QImage drawn = drawnImage(banner);
        // Searched from just right of the symbol over the full height, so the word is found in
        // either placement.
        const QRect textsArea(banner.iconView()->geometry().right() + 1, 0, test.width, banner.height());
        const QRect word = inkBounds(drawn, textsArea, isOrange);
        // The detail's drawn extent is every pixel inside its label that differs from the fill.
        const QRect detail = inkBounds(drawn, banner.detailLabel()->geometry(), differsFrom(fill));
        ASSERT_FALSE(word.isEmpty()) << test.width;
        ASSERT_FALSE(detail.isEmpty()) << test.width;
        EXPECT_EQ(banner.actionUnderTexts(), test.under) << test.width;
        if (test.under) {
            EXPECT_GT(word.top(), detail.bottom()) << "the word sits under the explanation";
            EXPECT_LT(word.left() - detail.left(), 4) << "aligned with the texts";
            // At 324 this asks for more than 194 pixels, from 324 * 6 / 10 in integers.
            EXPECT_GT(detail.width(), test.width * 6 / 10) << "the explanation keeps most of the width";
        } else {
            EXPECT_GT(word.left(), detail.right()) << "the word sits at the trailing end";
        }
        // In both placements the word's lowest drawn row must stay at least 12 pixels above the
        // bottom edge.
        EXPECT_LE(word.bottom(), banner.height() - 12) << "nothing drawn over the padding";
    }
}

TEST(NoticeBannerTests, ALongDetailWrapsAndTheStripGrows) {
    const QString sentence = QStringLiteral("Glimsora needs your approval before video-call apps can use its camera. ");
    NoticeBanner shortBanner(QStringLiteral("lock.shield"), BrandTheme::orange(), QStringLiteral("Title"), sentence,
                             std::nullopt, {});
    NoticeBanner longBanner(QStringLiteral("lock.shield"), BrandTheme::orange(), QStringLiteral("Title"),
                            sentence.repeated(4), std::nullopt, {});
    // Four repetitions of the sentence must add more than 20 pixels at width 320, so the detail
    // wraps onto more lines and the height follows.
    EXPECT_GT(longBanner.heightForWidth(320), shortBanner.heightForWidth(320) + 20);
    EXPECT_GT(shortBanner.heightForWidth(200), shortBanner.heightForWidth(600)) << "a narrow strip wraps earlier";
}
