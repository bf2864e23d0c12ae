// The user's settings on every path: a change while they are still loading, a damaged settings
// file, a change right before quitting or while the quit waits, and a change right before sign-out.
#include "AppModelTestSupport.hpp"

#include <QTimer>

namespace glimsora::testing {
namespace {

using namespace std::chrono_literals;

// --- Changes before the user's settings are loaded ---

class UnloadedSettingsFaults : public SettingsFaultFixture {};

TEST_F(UnloadedSettingsFaults, AChangeWhileTheCloudPullIsSlowIsRefusedAndTheUsersSettingsLoad) {
    SettingsStore().save(usersSettings());
    storeCloudCopy(usersSettings());
    backend_.hold(documentPath);
    storeSignedInSession();
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == 1; }));
    ASSERT_EQ(model().loadState(), LoadState::loading);

    int settingsAnnounced = 0;
    QObject::connect(&model(), &GlimsoraAppModel::settingsChanged, [&] { ++settingsAnnounced; });
    changeSomething();
    model().changeCamera("another-camera");
    EXPECT_EQ(model().settings(), VcamControlSettings::defaults()) << "nothing of the defaults is taken as a change";
    EXPECT_EQ(model().saveState(), SaveState::idle) << "no save is pending";
    EXPECT_EQ(settingsAnnounced, 3) << "each refusal tells the controls to show the settings as they are";

    backend_.release(documentPath);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));
    EXPECT_EQ(model().settings().filter.tone, ToneId::presenting);
    EXPECT_EQ(model().settings().filter.quality, QualityPresetId::crisp);
    EXPECT_EQ(settingsFile().filter.tone, ToneId::presenting);
    EXPECT_TRUE(documents().commits().empty()) << "nothing was pushed over the cloud copy";
    EXPECT_TRUE(cloudHolds(usersSettings()));

    // Loaded, the same change is taken.
    model().changeTone(ToneId::warm);
    EXPECT_EQ(model().settings().filter.tone, ToneId::warm);
    EXPECT_EQ(model().saveState(), SaveState::dirty);
}

TEST_F(UnloadedSettingsFaults, ADamagedFileIsKeptAsideAndNeitherItNorTheCloudCopyIsWrittenOver) {
    const std::string settings = SettingsStore::encode(usersSettings());
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        {"cut short", settings.substr(0, 120)},
        {"far larger than any settings file", settings + std::string(std::size_t{1} << 20, ' ')},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        model_.reset();
        backend_.reset();
        identity().setClock(clock_.function());
        std::filesystem::remove_all(settingsFolder());
        foundation::createDirectories(settingsFolder());
        foundation::writeFileAtomically(settingsFolder() / "config.json", test.contents);
        storeCloudCopy(usersSettings());
        startSignedInAndWait(LoadState::error);

        const auto entries = settingsFolderEntries();
        ASSERT_EQ(entries.size(), 1u) << "config.json is renamed, not copied";
        const std::string keptAs = entries.front().string();
        EXPECT_TRUE(keptAs.starts_with("config.json.damaged-")) << keptAs;
        EXPECT_EQ(foundation::readFile(settingsFolder() / keptAs), test.contents);
        EXPECT_TRUE(model().message().starts_with("Glimsora could not read its settings file, which is damaged"))
            << model().message();
        EXPECT_NE(model().message().find(keptAs), std::string::npos) << model().message();
        EXPECT_NE(model().message().find("Quit and reopen Glimsora"), std::string::npos) << model().message();
        for (const char* systemWords : {"parse", "Larger than", "too large"}) {
            EXPECT_EQ(model().message().find(systemWords), std::string::npos) << "no system's words: " << model().message();
        }

        changeSomething();
        EXPECT_EQ(model().saveState(), SaveState::idle);
        EXPECT_EQ(settingsFolderEntries(), entries) << "no settings file was written";
        EXPECT_TRUE(documents().commits().empty());
        EXPECT_TRUE(cloudHolds(usersSettings()));

        // The next start loads the user's settings from the cloud copy.
        model_.reset();
        startSignedInAndWait(LoadState::ready);
        EXPECT_EQ(model().settings().filter.tone, ToneId::presenting);
        EXPECT_EQ(model().settings().filter.quality, QualityPresetId::crisp);
        EXPECT_TRUE(documents().commits().empty());
    }
}

TEST_F(UnloadedSettingsFaults, AFileThatCannotBeReadIsReportedInTheProductsWords) {
    // A folder where the file belongs: it cannot be read, and it is not set aside.
    std::filesystem::create_directories(settingsFolder() / "config.json");
    startSignedInAndWait(LoadState::error);
    EXPECT_TRUE(model().message().starts_with("Glimsora could not read its settings file and changed nothing"))
        << model().message();
    EXPECT_TRUE(std::filesystem::is_directory(settingsFolder() / "config.json"));
    changeSomething();
    EXPECT_EQ(model().saveState(), SaveState::idle);
    EXPECT_TRUE(backend_.requests(commitPath).empty());
}

