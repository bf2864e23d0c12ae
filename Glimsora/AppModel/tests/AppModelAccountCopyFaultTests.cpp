// The settings file and the account's copy across sessions: a load that outlives its session.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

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

} // namespace
} // namespace glimsora::testing
