// The model under faults and odd input: a sign-out while a save is pending, a damaged or hostile
// cloud copy, a settings file that cannot be written, and sign-in callbacks and answers that are
// not what the login page and the identity service send.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

using namespace std::chrono_literals;

// The notice the model shows when it keeps the local settings because the cloud copy could not be
// read. expectLocalSettingsKept compares it exactly, so the model's text and this one must match.
constexpr const char* cloudCopyUnreadable = "Using local settings. The copy in the cloud could not be read.";

class SignOutSaveMends : public SettingsFaultFixture {};

// changeTone only schedules a debounced save, and signOut follows at once. The file can hold warm
// right after sign-out only if sign-out writes the pending change before it swaps in the defaults.
TEST_F(SignOutSaveMends, ASignOutRightAfterAChangeWritesTheChangeNotTheDefaults) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    model().changeTone(ToneId::warm);
    model().signOut();
    EXPECT_EQ(settingsFile().filter.tone, ToneId::warm) << "the pending change reaches the file at sign-out";
    EXPECT_EQ(model().settings(), settingsFile()) << "signed out, the file's settings are shown";

    // Past the debounce nothing writes the defaults that sign-out put in memory.
    runEventsFor(900ms);
    EXPECT_EQ(settingsFile().filter.tone, ToneId::warm);
    // Quality is checked as well as tone, so the whole file is shown to still hold the user's
    // settings and not only the field just changed.
    EXPECT_EQ(settingsFile().filter.quality, QualityPresetId::crisp);
    // Once signed out, no save may still be in flight or reported.
    EXPECT_EQ(model().saveState(), SaveState::idle);
    EXPECT_EQ(model().message(), "");
}

TEST_F(SignOutSaveMends, APushOnItsWayAtSignOutLeavesTheSignedOutStateAlone) {
    startSignedInAndWait(LoadState::ready);
    // The back end holds the push for a second, then fails it.
    backend_.script(commitPath, localbackend::ScriptedAnswer::silentFor(1s));
    model().changeTone(ToneId::studio);
    // Waits until the commit has reached the back end, so sign-out lands in the middle of the push
    // rather than before it was sent.
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == 1; }));
    std::vector<std::string> messages;
    // Connected only after the push started, so only messages from sign-out onward are counted.
    QObject::connect(&model(), &GlimsoraAppModel::messageChanged, [&] { messages.push_back(model().message()); });
    model().signOut();
    // However the push ends, it must not report a sync problem once nobody is signed in.
    runEventsFor(2500ms);
    // The streamed front() is evaluated only when the expectation fails, that is when at least one
    // message was recorded.
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(model().saveState(), SaveState::idle);
    // The local file still holds the change even though its push never succeeded.
    EXPECT_EQ(settingsFile().filter.tone, ToneId::studio);
}

class CloudDocumentMends : public AppModelFixture {
protected:
    // Loads with `document` as the user's cloud copy and the user's settings in the file; expects
    // the file's settings, the notice, and the cloud copy left as it was.
    void expectLocalSettingsKept(const nlohmann::json& document) {
        // Drops the model of any earlier call, so each call builds a fresh one that reads the file
        // and the cloud document again.
        model_.reset();
        SettingsStore().save(usersSettings());
        documents().setDocumentFields("local-user", document);
        // Commits are counted before the load, so the final check sees only what this load pushed.
        const std::size_t commits = documents().commits().size();
        startSignedInAndWait(LoadState::ready);
        EXPECT_EQ(model().settings().filter.tone, ToneId::presenting);
        EXPECT_EQ(model().settings().filter.quality, QualityPresetId::crisp);
        EXPECT_EQ(settingsFile().filter.tone, ToneId::presenting);
        EXPECT_EQ(model().message(), cloudCopyUnreadable);
        EXPECT_EQ(documents().commits().size(), commits) << "nothing is pushed over the cloud copy";
    }
};

