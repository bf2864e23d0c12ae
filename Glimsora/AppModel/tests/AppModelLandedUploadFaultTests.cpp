// Uploads that land without their answer, picks over another computer's (the portrait lens at the
// level shown too), reads that come late or answer an older copy, and refusals that are not about
// the copy: an older pick never comes back over a newer one, what the user did is what goes up, and
// nothing is asked again and again at once.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

using namespace std::chrono_literals;

// --- An upload that landed without its answer ---

class LandedUploadFaults : public QuickSyncFixture {};

TEST_F(LandedUploadFaults, AnUploadThatLandedUnheardIsNeverSentAgainOverANewerPick) {
    struct Case {
        const char* name;
        // Starts the model as the user left it.
        std::function<void()> start;
        // Uploads a pick, which lands in the account's copy while the app never hears so; returns
        // with the app running, or ended where the case ends it.
        std::function<void()> pickAndLoseTheAnswer;
    };
    const Case cases[] = {
        {"the answer is lost while both computers run",
         [&] {
             storeCloudCopy(usersSettings());
             startSignedInAndWait(LoadState::ready);
         },
         [&] {
             backend_.script(commitPath, localbackend::ScriptedAnswer::dropped().afterTheRoute());
             model().changeTone(ToneId::warm);
             ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::error; }));
         }},
        {"the app quits before a slow answer, and starts again",
         [&] {
             storeCloudCopy(usersSettings());
             startSignedInAndWait(LoadState::ready);
         },
         [&] {
             backend_.holdNext(commitPath);
             model().changeTone(ToneId::warm);
             ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));
             model().finishSavingBeforeQuit(100ms);
             model_.reset();
             backend_.release(commitPath);
             ASSERT_TRUE(runEventsUntil([&] { return documents().commits().size() == 1; }));
         }},
        {"the app is killed during a new account's first upload, and starts again",
         [&] {
             SettingsStore().save(usersSettings());
             backend_.holdNext(commitPath);
             storeSignedInSession();
             model().start();
             ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));
         },
         [&] {
             // Killed: nothing of the app runs after this.
             model_.reset();
             backend_.release(commitPath);
             ASSERT_TRUE(runEventsUntil([&] { return documents().commits().size() == 1; }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        c.start();
        c.pickAndLoseTheAnswer();
        ASSERT_EQ(documents().commits().size(), 1u) << "the upload landed";
        // Another computer picks "studio" meanwhile; this one reads the copy again (after the
        // refusal of its upload sent again, or at its start) and settles down.
        anotherComputerPicks(ToneId::studio);
        const std::size_t reads = backend_.requests(documentPath).size();
        if (!model_) {
            startSignedInAndWait(LoadState::ready);
        }
        ASSERT_TRUE(runEventsUntil([&] {
            return loaded() && model().accountSync() == AccountSync::inStep &&
                   backend_.requests(documentPath).size() > reads;
        })) << model().message();
        runEventsFor(300ms);
        EXPECT_EQ(cloudCopy().filter.tone, ToneId::studio) << "the older pick came back over the newer one";
        EXPECT_EQ(model().settings().filter.tone, ToneId::studio);
        EXPECT_EQ(settingsFile().filter.tone, ToneId::studio);
        EXPECT_EQ(documents().commits().size(), 1u) << "sent again";
        EXPECT_EQ(model().message(), "");
    }
}

// --- A pick over another computer's ---

class PickOverOtherComputerFaults : public QuickSyncFixture {};

TEST_F(PickOverOtherComputerFaults, ALookPickedOverAnotherComputersNoneStaysThatLook) {
    VcamControlSettings natural = usersSettings();
    natural.lookPreset = LookPresetId::natural;
    natural.filter.enabled = true;
    storeCloudCopy(natural);
    startSignedInAndWait(LoadState::ready);
    // The other computer picks None; this one, not yet reloaded, picks Polished.
    anotherComputerWrites("lookPreset", {{"stringValue", "none"}});
    anotherComputerWrites("filter.enabled", {{"booleanValue", false}});
    model().changeLookPreset(LookPresetId::polished);
    ASSERT_TRUE(runEventsUntil([&] { return loaded() && documents().refusedCommits().size() == 1 && documents().commits().size() == 1; }))
        << model().message();
    for (const auto& [where, settings] : {std::pair{"the account", cloudCopy()}, std::pair{"the screen", model().settings()},
                                          std::pair{"the settings file", settingsFile()}}) {
        EXPECT_EQ(settings.lookPreset, LookPresetId::polished) << where;
        EXPECT_TRUE(settings.filter.enabled) << where << ": retouching is off, which reads as None";
    }
}

// --- A read that comes after this computer's upload landed ---

class LateReadFaults : public QuickSyncFixture {};

TEST_F(LateReadFaults, AReadMadeBeforeThisComputersUploadLandedNeverPutsTheOlderValueBack) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    backend_.holdNext(commitPath);
    model().changeTone(ToneId::warm);
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));

    // A sign-in link handed over again: its read is made now, before the upload lands, and
    // answered after it.
    const std::size_t reads = backend_.requests(documentPath).size();
    backend_.script(documentPath, localbackend::ScriptedAnswer::json(200, readAnswerNow()));
    backend_.holdNext(documentPath);
    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == reads + 1; }));
    CompletionCounter completions(model());
    backend_.release(commitPath);
    ASSERT_TRUE(runEventsUntil([&] { return documents().commits().size() == 1 && completions.count() >= 1; }));

    std::vector<ToneId> shown;
    QObject::connect(&model(), &GlimsoraAppModel::settingsChanged, [&] { shown.push_back(model().settings().filter.tone); });
    backend_.release(documentPath);
    ASSERT_TRUE(runEventsUntil([&] { return loaded(); })) << model().message();
    runEventsFor(300ms);
    EXPECT_EQ(backend_.requests(documentPath).size(), reads + 2) << "the late read is made again";
    EXPECT_EQ(std::count(shown.begin(), shown.end(), usersSettings().filter.tone), 0) << "the older tone came back";
    EXPECT_EQ(model().settings().filter.tone, ToneId::warm);
    EXPECT_EQ(settingsFile().filter.tone, ToneId::warm);
    EXPECT_EQ(model().accountSync(), AccountSync::inStep);
}

