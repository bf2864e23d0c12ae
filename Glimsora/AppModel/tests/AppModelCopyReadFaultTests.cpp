// What a pull makes of the account's copy, and what the model shows around it: a new account
// starts from this computer's settings, a copy holding only some settings is read and made whole
// once, a setting filled in from this computer gives way to a pick made on another meanwhile, a
// success without a document is a failed pull, the settings take no change from sign-in until this
// session's pull answered, and signed out the settings file's are shown.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

using namespace std::chrono_literals;

class CopyReadFixture : public SettingsFaultFixture {
protected:
    void SetUp() override {
        SettingsFaultFixture::SetUp();
        adjustEnvironment_ = [](GlimsoraAppModelEnvironment& environment) { environment.firstSyncRetry = 200ms; };
    }
    bool loaded() { return model().loadState() == LoadState::ready && model().saveState() == SaveState::saved; }
    nlohmann::json lastWrite() { return documents().commits().back()["writes"][0]; }
};

// --- An account without a copy ---

class NewAccountFaults : public CopyReadFixture {};

TEST_F(NewAccountFaults, TheChoicesMadeBeforeTheFirstSignInBecomeTheAccountsFirstCopy) {
    // No settings file and an account without a document: the user tries the camera first.
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase() == AuthPhase::signedOut(); }));
    model().changeLookPreset(LookPresetId::studio);
    model().changeSharpen(QualityPresetId::crisp);
    model().changeTone(ToneId::warm);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));
    const VcamControlSettings chosen = settingsFile();
    ASSERT_EQ(chosen.filter.tone, ToneId::warm);

    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] { return loaded() && documents().commits().size() == 1; }));
    EXPECT_EQ(model().settings().lookPreset, LookPresetId::studio);
    EXPECT_EQ(model().settings().filter, chosen.filter) << "the choices stay on screen";
    EXPECT_EQ(settingsFile().filter, chosen.filter) << "and in the file the camera follows";
    EXPECT_EQ(model().message(), "");
    // Uploaded whole, with this computer's mark, and only where there is no document still.
    EXPECT_EQ(lastWrite()["updateMask"]["fieldPaths"],
              nlohmann::json::array({"uid", "settings", thisComputersMarkPath()}));
    EXPECT_EQ(lastWrite()["currentDocument"], (nlohmann::json{{"exists", false}}));
    EXPECT_EQ(cloudCopy().filter, chosen.filter);
    EXPECT_EQ(cloudCopy().lookPreset, LookPresetId::studio);
    EXPECT_EQ(cloudCopy().source.cameraId, patternCamera) << "the camera this computer uses";

    // The next start finds the account's copy and has nothing to send.
    model_.reset();
    startSignedInAndWait(LoadState::ready);
    EXPECT_EQ(model().settings().filter, chosen.filter);
    EXPECT_EQ(documents().commits().size(), 1u);
}

// --- A copy holding only some settings ---

class PartialCopyFaults : public CopyReadFixture {};

TEST_F(PartialCopyFaults, ACopyHoldingOnlyTheCameraIsReadAndMadeWholeOnce) {
    // What an account's first change (the camera, on another computer) left.
    SettingsStore().save(usersSettings());
    const auto typed = [](const char* type, nlohmann::json value) { return nlohmann::json{{type, std::move(value)}}; };
    const auto map = [](nlohmann::json fields) {
        return nlohmann::json{{"mapValue", {{"fields", std::move(fields)}}}};
    };
    documents().setDocumentFields(
        "local-user",
        {{"uid", typed("stringValue", "local-user")},
         {"settings", map({{"source", map({{"cameraId", typed("stringValue", "another-computers-camera")}})}})}});

    startSignedInAndWait(LoadState::ready);
    ASSERT_TRUE(runEventsUntil([&] { return loaded() && documents().commits().size() == 1; }));
    EXPECT_EQ(model().message(), "") << "the copy is readable";
    EXPECT_EQ(model().settings().filter, usersSettings().filter) << "what it lacks comes from this computer";
    EXPECT_EQ(model().settings().source.cameraId, patternCamera) << "its camera is not here";
    // What it lacks goes up once, with the uid and this computer's mark; its own camera stays the
    // other computer's.
    const nlohmann::json mask = lastWrite()["updateMask"]["fieldPaths"];
    EXPECT_EQ(mask.size(), settingsFields(usersSettings()).size() + 1) << mask.dump();
    EXPECT_FALSE(std::find(mask.begin(), mask.end(), "settings.source.cameraId") != mask.end()) << mask.dump();
    EXPECT_EQ(cloudCopy().filter, usersSettings().filter);
    EXPECT_EQ(cloudCopy().source.cameraId, "another-computers-camera");

    model_.reset();
    startSignedInAndWait(LoadState::ready);
    runEventsFor(300ms);
    EXPECT_EQ(model().message(), "");
    EXPECT_EQ(documents().commits().size(), 1u) << "whole now: nothing more goes up";
}

