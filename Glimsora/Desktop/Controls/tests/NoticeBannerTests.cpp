#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <QLabel>
#include <QTest>

using namespace glimsora;

TEST(NoticeBannerTests, TheActionWordAndTheClickableStripAreIndependent) {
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
        if (test.hasAction) action = [&calls] { ++calls; };
        NoticeBanner banner(QStringLiteral("exclamationmark.triangle"), BrandTheme::orange(), QStringLiteral("Title"),
                            QStringLiteral("Detail"), test.actionTitle, action);
        banner.resize(340, banner.heightForWidth(340));
        banner.show();
        QApplication::processEvents();

        EXPECT_EQ(banner.actionLabel() != nullptr, test.actionTitle.has_value()) << test.name;
        // A click on the title and one in the empty gap before the trailing end.
        QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.titleLabel()->geometry().center());
        QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(banner.width() - 90, banner.height() / 2));
        EXPECT_EQ(calls, test.hasAction ? 2 : 0) << test.name;
    }
}

TEST(NoticeBannerTests, TheTintColoursSymbolAndWordButNotTheTexts) {
    NoticeBanner banner(QStringLiteral("arrow.clockwise"), BrandTheme::live(), QStringLiteral("Restart needed"),
                        QStringLiteral("Detail"), QStringLiteral("Restart"), [] {});
    EXPECT_EQ(banner.iconView()->color(), BrandTheme::live());
    EXPECT_EQ(banner.actionLabel()->palette().color(QPalette::WindowText), BrandTheme::live());
    EXPECT_EQ(banner.titleLabel()->palette().color(QPalette::WindowText), BrandTheme::ink());
    EXPECT_EQ(banner.detailLabel()->palette().color(QPalette::WindowText), BrandTheme::mute());
}

TEST(NoticeBannerTests, ALongDetailWrapsAndTheStripGrows) {
    const QString sentence = QStringLiteral("Glimsora needs your approval before video-call apps can use its camera. ");
    NoticeBanner shortBanner(QStringLiteral("lock.shield"), BrandTheme::orange(), QStringLiteral("Title"), sentence,
                             std::nullopt, {});
    NoticeBanner longBanner(QStringLiteral("lock.shield"), BrandTheme::orange(), QStringLiteral("Title"),
                            sentence.repeated(4), std::nullopt, {});
    EXPECT_GT(longBanner.heightForWidth(320), shortBanner.heightForWidth(320) + 20);
    EXPECT_GT(shortBanner.heightForWidth(200), shortBanner.heightForWidth(600)) << "a narrow strip wraps earlier";
}