// --- The portrait lens ---

class LensPickFaults : public QuickSyncFixture {};

TEST_F(LensPickFaults, TheLensPickedAtTheLevelShownGoesUpOverAnotherComputersLevel) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    ASSERT_EQ(nearestPortraitLensLevel(model().settings().filter.perspectiveStrength), PortraitLensLevel::medium);
    // Another computer picks "strong"; this screen, not read again yet, shows "medium", and the
    // user picks it.
    anotherComputerWrites("filter.perspectiveStrength", {{"doubleValue", 1.0}});
    model().changePortraitLens(PortraitLensLevel::medium);
    ASSERT_EQ(model().saveState(), SaveState::dirty) << "the pick was taken for no change";
    ASSERT_TRUE(runEventsUntil([&] {
        return loaded() && documents().refusedCommits().size() == 1 && model().accountSync() == AccountSync::inStep;
    })) << model().message();
    const float medium = strength(PortraitLensLevel::medium);
    EXPECT_EQ(cloudCopy().filter.perspectiveStrength, medium) << "the account";
    EXPECT_EQ(model().settings().filter.perspectiveStrength, medium) << "the screen";
    EXPECT_EQ(settingsFile().filter.perspectiveStrength, medium) << "the settings file";
}

// --- A read older than the copy this computer knows ---

class StaleReadFaults : public QuickSyncFixture {};

TEST_F(StaleReadFaults, AReadOlderThanTheCopyKnownIsMadeAgainOnlyAfterTheSyncsWaits) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    const nlohmann::json olderCopy = readAnswerNow();
    pickAndWaitForItToLand(ToneId::warm);
    // The next pick's upload is refused; the reads after it answer, three times over, the copy
    // from before this computer's upload landed.
    anotherComputerWrites("filter.quality", {{"stringValue", std::string(rawValue(QualityPresetId::subtle))}});
    backend_.script(documentPath, localbackend::ScriptedAnswer::json(200, olderCopy), 3);
    const std::size_t readsBefore = backend_.requests(documentPath).size();
    model().changeTone(ToneId::studio);
    ASSERT_TRUE(runEventsUntil([&] { return loaded() && cloudCopy().filter.tone == ToneId::studio; }))
        << model().message();

    const std::vector<localbackend::HTTPRequest> reads = backend_.requests(documentPath);
    ASSERT_EQ(reads.size(), readsBefore + 4) << "the read after the refusal, three times again";
    // The waits of a failed read: the first retry's (200 ms here), doubled each time.
    const std::chrono::milliseconds waits[] = {200ms, 400ms, 800ms};
    for (std::size_t again = 0; again < 3; ++again) {
        const auto gap = reads[readsBefore + again + 1].receivedAt - reads[readsBefore + again].receivedAt;
        EXPECT_GE(gap, waits[again]) << "read again " << again + 1 << " after "
                                     << std::chrono::duration_cast<std::chrono::milliseconds>(gap).count() << " ms";
    }
    EXPECT_EQ(model().settings().filter.tone, ToneId::studio);
    EXPECT_EQ(model().settings().filter.quality, QualityPresetId::subtle);
}