// --- A setting filled in from this computer ---

class FillInFaults : public QuickSyncFixture {};

TEST_F(FillInFaults, AFilledInSettingGivesWayToThePickMadeOnAnotherComputerMeanwhile) {
    struct Case {
        const char* name;
        // The account's copy before the pick elsewhere: none, or the user's settings in the form
        // `alter` leaves them.
        std::optional<std::function<void(nlohmann::json& settings)>> alter;
    };
    const auto toneOf = [](nlohmann::json& settings) -> nlohmann::json& {
        return settings["mapValue"]["fields"]["filter"]["mapValue"]["fields"]["tone"];
    };
    const Case cases[] = {
        {"the copy lacks the tone",
         [](nlohmann::json& settings) {
             settings["mapValue"]["fields"]["filter"]["mapValue"]["fields"].erase("tone");
         }},
        {"the copy holds a tone this app cannot read",
         [&](nlohmann::json& settings) { toneOf(settings) = {{"stringValue", "sepia"}}; }},
        {"the account has no copy yet", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        SettingsStore().save(usersSettings());
        if (c.alter) {
            nlohmann::json settings = firestore::firestoreValue(usersSettings());
            (*c.alter)(settings);
            documents().setDocumentFields("local-user",
                                          {{"uid", {{"stringValue", "local-user"}}}, {"settings", settings}});
        }
        // The start fills in this computer's tone; while that upload is on its way, the user picks
        // "studio" on another computer.
        backend_.holdNext(commitPath);
        storeSignedInSession();
        model().start();
        ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));
        if (c.alter) {
            anotherComputerPicks(ToneId::studio);
        } else {
            storeCloudCopy(anotherComputersSettings());
        }
        backend_.release(commitPath);
        ASSERT_TRUE(runEventsUntil([&] {
            return loaded() && documents().refusedCommits().size() == 1 && model().accountSync() == AccountSync::inStep;
        })) << model().message();
        EXPECT_EQ(cloudCopy().filter.tone, ToneId::studio) << "the account";
        EXPECT_EQ(model().settings().filter.tone, ToneId::studio) << "the screen";
        EXPECT_EQ(settingsFile().filter.tone, ToneId::studio) << "the settings file";
    }
}

// --- A success without a document ---

class EmptyAnswerFaults : public CopyReadFixture {};

TEST_F(EmptyAnswerFaults, ASuccessThatHoldsNoDocumentIsAFailedPull) {
    VcamControlSettings accounts = usersSettings();
    accounts.filter.tone = ToneId::studio;
    const std::pair<const char*, localbackend::ScriptedAnswer> answers[] = {
        {"an empty body", localbackend::ScriptedAnswer::withStatus(200)},
        {"{}", localbackend::ScriptedAnswer::json(200, nlohmann::json::object())},
        {"a name without fields", localbackend::ScriptedAnswer::json(200, {{"name", "users/local-user"}})},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        // The next try does not come within the case.
        adjustEnvironment_ = [](GlimsoraAppModelEnvironment& environment) { environment.firstSyncRetry = 1min; };
        startOver();
        SettingsStore().save(usersSettings());
        storeCloudCopy(accounts);
        backend_.script(documentPath, answer);
        startSignedInAndWait(LoadState::ready);
        EXPECT_EQ(model().accountSync(), AccountSync::copyUnknown);
        EXPECT_EQ(model().message(), accountCopyNotLoaded);
        EXPECT_EQ(model().settings().filter, usersSettings().filter) << "not the defaults";
        EXPECT_EQ(settingsFile().filter, usersSettings().filter);
        model().changeSharpen(QualityPresetId::subtle);
        ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));
        EXPECT_TRUE(backend_.requests(commitPath).empty()) << "nothing goes up over the account's copy";

        // The next start reads the account's copy, with the change on top.
        model_.reset();
        startSignedInAndWait(LoadState::ready);
        EXPECT_EQ(model().settings().filter.tone, ToneId::studio);
        EXPECT_EQ(model().settings().filter.quality, QualityPresetId::subtle);
    }
}

