// The settings file and the account's copy across runs and sessions: a change whose upload did not
// land, a load that outlives its session or would overtake the user's own upload, and a pull that
// failed.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* refreshPath = "/v1/token";

// --- A change whose upload did not land ---

class UnsyncedChangeFaults : public SettingsFaultFixture {};

TEST_F(UnsyncedChangeFaults, AChangeWhoseUploadDidNotLandIsUploadedByTheNextStart) {
    struct Case {
        const char* name;
        // Makes the change and ends the run before its upload lands.
        std::function<void()> endRun;
    };
    const std::vector<Case> cases = {
        {"a quit whose upload gets no answer",
         [this] {
             backend_.script(commitPath, localbackend::ScriptedAnswer::silentFor(2min));
             changeSomething();
             model().finishSavingBeforeQuit(100ms);
             // On a busy machine the upload may not have reached the back end yet: the next
             // start's upload would then take the answer scripted for it.
             ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));
         }},
        {"a sign-out whose upload is answered 503",
         [this] {
             backend_.script(commitPath, localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable."));
             changeSomething();
             model().signOut();
             ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));
         }},
    };
    for (const Case& test : cases) {
        // The account's copy as the change found it, or changed on another computer since: the
        // change made here wins either way.
        for (const bool changedElsewhere : {false, true}) {
            SCOPED_TRACE(std::string(test.name) + (changedElsewhere ? ", account's copy changed elsewhere" : ""));
            startOver();
            storeCloudCopy(usersSettings());
            startSignedInAndWait(LoadState::ready);
            test.endRun();
            const VcamControlSettings changed = settingsFile();
            ASSERT_EQ(changed.filter.tone, ToneId::warm);
            ASSERT_TRUE(cloudHolds(usersSettings())) << "the upload did not land";
            model_.reset();
            if (changedElsewhere) {
                storeCloudCopy(anotherComputersSettings());
            }

            startSignedInAndWait(LoadState::ready);
            EXPECT_EQ(model().settings().filter, changed.filter);
            EXPECT_EQ(settingsFile().filter, changed.filter);
            EXPECT_EQ(cloudCopy().filter, changed.filter) << "the start uploaded the change";
        }
    }
}

TEST_F(UnsyncedChangeFaults, OnceTheChangeHasLandedTheAccountsCopyWinsAgain) {
    struct Case {
        const char* name;
        std::function<void()> upload;
    };
    const std::vector<Case> cases = {
        {"the change's own upload",
         [this] {
             changeSomething();
             ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));
         }},
        {"the next start's upload of a change whose own upload did not land",
         [this] {
             backend_.script(commitPath, localbackend::ScriptedAnswer::silentFor(2min));
             changeSomething();
             model().finishSavingBeforeQuit(100ms);
             // On a busy machine the upload may not have reached the back end yet: the next
             // start's upload would then take the answer scripted for it.
             ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));
             model_.reset();
             startSignedInAndWait(LoadState::ready);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        startOver();
        storeCloudCopy(usersSettings());
        startSignedInAndWait(LoadState::ready);
        test.upload();
        ASSERT_EQ(cloudCopy().filter.tone, ToneId::warm);
        model_.reset();
        storeCloudCopy(anotherComputersSettings());

        startSignedInAndWait(LoadState::ready);
        EXPECT_EQ(model().settings().filter, anotherComputersSettings().filter);
        EXPECT_EQ(settingsFile().filter, anotherComputersSettings().filter);
    }
}

TEST_F(UnsyncedChangeFaults, ASignInStraightAfterSignOutPutsTheChangeOnTopOfAnOlderPull) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    changeSomething();
    // The sign-out's upload is slow: its session's ID token has run out, and the refresh it needs
    // first gets no answer yet.
    clock_.advance(2h);
    backend_.hold(refreshPath);
    model().signOut();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(refreshPath).size() == 1; }));

    // The load pulls the copy from before the change and does not wait for the upload.
    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }, 5s));
    EXPECT_EQ(model().settings().filter.tone, ToneId::warm);
    EXPECT_EQ(model().settings().filter.quality, QualityPresetId::subtle);

    backend_.release(refreshPath);
    ASSERT_TRUE(runEventsUntil([&] { return cloudCopy().filter == model().settings().filter; }));
    EXPECT_EQ(settingsFile().filter, model().settings().filter);
}

// --- A load whose session has ended ---

class EndedSessionLoadFaults : public SettingsFaultFixture {};

TEST_F(EndedSessionLoadFaults, APullAnsweredAfterSignOutChangesNothing) {
    storeCloudCopy(usersSettings());
    backend_.hold(documentPath);
    storeSignedInSession();
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == 1; }));
    model().signOut();

    CompletionCounter completions(model());
    backend_.release(documentPath);
    ASSERT_TRUE(runEventsUntil([&] { return completions.count() == 1; }));
    EXPECT_EQ(model().authPhase(), AuthPhase::signedOut());
    EXPECT_EQ(model().settings(), VcamControlSettings::defaults());
    EXPECT_EQ(model().probe(), std::nullopt);
    EXPECT_EQ(model().loadState(), LoadState::ready);
    EXPECT_EQ(model().saveState(), SaveState::idle);
    EXPECT_FALSE(std::filesystem::exists(settingsFolder() / SettingsStore::fileName)) << "nothing was written";
    EXPECT_TRUE(documents().commits().empty());
}

// --- A pull that failed ---

class FailedPullFaults : public SettingsFaultFixture {};

TEST_F(FailedPullFaults, NothingIsUploadedOverTheAccountsCopy) {
    VcamControlSettings olderCopy = usersSettings();
    olderCopy.filter.tone = ToneId::warm;
    struct Case {
        const char* name;
        std::optional<VcamControlSettings> file;
    };
    const Case cases[] = {
        {"no settings file, as after a damaged one was set aside", std::nullopt},
        {"a settings file older than the account's copy", olderCopy},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        startWithAFailedPull(test.file, localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable."));
        EXPECT_EQ(model().message(), accountCopyNotLoaded);
        EXPECT_TRUE(backend_.requests(commitPath).empty()) << "nothing was uploaded";
        EXPECT_TRUE(cloudHolds(usersSettings()));

        // The next start, with the account answering, loads the account's copy.
        model_.reset();
        startSignedInAndWait(LoadState::ready);
        EXPECT_EQ(model().settings().filter, usersSettings().filter);
    }
}

} // namespace
} // namespace glimsora::testing
