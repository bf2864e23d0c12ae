// The account's copy is written only with what its user changed there: a pick made while signed
// out, a first change after a failed pull, a 404 that is not the document store's, a change owed
// to one account while another signs in, and an upload that hangs while the user signs in again.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* otherUser = "other-user";

class SettingsSyncFixture : public SettingsFaultFixture {
protected:
    void SetUp() override {
        SettingsFaultFixture::SetUp();
        adjustEnvironment_ = [](GlimsoraAppModelEnvironment& environment) { environment.firstSyncRetry = 200ms; };
    }

    // Every field path that the commits so far wrote into the settings.
    std::set<std::string> committedPaths() {
        std::set<std::string> paths;
        for (const nlohmann::json& commit : documents().commits()) {
            for (const std::string path : commit["writes"][0]["updateMask"]["fieldPaths"]) {
                paths.insert(path);
            }
        }
        return paths;
    }

    bool loaded() { return model().loadState() == LoadState::ready && model().saveState() == SaveState::saved; }
};

// --- A pick made while signed out ---

class SignedOutChangeFaults : public SettingsSyncFixture {};

TEST_F(SignedOutChangeFaults, APickMadeWhileSignedOutNeverReachesTheAccount) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    model().changeLookPreset(LookPresetId::natural);
    const VcamControlSettings picked = model().settings();
    // The look's upload does not land before the sign-out.
    backend_.script(commitPath, localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable."), 2);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::error; }));
    model().signOut();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 2; }));

    model().changeSharpen(QualityPresetId::subtle);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));
    ASSERT_EQ(settingsFile().filter.quality, QualityPresetId::subtle) << "the pick stays on this computer";

    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] { return loaded() && documents().commits().size() == 1; }));
    EXPECT_EQ(cloudCopy().filter, picked.filter) << "the account has its settings and the owed look, no more";
    EXPECT_EQ(cloudCopy().source, usersSettings().source);
    EXPECT_EQ(model().settings().filter, picked.filter);
    EXPECT_FALSE(committedPaths().contains("settings.filter.quality"));
}

// --- A failed pull ---

class FailedPullSyncFaults : public SettingsSyncFixture {};

TEST_F(FailedPullSyncFaults, TheFirstChangeAfterAFailedPullGoesOnTopOfTheAccountsCopyOnceItAnswers) {
    VcamControlSettings olderFile = usersSettings();
    olderFile.filter.tone = ToneId::warm;
    olderFile.source.cameraId = "older-camera";
    struct Case {
        const char* name;
        std::optional<VcamControlSettings> file;
        // How the pull fails.
        localbackend::ScriptedAnswer answer;
    };
    const Case cases[] = {
        {"no settings file, pull refused", std::nullopt,
         localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable.")},
        {"an older settings file, pull refused", olderFile,
         localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable.")},
        {"no settings file, a 404 page that is not the store's", std::nullopt, localbackend::ScriptedAnswer::html(404)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        startWithAFailedPull(test.file, test.answer);
        EXPECT_EQ(model().accountSync(), AccountSync::copyUnknown);
        EXPECT_NE(model().message().find("could not be loaded"), std::string::npos) << model().message();
        // The pull is tried again; its answer waits until the change is saved.
        backend_.hold(documentPath);
        model().changeSharpen(QualityPresetId::subtle);
        ASSERT_TRUE(runEventsUntil([&] { return settingsFile().filter.quality == QualityPresetId::subtle; }));
        ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == 2; }));
        // Time for an upload the save began to reach the back end.
        runEventsFor(500ms);
        EXPECT_TRUE(backend_.requests(commitPath).empty()) << "nothing goes before a pull answered";
        backend_.release(documentPath);

        ASSERT_TRUE(runEventsUntil(
            [&] { return model().accountSync() == AccountSync::inStep && documents().commits().size() == 1; }));
        VcamControlSettings expected = usersSettings();
        expected.filter.quality = QualityPresetId::subtle;
        EXPECT_EQ(cloudCopy().filter, expected.filter);
        EXPECT_EQ(cloudCopy().source, expected.source);
        EXPECT_EQ(model().settings().filter, expected.filter);
        EXPECT_EQ(committedPaths(), (std::set<std::string>{"uid", "settings.filter.quality", thisComputersMarkPath()}));
    }
}

// --- What is owed, and to whom ---

