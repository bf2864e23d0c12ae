#include "Glimsora/Desktop/Notices/ExtensionNotice.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <gtest/gtest.h>

namespace glimsora {
namespace {

struct NoticeCase {
    ExtensionHealth health;
    bool moveFailed;
    bool shown;
    const char* title;
    const char* actionTitle; // null: no action word
    ExtensionNoticeAction action;
    bool red;
};

class ExtensionNoticeTable : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(ExtensionNoticeTable, ChoosesTheBannerForTheHealth) {
    const NoticeCase& expected = GetParam();
    const auto notice = extensionNotice(expected.health, expected.moveFailed);
    ASSERT_EQ(notice.has_value(), expected.shown);
    if (!notice) return;
    EXPECT_EQ(notice->title, expected.title);
    EXPECT_EQ(notice->action, expected.action);
    EXPECT_EQ(notice->tint, expected.red ? BrandTheme::red() : BrandTheme::orange());
    if (expected.actionTitle) {
        ASSERT_TRUE(notice->actionTitle.has_value());
        EXPECT_EQ(*notice->actionTitle, expected.actionTitle);
    } else {
        EXPECT_FALSE(notice->actionTitle.has_value());
    }
    // A notice without an action is passive; every notice with one names it.
    EXPECT_EQ(notice->actionTitle.has_value(), notice->action != ExtensionNoticeAction::none);
    EXPECT_FALSE(notice->detail.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryHealth, ExtensionNoticeTable,
    ::testing::Values(
        NoticeCase{ExtensionHealth::checking, false, false, "", nullptr, ExtensionNoticeAction::none, false},
        NoticeCase{ExtensionHealth::active, true, false, "", nullptr, ExtensionNoticeAction::none, false},
        NoticeCase{ExtensionHealth::installing, false, false, "", nullptr, ExtensionNoticeAction::none, false},
        NoticeCase{ExtensionHealth::needsApproval, false, true, "Approve the camera extension", "Approve",
                   ExtensionNoticeAction::openApproval, false},
        NoticeCase{ExtensionHealth::needsReboot, false, true, "Restart to finish setup", nullptr,
                   ExtensionNoticeAction::none, false},
        NoticeCase{ExtensionHealth::failed, false, true, "Camera install failed", "Try again",
                   ExtensionNoticeAction::install, true},
        NoticeCase{ExtensionHealth::notInstalled, false, true, "Camera not installed", "Install camera",
                   ExtensionNoticeAction::install, false},
        NoticeCase{ExtensionHealth::notInApplications, false, true, "Move Glimsora to ~/Applications",
                   "Move to ~/Applications", ExtensionNoticeAction::moveToApplications, false},
        NoticeCase{ExtensionHealth::notInApplications, true, true, "Move Glimsora to ~/Applications",
                   "Show in File Manager", ExtensionNoticeAction::showInFileManager, false}));

TEST(ExtensionNotice, AFailedMoveSwitchesToManualInstructions) {
    const auto automatic = extensionNotice(ExtensionHealth::notInApplications, false);
    const auto manual = extensionNotice(ExtensionHealth::notInApplications, true);
    ASSERT_TRUE(automatic && manual);
    EXPECT_TRUE(automatic->detail.contains("move itself there"));
    EXPECT_EQ(manual->detail, "The automatic move didn't work. Quit Glimsora, move it into ~/Applications in your "
                              "file manager, then reopen it.");
}

// Where trying again or moving by hand cannot help, the notice says what the user has to change
// and offers what helps once they have.
TEST(ObstacleNotice, SaysWhatTheUserHasToChangeFirst) {
    struct Case {
        ExtensionHealth health;
        bool moveFailed;
        InstallObstacle obstacle;
        const char* title;
        const char* actionTitle;
        ExtensionNoticeAction action;
        const char* advice;
    };
    const Case cases[] = {
        {ExtensionHealth::failed, false, InstallObstacle::folderNameNotUTF8, "Rename Glimsora's folder",
         "Show in File Manager", ExtensionNoticeAction::showInFileManager, "rename its folder"},
        {ExtensionHealth::failed, false, InstallObstacle::moduleOfAnotherProgram, "Camera install failed", "Try again",
         ExtensionNoticeAction::install, "run \"sudo modprobe -r v4l2loopback\""},
        {ExtensionHealth::notInApplications, true, InstallObstacle::applicationsRunsNoPrograms,
         "Your home folder blocks programs", "Try again", ExtensionNoticeAction::moveToApplications,
         "allow programs in your home folder"},
    };
    for (const auto& c : cases) {
        const auto notice = extensionNotice(c.health, c.moveFailed, c.obstacle);
        ASSERT_TRUE(notice.has_value()) << c.title;
        EXPECT_EQ(notice->title.toStdString(), c.title);
        EXPECT_EQ(notice->actionTitle.value_or("").toStdString(), c.actionTitle) << c.title;
        EXPECT_EQ(notice->action, c.action) << c.title;
        EXPECT_TRUE(notice->detail.contains(c.advice)) << notice->detail.toStdString();
    }
}

} // namespace
} // namespace glimsora
