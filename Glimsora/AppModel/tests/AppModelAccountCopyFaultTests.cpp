// The settings file and the account's copy across sessions: a load that outlives its session, and
// a pull that failed.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

class AccountCopyFixture : public SettingsFaultFixture {
protected:
    // A fresh back end and settings folder for the next case of a table.
    void startOver() {
        model_.reset();
        backend_.reset();
        identity().setClock(clock_.function());
        std::filesystem::remove_all(settingsFolder());
    }
};

// --- A load whose session has ended ---

class EndedSessionLoadFaults : public AccountCopyFixture {};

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

class FailedPullFaults : public AccountCopyFixture {};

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
        startOver();
        if (test.file) {
            SettingsStore().save(*test.file);
        }
        storeCloudCopy(usersSettings());
        backend_.script(documentPath, localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable."));
        startSignedInAndWait(LoadState::ready);
        EXPECT_EQ(model().message(), "Using local settings. Cloud sync could not be reached.");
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
