// Uploads against what the network and other computers do: an upload applied late never undoes a
// newer one, one refused because the account's copy changed reads it again (or leaves it unknown
// when that read fails), no path sends a second upload while one is on its way, and what is owed
// is tried again while the app runs, with the model saying that changes wait.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

using namespace std::chrono_literals;

using UploadFixture = QuickSyncFixture;

// --- An upload applied late ---

class LateUploadFaults : public UploadFixture {};

TEST_F(LateUploadFaults, AnUploadAppliedAfterTheAppGaveUpOnItNeverUndoesANewerOne) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    // The pick's upload is held on its way; the user quits, and starts again.
    backend_.holdNext(commitPath);
    model().changeTone(ToneId::warm);
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));
    model().finishSavingBeforeQuit(100ms);
    model_.reset();

    // The next run uploads what is owed, and then a newer pick.
    startSignedInAndWait(LoadState::ready);
    ASSERT_EQ(cloudCopy().filter.tone, ToneId::warm);
    model().changeTone(ToneId::studio);
    ASSERT_TRUE(runEventsUntil([&] { return loaded() && cloudCopy().filter.tone == ToneId::studio; }));

    // Now the first run's upload arrives.
    const auto handled = [&] { return documents().commits().size() + documents().refusedCommits().size(); };
    const std::size_t handledBefore = handled();
    backend_.release(commitPath);
    ASSERT_TRUE(runEventsUntil([&] { return handled() == handledBefore + 1; }));
    EXPECT_EQ(cloudCopy().filter.tone, ToneId::studio) << "the older pick was applied";
    EXPECT_EQ(documents().refusedCommits().size(), 1u);
    model_.reset();
    startSignedInAndWait(LoadState::ready);
    EXPECT_EQ(model().settings().filter.tone, ToneId::studio);
    EXPECT_EQ(settingsFile().filter.tone, ToneId::studio);
}

// --- An upload refused because the copy changed ---

class RefusedUploadFaults : public UploadFixture {};

TEST_F(RefusedUploadFaults, TheCopyIsReadAgainWithTheChangeOnTopOrLeftUnknownWhenThatReadFails) {
    for (const bool readFails : {false, true}) {
        SCOPED_TRACE(readFails ? "the read after the refusal fails once" : "the read after the refusal answers");
        startOver();
        storeCloudCopy(usersSettings());
        startSignedInAndWait(LoadState::ready);
        const std::size_t pulls = backend_.requests(documentPath).size();
        backend_.holdNext(commitPath);
        model().changeTone(ToneId::warm);
        ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));
        // Another computer changes the account meanwhile.
        storeCloudCopy(anotherComputersSettings());
        VcamControlSettings expected = anotherComputersSettings();
        expected.filter.tone = ToneId::warm;
        if (readFails) {
            // The read again fails; the next one waits until the user has changed something.
            backend_.script(documentPath, localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable."));
            backend_.holdNext(documentPath);
            backend_.holdNext(documentPath);
            backend_.release(commitPath);
            ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == pulls + 1; }));
            backend_.release(documentPath);
            ASSERT_TRUE(runEventsUntil([&] { return model().accountSync() == AccountSync::copyUnknown; }));
            EXPECT_EQ(model().message(), accountCopyNotLoaded);
            model().changeSharpen(QualityPresetId::subtle);
            expected.filter.quality = QualityPresetId::subtle;
            ASSERT_TRUE(runEventsUntil([&] { return settingsFile().filter.quality == QualityPresetId::subtle; }));
            EXPECT_NE(model().saveState(), SaveState::saving) << "no upload began";
            ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == pulls + 2; }));
            EXPECT_EQ(backend_.requests(commitPath).size(), 1u) << "nothing goes up while the copy is unknown";
            backend_.release(documentPath);
        } else {
            backend_.release(commitPath);
        }

        ASSERT_TRUE(runEventsUntil([&] { return loaded() && documents().commits().size() == 1; }));
        EXPECT_EQ(documents().refusedCommits().size(), 1u);
        EXPECT_EQ(cloudCopy().filter, expected.filter) << "the other computer's settings with the change on top";
        EXPECT_EQ(model().settings().filter, expected.filter);
        EXPECT_EQ(settingsFile().filter, expected.filter);
        EXPECT_EQ(model().accountSync(), AccountSync::inStep);
        EXPECT_EQ(model().message(), "");
    }
}

