/*
 * Tests extensionNotice. It maps a camera state (health, obstacle, failure text, whether the
 * approval dialog is open) and a context (moveFailed, ownPassword) to an optional notice with
 * title, action word, action, tint and detail. An absent result means no banner. A parameterised
 * table covers every health. Further tables show how an install obstacle, a failure text, a
 * canceled approval or an open dialog change the words and the action.
 */
#include "Glimsora/Desktop/Notices/ExtensionNotice.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <gtest/gtest.h>

namespace glimsora {
namespace {

// One row per health and moveFailed pair. When shown is false, extensionNotice must return nothing
// and the remaining fields go unused.
struct NoticeCase {
    ExtensionHealth health;
    bool moveFailed;
    bool shown;
    const char* title;
    const char* actionTitle; // null: no action word
    ExtensionNoticeAction action;
    bool red;
};

// Runs ChoosesTheBannerForTheHealth once per NoticeCase in the EveryHealth table.
class ExtensionNoticeTable : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(ExtensionNoticeTable, ChoosesTheBannerForTheHealth) {
    const NoticeCase& expected = GetParam();
    // Only health is set in the camera state; every other field keeps its designated-initializer
    // default.
    const auto notice = extensionNotice({.health = expected.health}, {.moveFailed = expected.moveFailed});
    ASSERT_EQ(notice.has_value(), expected.shown);
    // A hidden notice has no title, tint or action left to check.
    if (!notice) return;
    EXPECT_EQ(notice->title, expected.title);
    EXPECT_EQ(notice->action, expected.action);
    // Only the failed row expects red; every other shown notice is orange.
    EXPECT_EQ(notice->tint, expected.red ? BrandTheme::red() : BrandTheme::orange());
    if (expected.actionTitle) {
        ASSERT_TRUE(notice->actionTitle.has_value());
        EXPECT_EQ(*notice->actionTitle, expected.actionTitle);
    } else {
        EXPECT_FALSE(notice->actionTitle.has_value());
    }
    // A notice without an action is passive; every notice with one names it.
    EXPECT_EQ(notice->actionTitle.has_value(), notice->action != ExtensionNoticeAction::none);
    // Every shown notice carries detail text, including the passive needsReboot one.
    EXPECT_FALSE(notice->detail.isEmpty());
}

// checking, active and installing show nothing, and active stays hidden even with moveFailed set.
// needsReboot shows a banner with no action. For notInApplications, moveFailed keeps the title but
// swaps moveToApplications for showInFileManager.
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

// The only difference between the two calls is moveFailed: the detail goes from the self-move
// wording to exact manual steps.
TEST(ExtensionNotice, AFailedMoveSwitchesToManualInstructions) {
    const auto automatic = extensionNotice({.health = ExtensionHealth::notInApplications}, {.moveFailed = false});
    const auto manual = extensionNotice({.health = ExtensionHealth::notInApplications}, {.moveFailed = true});
    ASSERT_TRUE(automatic && manual);
    EXPECT_TRUE(automatic->detail.contains("move itself there"));
    EXPECT_EQ(manual->detail, "The automatic move didn't work. Quit Glimsora, move it into ~/Applications in your "
                              "file manager, then reopen it.");
}

// Where trying again or moving by hand cannot help, the notice says what the user has to change
// and offers what helps once they have.
TEST(ObstacleNotice, SaysWhatTheUserHasToChangeFirst) {
    // Each case pairs a health with an obstacle and expects the obstacle to replace the usual
    // title and action.
    struct Case {
        ExtensionHealth health;
        bool moveFailed;
        InstallObstacle obstacle;
        const char* title;
        const char* actionTitle;
        ExtensionNoticeAction action;
        const char* advice;
    };
    // folderNameNotUTF8 on failed gives showInFileManager instead of install.
    // applicationsRunsNoPrograms on a failed move gives moveToApplications titled "Try again", not
    // the usual Show in File Manager.
    const Case cases[] = {
        {ExtensionHealth::failed, false, InstallObstacle::folderNameNotUTF8, "Rename Glimsora's folder",
         "Show in File Manager", ExtensionNoticeAction::showInFileManager, "rename its folder"},
        {ExtensionHealth::notInApplications, true, InstallObstacle::applicationsRunsNoPrograms,
         "Your home folder blocks programs", "Try again", ExtensionNoticeAction::moveToApplications,
         "allow programs in your home folder"},
    };
    for (const auto& c : cases) {
        const auto notice = extensionNotice({.health = c.health, .obstacle = c.obstacle}, {.moveFailed = c.moveFailed});
        ASSERT_TRUE(notice.has_value()) << c.title;
        EXPECT_EQ(notice->title.toStdString(), c.title);
        // value_or("") lets an absent action word compare against an empty expectation.
        EXPECT_EQ(notice->actionTitle.value_or("").toStdString(), c.actionTitle) << c.title;
        EXPECT_EQ(notice->action, c.action) << c.title;
        // Only the advice phrase must appear; the rest of the detail is not pinned.
        EXPECT_TRUE(notice->detail.contains(c.advice)) << notice->detail.toStdString();
    }
}

// A failure says what happened, and what to do where the reason says it; a canceled approval is
// the user's choice, calmly offered again; the approval names whose password it asks for, and
// while its dialog is open the notice says so rather than offer another.
TEST(FailureNotice, SaysWhatHappenedAndWhosePassword) {
    // An ordinary failure text is shown word for word as the detail.
    const std::string notBuilt = "The kernel module v4l2loopback is not built for the running kernel (6.1.0-9-amd64): "
                                 "install the packages v4l2loopback-dkms and linux-headers-6.1.0-9-amd64, then choose "
                                 "Try again.";
    // The moduleOfAnotherProgram obstacle leaves the title and Try again action unchanged; only
    // its failure text becomes the detail.
    const std::string otherProgram = "Quit that program, run \"su -c '…'\".";
    struct Case {
        CameraState camera;
        ExtensionNoticeContext context;
        const char* title;
        QColor tint;
        const char* actionTitle;
        ExtensionNoticeAction action;
        std::string detail;
    };
    // approvalCanceled on failed health gives an orange "Approval canceled" whose install action
    // is titled Approve. Its detail is fixed wording, not the failure text. The two needsApproval
    // rows differ only in whose password: the default context says "your password". An open
    // approval dialog gives an action-free waiting notice.
    const Case cases[] = {
        {{.health = ExtensionHealth::failed, .failure = notBuilt}, {}, "Camera install failed", BrandTheme::red(),
         "Try again", ExtensionNoticeAction::install, notBuilt},
        {{.health = ExtensionHealth::failed, .obstacle = InstallObstacle::moduleOfAnotherProgram, .failure = otherProgram},
         {}, "Camera install failed", BrandTheme::red(), "Try again", ExtensionNoticeAction::install, otherProgram},
        {{.health = ExtensionHealth::failed, .obstacle = InstallObstacle::approvalCanceled,
          .failure = "The approval was canceled."},
         {}, "Approval canceled", BrandTheme::orange(), "Approve", ExtensionNoticeAction::install,
         "Glimsora won't appear in your video apps until you allow its camera module. Choose Approve when you're "
         "ready to enter your password."},
        {{.health = ExtensionHealth::needsApproval}, {}, "Approve the camera extension", BrandTheme::orange(), "Approve",
         ExtensionNoticeAction::openApproval,
         "Glimsora won't appear in your video apps until you allow its camera module with your password."},
        {{.health = ExtensionHealth::needsApproval}, {.ownPassword = false}, "Approve the camera extension",
         BrandTheme::orange(), "Approve", ExtensionNoticeAction::openApproval,
         "Glimsora won't appear in your video apps until you allow its camera module with an administrator's "
         "password (root's, if your system has one)."},
        {{.health = ExtensionHealth::needsApproval, .approvalDialogOpen = true}, {}, "Waiting for your approval",
         BrandTheme::orange(), "", ExtensionNoticeAction::none,
         "Enter your password in the system's password dialog to let your video apps list the Glimsora camera."},
    };
    for (const auto& c : cases) {
        const auto notice = extensionNotice(c.camera, c.context);
        ASSERT_TRUE(notice.has_value()) << c.title;
        EXPECT_EQ(notice->title.toStdString(), c.title);
        // The tint is checked per case, since a canceled approval is orange despite failed health.
        EXPECT_EQ(notice->tint, c.tint) << c.title;
        EXPECT_EQ(notice->actionTitle.value_or("").toStdString(), c.actionTitle) << c.title;
        EXPECT_EQ(notice->action, c.action) << c.title;
        EXPECT_EQ(notice->detail.toStdString(), c.detail);
    }
}

} // namespace
} // namespace glimsora