// --- A refusal that is not about the copy ---

class UploadRefusalFaults : public QuickSyncFixture {};

TEST_F(UploadRefusalFaults, AStoreThatRefusesEveryUploadShowsThatChangesDoNotReachTheAccount) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    // A store in another mode refuses commits for their precondition, its copy unchanged.
    backend_.script(commitPath,
                    localbackend::ScriptedAnswer::json(
                        400, {{"error",
                               {{"code", 400},
                                {"message", "The Cloud Firestore API is not available for Firestore in Datastore mode."},
                                {"status", "FAILED_PRECONDITION"}}}}),
                    2);
    const std::size_t reads = backend_.requests(documentPath).size();
    model().changeTone(ToneId::warm);
    // The read after the refusal finds the copy as it was: the upload is not sent again at once.
    ASSERT_TRUE(runEventsUntil([&] {
        return model().saveState() == SaveState::error || backend_.requests(commitPath).size() > 1;
    }));
    ASSERT_EQ(model().saveState(), SaveState::error) << "the refusal was taken for a change of the copy";
    EXPECT_EQ(model().accountSync(), AccountSync::changesWaiting);
    EXPECT_EQ(model().message(),
              "Your changes are saved on this computer but are not reaching your account: its service refuses them. "
              "Glimsora keeps trying.");
    EXPECT_EQ(backend_.requests(commitPath).size(), 1u) << "not again before its time";

    // Tried again later, and still told.
    ASSERT_TRUE(runEventsUntil([&] {
        return backend_.requests(commitPath).size() == 2 && backend_.requests(documentPath).size() == reads + 2 &&
               model().saveState() == SaveState::error;
    }));
    EXPECT_EQ(model().accountSync(), AccountSync::changesWaiting);

    // Once the store takes it, all is in step.
    ASSERT_TRUE(runEventsUntil([&] { return loaded() && documents().commits().size() == 1; })) << model().message();
    EXPECT_EQ(model().accountSync(), AccountSync::inStep);
    EXPECT_EQ(model().message(), "");
    EXPECT_EQ(cloudCopy().filter.tone, ToneId::warm);
}

// --- A change while a try waits ---

class ChangeTriesAtOnceFaults : public QuickSyncFixture {};