// --- One upload at a time ---

class OneUploadAtATimeFaults : public UploadFixture {};

TEST_F(OneUploadAtATimeFaults, NoPathSendsASecondUploadToTheAccountWhileOneIsOnItsWay) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    backend_.hold(commitPath);
    model().changeTone(ToneId::warm);
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));

    // A change saved meanwhile, a sign-in link handed over again (which loads the copy once
    // more, with what is owed on top), and one more change.
    model().changeSharpen(QualityPresetId::subtle);
    ASSERT_TRUE(runEventsUntil([&] { return settingsFile().filter.quality == QualityPresetId::subtle; }));
    const std::size_t pulls = backend_.requests(documentPath).size();
    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] {
        return backend_.requests(documentPath).size() == pulls + 1 && model().loadState() == LoadState::ready;
    }));
    model().changeTone(ToneId::window);
    ASSERT_TRUE(runEventsUntil([&] { return settingsFile().filter.tone == ToneId::window; }));
    EXPECT_EQ(backend_.requests(commitPath).size(), 1u) << "one upload at a time";

    backend_.release(commitPath);
    ASSERT_TRUE(runEventsUntil([&] { return documents().commits().size() == 2 && loaded(); }));
    EXPECT_EQ(backend_.requests(commitPath).size(), 2u);
    EXPECT_TRUE(documents().refusedCommits().empty());
    EXPECT_EQ(cloudCopy().filter.tone, ToneId::window);
    EXPECT_EQ(cloudCopy().filter.quality, QualityPresetId::subtle);
}

// --- What is owed, tried again ---

class UploadRetryFaults : public UploadFixture {};

TEST_F(UploadRetryFaults, AFailedUploadIsTriedAgainWhileTheAppRunsAndTheChangesAreShownWaiting) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    std::vector<AccountSync> states;
    QObject::connect(&model(), &GlimsoraAppModel::accountSyncChanged, [&] { states.push_back(model().accountSync()); });
    backend_.script(commitPath, localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable."), 2);
    model().changeTone(ToneId::warm);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::error; }));
    EXPECT_EQ(model().accountSync(), AccountSync::changesWaiting);

    ASSERT_TRUE(runEventsUntil([&] { return documents().commits().size() == 1 && loaded(); }));
    EXPECT_EQ(backend_.requests(commitPath).size(), 3u) << "tried until it landed";
    EXPECT_EQ(cloudCopy().filter.tone, ToneId::warm);
    EXPECT_EQ(model().message(), "");
    EXPECT_EQ(states, (std::vector<AccountSync>{AccountSync::changesWaiting, AccountSync::inStep}));
}

TEST_F(UploadRetryFaults, AnUploadLongOnItsWayShowsThatChangesWait) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    backend_.hold(commitPath);
    model().changeTone(ToneId::warm);
    ASSERT_TRUE(runEventsUntil([&] { return model().accountSync() == AccountSync::changesWaiting; }));
    EXPECT_EQ(backend_.requests(commitPath).size(), 1u);
    EXPECT_EQ(model().saveState(), SaveState::saving);

    backend_.release(commitPath);
    ASSERT_TRUE(runEventsUntil([&] { return loaded(); }));
    EXPECT_EQ(model().accountSync(), AccountSync::inStep);
    EXPECT_EQ(cloudCopy().filter.tone, ToneId::warm);
}

} // namespace
} // namespace glimsora::testing