TEST_F(CloudDocumentMends, ADamagedCloudCopyKeepsTheLocalSettingsUntilTheUserChangesOne) {
    const nlohmann::json uid = {{"stringValue", "local-user"}};
    // Wraps `fields` as a Firestore map value, the form a readable settings map takes in the
    // document.
    const auto settingsMap = [](const nlohmann::json& fields) {
        return nlohmann::json{{"mapValue", {{"fields", fields}}}};
    };
    // Every case keeps a valid uid and breaks only the settings: a string in place of a map, a map
    // with no known key, values of the wrong types, or no settings field at all.
    const std::pair<const char*, nlohmann::json> damaged[] = {
        {"settings as a text", {{"uid", uid}, {"settings", {{"stringValue", "{\"filter\": {}}"}}}}},
        {"a settings map without any setting",
         {{"uid", uid}, {"settings", settingsMap({{"other", {{"booleanValue", true}}}})}}},
        {"a settings map whose values cannot be read",
         {{"uid", uid},
          {"settings", settingsMap({{"lookPreset", {{"arrayValue", nlohmann::json::object()}}},
                                    {"filter", {{"integerValue", "3"}}}})}}},
        {"no settings at all", {{"uid", uid}}},
    };
    // Each pass reloads through expectLocalSettingsKept. The model of the last pass stays running
    // for the change below.
    for (const auto& [name, document] : damaged) {
        SCOPED_TRACE(name);
        expectLocalSettingsKept(document);
    }
    // The user's next change is theirs to push.
    model().changeSharpen(QualityPresetId::subtle);
    // Saved means both the file write and the push have finished.
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));
    EXPECT_EQ(model().message(), "");
    const VcamControlSettings written = settingsFile();
    // The push replaces the damaged copy with the whole settings from the file, not just the
    // changed field.
    EXPECT_EQ(documents().documentFields("local-user")->at("settings"), firestore::firestoreValue(written));
}

TEST_F(CloudDocumentMends, ADocumentNestedTwentyThousandLevelsDeepIsRefusedWithoutHarm) {
    constexpr int levels = 20000;
    // The body is a document whose settings field will be nested maps `levels` deep.
    std::string body =
        R"({"name": "users/local-user", "updateTime": "2026-12-14T09:00:00.000000Z", "fields": {"settings": )";
    // Each level opens three objects: the wrapper, its mapValue and that map's fields.
    for (int level = 0; level < levels; ++level) {
        body += R"({"mapValue": {"fields": {"filter": )";
    }
    body += R"({"booleanValue": true})";
    // Each level closes the same three objects it opened.
    for (int level = 0; level < levels; ++level) {
        body += "}}}";
    }
    // Closes the top-level fields object and the document itself.
    body += "}}";
    localbackend::ScriptedAnswer deep = localbackend::ScriptedAnswer::withStatus(200);
    deep.withHeader("Content-Type", "application/json");
    deep.body = body;
    // The scripted answer is served in place of the stored document, so the empty fields passed
    // below are never what the model reads.
    backend_.script(documentPath, deep);
    expectLocalSettingsKept(nlohmann::json::object());
}

class LocalSaveMends : public AppModelFixture {};

TEST_F(LocalSaveMends, AFileThatCannotBeWrittenKeepsTheChangeInMemoryAndSaysSo) {
    startSignedInAndWait(LoadState::ready);
    // Commits are counted before the failing write, so the check below covers only what this
    // change caused.
    const std::size_t commits = documents().commits().size();
    // A file where the settings folder belongs: every write fails, as on a full disk.
    std::filesystem::remove_all(settingsFolder());
    // Puts a plain file at the folder's path, so the settings file cannot be created under it.
    foundation::writeFileAtomically(settingsFolder(), "in the way");
    model().changeTone(ToneId::warm);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::error; }));
    EXPECT_TRUE(model().localSaveFailed());
    EXPECT_NE(model().message(), "");
    EXPECT_EQ(model().settings().filter.tone, ToneId::warm);
    EXPECT_EQ(documents().commits().size(), commits) << "what the file does not hold is not pushed";

    // With room again, the next change writes both.
    std::filesystem::remove(settingsFolder());
    // A new change triggers the next save. The check below shows the earlier warm tone, until now
    // held only in memory, is written with it.
    model().changeSharpen(QualityPresetId::subtle);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));
    EXPECT_FALSE(model().localSaveFailed());
    EXPECT_EQ(settingsFile().filter.tone, ToneId::warm);
    EXPECT_EQ(settingsFile().filter.quality, QualityPresetId::subtle);
}