// --- From sign-in until this session's pull answered ---

class SignInLoadingFaults : public CopyReadFixture {};

TEST_F(SignInLoadingFaults, UntilThisSessionsPullAnswersTheSettingsTakeNoChangeAndNothingGoesUp) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    model().signOut();
    struct Case {
        const char* name;
        // The request that keeps this session's pull from answering.
        const char* held;
    };
    const Case cases[] = {
        {"the telemetry token is on its way", tokenPath},
        {"the pull is on its way", documentPath},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::size_t requests = backend_.requests(test.held).size();
        backend_.hold(test.held);
        completeASignIn();
        ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(test.held).size() == requests + 1; }));
        EXPECT_EQ(model().authPhase().kind(), AuthPhase::Case::signedIn);
        EXPECT_EQ(model().loadState(), LoadState::loading);
        const VcamControlSettings before = model().settings();
        changeSomething();
        EXPECT_EQ(model().settings(), before) << "the change was not taken";
        EXPECT_NE(model().saveState(), SaveState::dirty);

        backend_.release(test.held);
        ASSERT_TRUE(runEventsUntil([&] { return loaded(); }));
        EXPECT_EQ(model().settings().filter, usersSettings().filter);
        EXPECT_EQ(settingsFile().filter, usersSettings().filter);
        EXPECT_TRUE(documents().commits().empty()) << "nothing went up";
        model().signOut();
    }
}

TEST_F(SignInLoadingFaults, APullForAnAccountThatAnotherSignInReplacedChangesNothing) {
    constexpr const char* otherUser = "other-user";
    identity().createUser(otherUser, "other@example.com");
    VcamControlSettings others = usersSettings();
    others.filter.tone = ToneId::studio;
    documents().setDocumentFields(otherUser, {{"uid", {{"stringValue", otherUser}}},
                                              {"settings", firestore::firestoreValue(others)}});
    // The login user's pull is slow and then fails; meanwhile the other account signs in.
    backend_.script(documentPath, localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable."));
    backend_.hold(documentPath);
    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == 1; }));
    identity().setLoginUser(otherUser);
    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] { return loaded() && model().authPhase().user()->uid == otherUser; }));

    CompletionCounter completions(model());
    backend_.release(documentPath);
    ASSERT_TRUE(runEventsUntil([&] { return completions.count() == 1; }));
    EXPECT_EQ(model().message(), "");
    EXPECT_EQ(model().accountSync(), AccountSync::inStep);
    EXPECT_EQ(model().settings().filter, others.filter);
}

// --- Signed out ---

class SignedOutSettingsFaults : public CopyReadFixture {};

TEST_F(SignedOutSettingsFaults, SignedOutTheFilesSettingsAreShownAndAPickGoesOnTopOfThem) {
    SettingsStore().save(usersSettings());
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase() == AuthPhase::signedOut(); }));
    EXPECT_EQ(model().settings(), settingsFile()) << "what the camera follows";

    model().changeLookPreset(LookPresetId::natural);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));
    const VcamControlSettings file = settingsFile();
    EXPECT_EQ(file.lookPreset, LookPresetId::natural);
    EXPECT_EQ(file.filter.tone, usersSettings().filter.tone);
    EXPECT_EQ(file.filter.quality, usersSettings().filter.quality);
    EXPECT_EQ(file.source.cameraId, usersSettings().source.cameraId);
}

} // namespace
} // namespace glimsora::testing