TEST_F(ChangeTriesAtOnceFaults, AChangeWhileTheReadAgainWaitsForItsTurnGoesUpAtOnce) {
    // No retry comes within the test: only the change sets the read and the upload going.
    adjustEnvironment_ = [](GlimsoraAppModelEnvironment& environment) { environment.firstSyncRetry = 10min; };
    storeCloudCopy(usersSettings());
    backend_.script(documentPath, localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable."));
    startSignedInAndWait(LoadState::ready);
    ASSERT_EQ(model().accountSync(), AccountSync::copyUnknown);
    model().changeTone(ToneId::warm);
    ASSERT_TRUE(runEventsUntil([&] { return loaded() && documents().commits().size() == 1; })) << model().message();
    EXPECT_EQ(cloudCopy().filter.tone, ToneId::warm);
    EXPECT_EQ(model().accountSync(), AccountSync::inStep);
}

TEST_F(ChangeTriesAtOnceFaults, APickAfterTheStoreRefusedUploadsGoesUpAtOnce) {
    adjustEnvironment_ = [](GlimsoraAppModelEnvironment& environment) { environment.firstSyncRetry = 10min; };
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    // The store refuses a commit for its precondition, its copy unchanged: the read after it finds
    // the copy the commit was made on, and the next try is minutes away.
    backend_.script(commitPath,
                    localbackend::ScriptedAnswer::json(400, {{"error",
                                                              {{"code", 400},
                                                               {"message", "The stored version does not match."},
                                                               {"status", "FAILED_PRECONDITION"}}}}));
    const std::size_t reads = backend_.requests(documentPath).size();
    backend_.holdNext(documentPath);
    model().changeTone(ToneId::warm);
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == reads + 1; }));
    // While the read after the refusal is on its way, the user picks once more; the store takes
    // commits again.
    model().changeSharpen(QualityPresetId::subtle);
    ASSERT_TRUE(runEventsUntil([&] { return settingsFile().filter.quality == QualityPresetId::subtle; }));
    CompletionCounter completions(model());
    backend_.release(documentPath);
    // The user quits as soon as the read has answered: the quit waits for the upload on its way,
    // which the picks are on, and would leave them to a later run were they held back.
    ASSERT_TRUE(runEventsUntil([&] { return completions.count() >= 1; }));
    model().finishSavingBeforeQuit(60s);
    EXPECT_EQ(documents().commits().size(), 1u) << "the picks waited for the next try";
    EXPECT_EQ(cloudCopy().filter.tone, ToneId::warm);
    EXPECT_EQ(cloudCopy().filter.quality, QualityPresetId::subtle);
    EXPECT_EQ(model().accountSync(), AccountSync::inStep);
    EXPECT_EQ(model().message(), "");
}

// --- Nothing goes while the account's copy is being read ---

class LoadingUploadFaults : public QuickSyncFixture {};

TEST_F(LoadingUploadFaults, NothingIsSentWhileTheSignInsReadIsOnItsWay) {
    struct Case {
        const char* name;
        // Signs in with a change owed and leaves the sign-in's read held.
        std::function<void()> signIn;
        // What may set uploads going while the read is held.
        std::function<void()> meanwhile;
        // The sharpening the account holds in the end.
        QualityPresetId quality;
    };
    const Case cases[] = {
        {"a change owed from the last run",
         [&] {
             storeCloudCopy(usersSettings());
             startSignedInAndWait(LoadState::ready);
             backend_.script(commitPath, localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable."), 100);
             model().changeTone(ToneId::warm);
             ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::error; }));
             model().finishSavingBeforeQuit(100ms);
             model_.reset();
             backend_.reset();
             identity().setClock(clock_.function());
             storeCloudCopy(anotherComputersSettings());
             backend_.holdNext(documentPath);
             storeSignedInSession();
             model().start();
             ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == 1; }));
         },
         [&] { model().changeSharpen(QualityPresetId::subtle); },
         anotherComputersSettings().filter.quality},
        {"the last session's upload ends while a sign-in link handed over again loads",
         [&] {
             storeCloudCopy(usersSettings());
             startSignedInAndWait(LoadState::ready);
             backend_.holdNext(commitPath);
             model().changeTone(ToneId::warm);
             ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));
             model().changeSharpen(QualityPresetId::subtle);
             ASSERT_TRUE(runEventsUntil([&] { return settingsFile().filter.quality == QualityPresetId::subtle; }));
             const std::size_t reads = backend_.requests(documentPath).size();
             backend_.holdNext(documentPath);
             completeASignIn();
             ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == reads + 1; }));
         },
         [&] {
             CompletionCounter completions(model());
             backend_.release(commitPath);
             ASSERT_TRUE(runEventsUntil([&] { return completions.count() >= 1; }));
         },
         QualityPresetId::subtle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        c.signIn();
        const std::size_t sent = backend_.requests(commitPath).size();
        c.meanwhile();
        runEventsFor(500ms);
        EXPECT_EQ(backend_.requests(commitPath).size(), sent) << "sent before the account's copy was read";

        backend_.release(documentPath);
        ASSERT_TRUE(runEventsUntil([&] {
            return loaded() && cloudCopy().filter.tone == ToneId::warm && model().accountSync() == AccountSync::inStep;
        })) << model().message();
        EXPECT_EQ(cloudCopy().filter.quality, c.quality);
        EXPECT_EQ(documents().refusedCommits().size(), 0u) << "an upload went on a copy it had not read";
    }
}

} // namespace
} // namespace glimsora::testing