class SignInMessageMends : public AppModelFixture {
protected:
    // Starts a sign-in and returns the callback the login page sends back.
    foundation::URL startedSignIn() {
        model().beginSignIn(AuthProvider::google);
        // The returned URL carries the state this sign-in expects.
        return followLoginPage(lastOpenedURL());
    }
    // The message a callback ends in.
    std::string completionMessage(const std::string& url) {
        std::vector<std::string> messages;
        const auto connection = QObject::connect(&model(), &GlimsoraAppModel::authMessageChanged,
                                                 [&] { messages.push_back(model().authMessage()); });
        model().handleOpenURL(url);
        // Stops at the first message that is not the in-progress text, so the result is the
        // outcome and not the waiting notice.
        EXPECT_TRUE(runEventsUntil([&] { return !messages.empty() && messages.back() != "Completing sign-in..."; }));
        // The slot writes into a local vector by reference. Disconnecting before return keeps
        // later signals from reaching it after it is gone.
        QObject::disconnect(connection);
        return messages.empty() ? "" : messages.back();
    }
};

TEST_F(SignInMessageMends, ATokenThatIsNotUTF8IsAMismatchAndKeepsThePendingSignIn) {
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase() == AuthPhase::signedOut(); }));
    const foundation::URL callback = startedSignIn();
    // The state is taken from the real callback, so only the token differs. Its percent-escapes
    // decode to bytes that are not valid UTF-8.
    EXPECT_EQ(completionMessage("glimsora://auth?token=%FF%FE&state=" + queryItem(callback, "state")),
              CloudSyncError::invalidAuthState().what());
    // The bad token is refused before any sign-in request is sent.
    EXPECT_TRUE(backend_.requests(signInPath).empty());

    // The untouched callback still completes, which shows the pending sign-in survived the
    // mismatch.
    model().handleOpenURL(callback.absoluteString());
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase().user() != nullptr; })) << model().authMessage();
}

TEST_F(SignInMessageMends, NetworkAndServerFailuresReadAsTheProductsOwnTexts) {
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase() == AuthPhase::signedOut(); }));
    const struct {
        const char* name;
        localbackend::ScriptedAnswer answer;
        std::string message;
    } cases[] = {
        {"an empty reply", localbackend::ScriptedAnswer::dropped(),
         net::netErrorDescription(net::NetError::Code::networkConnectionLost)},
        {"a server error", localbackend::ScriptedAnswer::jsonError(503, "backend unavailable"),
         "The sign-in service is having trouble (HTTP 503). Try again in a few minutes."},
        {"a page that is no JSON", localbackend::ScriptedAnswer::html(200),
         "The sign-in service sent an answer Glimsora could not read. Try again in a few minutes."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts its own sign-in, and the answer is scripted afterwards, so it is in
        // place when handleOpenURL sends the sign-in request.
        const foundation::URL callback = startedSignIn();
        backend_.script(signInPath, test.answer);
        EXPECT_EQ(completionMessage(callback.absoluteString()), test.message);
    }
}

TEST_F(SignInMessageMends, NoConnectionReadsAsTheProductsOwnText) {
    // Nothing listens on port 1 of this machine.
    adjustEnvironment_ = [](GlimsoraAppModelEnvironment& environment) {
        // Set before model() is first used in this test, so the model is built with this endpoint.
        environment.cloud.endpoints.identityToolkitURL = *foundation::URL::parse("http://127.0.0.1:1");
    };
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase() == AuthPhase::signedOut(); }));
    const foundation::URL callback = startedSignIn();
    EXPECT_EQ(completionMessage(callback.absoluteString()),
              net::netErrorDescription(net::NetError::Code::cannotConnectToHost));
}

} // namespace
} // namespace glimsora::testing