// --- A change right before the end of the process ---

class QuitSaveFaults : public SettingsFaultFixture {};

TEST_F(QuitSaveFaults, AChangeJustBeforeQuittingIsSavedAndPushed) {
    startSignedInAndWait(LoadState::ready);
    changeSomething();
    model().finishSavingBeforeQuit(60s);
    EXPECT_EQ(model().saveState(), SaveState::saved) << "the push ended before the model let go";
    EXPECT_EQ(settingsFile().filter.tone, ToneId::warm);
    EXPECT_EQ(settingsFile().filter.quality, QualityPresetId::subtle);
    EXPECT_TRUE(cloudHolds(settingsFile()));
}

TEST_F(QuitSaveFaults, APushThatGetsNoAnswerHoldsTheQuitOnlyUntilTheLimit) {
    startSignedInAndWait(LoadState::ready);
    backend_.hold(commitPath);
    changeSomething();
    // A wait that ignored its limit would end only with the push, answered this much later; the
    // stopwatch runs from before the answer's timer, which never fires early, so such a wait
    // lasts at least that long by it.
    constexpr auto answeredAfter = 20s;
    QTimer answer;
    answer.setSingleShot(true);
    answer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&answer, &QTimer::timeout, [this] { backend_.release(commitPath); });
    const auto began = std::chrono::steady_clock::now();
    answer.start(answeredAfter);

    model().finishSavingBeforeQuit(300ms);
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, 300ms) << "the push was given its time";
    EXPECT_LT(waited, answeredAfter) << "the wait ended at its limit, not with the push";
    EXPECT_TRUE(answer.isActive()) << "the push was not answered yet when the wait ended";
    EXPECT_EQ(model().saveState(), SaveState::saving) << "the push is still out";
    EXPECT_EQ(settingsFile().filter.tone, ToneId::warm) << "the file was written first";
}

TEST_F(QuitSaveFaults, AChangeWhileTheQuitWaitsForItsPushIsNotLeftUnsaved) {
    startSignedInAndWait(LoadState::ready);
    backend_.hold(commitPath);
    model().changeTone(ToneId::warm);
    // The windows are still up while the quit waits: the user picks a sharpening, and then the
    // push that the quit waits for is answered.
    QTimer userAndAnswer;
    userAndAnswer.setSingleShot(true);
    QObject::connect(&userAndAnswer, &QTimer::timeout, [this] {
        model().changeSharpen(QualityPresetId::subtle);
        backend_.release(commitPath);
    });
    userAndAnswer.start(100ms);

    model().finishSavingBeforeQuit(60s);
    EXPECT_FALSE(userAndAnswer.isActive());
    EXPECT_EQ(model().settings().filter, settingsFile().filter) << "the model holds nothing the file lacks";
    EXPECT_NE(model().saveState(), SaveState::dirty);
    EXPECT_EQ(settingsFile().filter.tone, ToneId::warm);
}

// --- A change right before sign-out ---

class SignOutPushFaults : public SettingsFaultFixture {};

TEST_F(SignOutPushFaults, AChangeRightBeforeSignOutReachesTheCloudCopyAndTheNextSignIn) {
    struct Case {
        const char* name;
        // Run after the change, before the sign-out.
        std::function<void()> before;
    };
    const std::vector<Case> cases = {
        {"its save still waits", [] {}},
        {"its push is on its way and gets no answer",
         [this] {
             backend_.script(commitPath, localbackend::ScriptedAnswer::silentFor(2min));
             const std::size_t commits = backend_.requests(commitPath).size();
             ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == commits + 1; }));
         }},
        {"its session's ID token has run out meanwhile", [this] { clock_.advance(2h); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        model_.reset();
        backend_.reset();
        identity().setClock(clock_.function());
        storeCloudCopy(usersSettings());
        startSignedInAndWait(LoadState::ready);
        changeSomething();
        test.before();
        model().signOut();
        EXPECT_EQ(settingsFile().filter.tone, ToneId::warm);
        ASSERT_TRUE(runEventsUntil([&] { return cloudHolds(settingsFile()); }))
            << "the cloud copy still holds " << cloudSettings().value_or(nullptr).dump();
        EXPECT_EQ(model().saveState(), SaveState::idle);
        EXPECT_EQ(model().message(), "");

        // The next sign-in restores the change, not the copy before it.
        model_.reset();
        startSignedInAndWait(LoadState::ready);
        EXPECT_EQ(model().settings().filter.tone, ToneId::warm);
        EXPECT_EQ(model().settings().filter.quality, QualityPresetId::subtle);
    }
}

} // namespace
} // namespace glimsora::testing