class OwedChangeFaults : public SettingsSyncFixture {
protected:
    // A change owed to the login user, its upload refused, then a sign-out.
    void leaveAChangeOwed() {
        storeCloudCopy(usersSettings());
        startSignedInAndWait(LoadState::ready);
        backend_.script(commitPath, localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable."), 2);
        const std::size_t commits = backend_.requests(commitPath).size();
        changeSomething();
        ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::error; }));
        model().signOut();
        ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == commits + 2; }));
    }
    void signInAs(const std::string& uid) {
        identity().setLoginUser(uid);
        completeASignIn();
        ASSERT_TRUE(runEventsUntil([&] { return loaded(); }));
    }
};

TEST_F(OwedChangeFaults, AChangeOwedToOneAccountNeverGoesToAnotherAndWaitsForItsOwn) {
    identity().createUser(otherUser, "other@example.com");
    VcamControlSettings othersSettings = usersSettings();
    othersSettings.filter.tone = ToneId::studio;
    for (const bool otherHasACopy : {true, false}) {
        SCOPED_TRACE(otherHasACopy ? "the other account has a copy" : "the other account has none");
        documents().reset();
        std::filesystem::remove_all(settingsFolder());
        model_.reset();
        identity().setLoginUser("local-user");
        if (otherHasACopy) {
            documents().setDocumentFields(otherUser, {{"uid", {{"stringValue", otherUser}}},
                                                      {"settings", firestore::firestoreValue(othersSettings)}});
        }
        leaveAChangeOwed();
        const VcamControlSettings owed = settingsFile();

        signInAs(otherUser);
        if (otherHasACopy) {
            runEventsFor(300ms);
            EXPECT_TRUE(documents().commits().empty()) << "nothing was uploaded to it";
            EXPECT_EQ(model().settings().filter, othersSettings.filter);
        } else {
            // Its first copy is what this computer shows; the change stays owed to its own account.
            ASSERT_TRUE(runEventsUntil([&] { return documents().commits().size() == 1 && loaded(); }));
            EXPECT_EQ(model().settings().filter, owed.filter);
        }
        const nlohmann::json file = nlohmann::json::parse(foundation::readFile(settingsFolder() / "config.json"));
        EXPECT_EQ(file["sync"]["owed"].size(), 1u) << file.dump();
        EXPECT_TRUE(file["sync"]["owed"].contains("local-user")) << file.dump();
        model().signOut();

        // The account it is owed to gets it at its next sign-in, and the file kept it meanwhile.
        model_.reset();
        signInAs("local-user");
        ASSERT_TRUE(runEventsUntil([&] { return cloudCopy().filter == owed.filter; }));
        EXPECT_EQ(model().settings().filter, owed.filter);
    }
}

TEST_F(OwedChangeFaults, WhatIsOwedIsWrittenWithTheSettingsAndAnOlderVersionsMarkIsStillRead) {
    leaveAChangeOwed();
    const VcamControlSettings owed = settingsFile();
    // One file: a process killed after its write leaves the change and what it owes together.
    EXPECT_EQ(settingsFolderEntries(), std::vector<std::filesystem::path>{"config.json"});
    const nlohmann::json file = nlohmann::json::parse(foundation::readFile(settingsFolder() / "config.json"));
    EXPECT_EQ(file["sync"]["owed"]["local-user"]["filter.tone"], "warm") << file.dump();

    // What an older version left: its settings file, and its mark naming the account.
    model_.reset();
    SettingsStore().save(owed);
    foundation::writeFileAtomically(settingsFolder() / PendingUploadMark::fileName, R"({"uid":"local-user"})");
    startSignedInAndWait(LoadState::ready);
    EXPECT_EQ(cloudCopy().filter, owed.filter);
    EXPECT_EQ(settingsFolderEntries(), std::vector<std::filesystem::path>{"config.json"});
}

// --- An upload that hangs ---

class HungUploadFaults : public SettingsSyncFixture {};

TEST_F(HungUploadFaults, ASignInAfterAHungUploadLoadsAtOnceWithTheChangeOnTop) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    // The change's upload and the sign-out's, which replaces it, both hang.
    backend_.script(commitPath, localbackend::ScriptedAnswer::silentFor(2min), 2);
    changeSomething();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));
    const VcamControlSettings changed = model().settings();
    model().signOut();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 2; }));

    completeASignIn();
    EXPECT_TRUE(runEventsUntil(
        [&] {
            return model().authPhase().kind() == AuthPhase::Case::signedIn && model().loadState() == LoadState::ready;
        },
        3s))
        << "the load waited for the hung upload";
    EXPECT_EQ(model().settings().filter, changed.filter);
}

} // namespace
} // namespace glimsora::testing
