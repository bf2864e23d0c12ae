// The sync's decisions on their own: what a pull makes of the account's copy, what is owed to
// whom, when an upload may go and on which version, and what is due after each outcome.
#include "Glimsora/AppModel/SettingsSync.hpp"

#include <gtest/gtest.h>

namespace glimsora {
namespace {

using namespace std::chrono_literals;

VcamControlSettings withTone(ToneId tone) {
    VcamControlSettings settings;
    settings.filter.tone = tone;
    return settings;
}

// A readable copy of the account's, holding every setting, at `updateTime`.
CloudSettingsResult copyOf(const VcamControlSettings& settings, const std::string& updateTime) {
    std::set<std::string> fields;
    for (const auto& [path, value] : settingsFields(settings)) {
        fields.insert(path);
    }
    return {.exists = true, .settings = settings, .fields = fields, .version = {updateTime}};
}

// A copy of the account's that holds nothing this app can read, at `updateTime`.
CloudSettingsResult unreadableCopy(const std::string& updateTime) {
    return {.exists = true, .settings = std::nullopt, .fields = {}, .version = {updateTime}};
}

TEST(SettingsSyncTest, AChangeIsOwedToTheAccountItWasMadeInAndGoesOnlyOnceThatAccountWasRead) {
    SettingsSync sync;
    const VcamControlSettings defaults = VcamControlSettings::defaults();
    sync.changed(defaults, withTone(ToneId::studio));
    EXPECT_EQ(sync.record(), (nlohmann::json{{"owed", nlohmann::json::object()}})) << "signed out, nobody is owed";

    sync.signedIn("a");
    EXPECT_FALSE(sync.takesChanges()) << "loading";
    EXPECT_EQ(sync.due(), SettingsSync::Due::nothing);
    sync.pullFailed("a");
    EXPECT_TRUE(sync.takesChanges());
    sync.changed(defaults, withTone(ToneId::warm));
    EXPECT_EQ(sync.due(), SettingsSync::Due::pull) << "a's copy is unknown";
    EXPECT_FALSE(sync.beginUpload());

    sync.signedOut();
    sync.signedIn("b");
    EXPECT_EQ(sync.pulled("a", copyOf(withTone(ToneId::soft), "t0"), defaults), std::nullopt) << "a is not signed in";
    EXPECT_EQ(sync.pulled("b", copyOf(withTone(ToneId::studio), "t0"), defaults), withTone(ToneId::studio))
        << "b is owed nothing";
    EXPECT_FALSE(sync.beginUpload());

    sync.signedOut();
    sync.signedIn("a");
    VcamControlSettings copy = defaults;
    copy.filter.quality = QualityPresetId::crisp;
    VcamControlSettings expected = copy;
    expected.filter.tone = ToneId::warm;
    EXPECT_EQ(sync.pulled("a", copyOf(copy, "t1"), defaults), expected) << "the change goes on top of the copy read";
    const auto upload = sync.beginUpload();
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->fields, (SettingsFields{{"filter.tone", "warm"}}));
    EXPECT_EQ(upload->basedOn, CloudDocumentVersion{"t1"});
    EXPECT_FALSE(sync.beginUpload()) << "one upload at a time";

    // Changed again while on its way: the landing settles only what it carried, and the next
    // upload is made on the version the landing made.
    sync.changed(withTone(ToneId::warm), withTone(ToneId::presenting));
    sync.uploadEnded(*upload, SettingsSync::Outcome::landed, {"t2"});
    const auto next = sync.beginUpload();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->fields, (SettingsFields{{"filter.tone", "presenting"}}));
    EXPECT_EQ(next->basedOn, CloudDocumentVersion{"t2"});
    sync.uploadEnded(*next, SettingsSync::Outcome::failed);
    EXPECT_TRUE(sync.owes("a")) << "a failed upload settles nothing";
    sync.uploadEnded(*sync.beginUpload(), SettingsSync::Outcome::landed, {"t3"});
    EXPECT_FALSE(sync.owes("a"));
}

TEST(SettingsSyncTest, WhatAPullReadsDecidesTheSettingsAndWhatGoesUp) {
    VcamControlSettings shown = withTone(ToneId::presenting);
    shown.filter.quality = QualityPresetId::crisp;
    shown.source.cameraId = "this-computers-camera";
    VcamControlSettings accounts = withTone(ToneId::studio);
    accounts.source.cameraId = "the-other-computers-camera";
    CloudSettingsResult partial = copyOf(accounts, "t1");
    partial.fields = {"source.cameraId"};
    struct Case {
        const char* name;
        CloudSettingsResult copy;
        VcamControlSettings expected;
        // What goes up at once, and on which version.
        SettingsFields uploaded;
        CloudDocumentVersion basedOn;
    };
    VcamControlSettings partialExpected = shown;
    partialExpected.source.cameraId = "the-other-computers-camera";
    SettingsFields lacking = settingsFields(shown);
    lacking.erase("source.cameraId");
    const Case cases[] = {
        {"no document: this computer's settings become its first copy", {}, shown, settingsFields(shown), {}},
        {"a whole copy wins", copyOf(accounts, "t1"), accounts, {}, {"t1"}},
        {"a copy holding only the camera: the rest is this computer's and goes up once",
         partial,
         partialExpected,
         lacking,
         {"t1"}},
        {"an unreadable copy: this computer's settings stay, nothing goes up yet",
         unreadableCopy("t1"),
         shown,
         {},
         {"t1"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SettingsSync sync;
        sync.signedIn("a");
        EXPECT_EQ(sync.pulled("a", test.copy, shown), test.expected);
        const auto upload = sync.beginUpload();
        EXPECT_EQ(upload ? upload->fields : SettingsFields{}, test.uploaded);
        if (upload) {
            EXPECT_EQ(upload->basedOn, test.basedOn);
        }
    }

    // An unreadable copy is replaced whole by the next change.
    SettingsSync sync;
    sync.signedIn("a");
    sync.pulled("a", unreadableCopy("t1"), shown);
    VcamControlSettings changed = shown;
    changed.filter.tone = ToneId::warm;
    sync.changed(shown, changed);
    EXPECT_EQ(sync.beginUpload()->fields, settingsFields(changed));
}

TEST(SettingsSyncTest, AnUploadRefusedBecauseTheDocumentChangedReadsTheCopyAgainWithTheChangeOnTop) {
    SettingsSync sync;
    sync.signedIn("a");
    sync.pulled("a", copyOf(withTone(ToneId::soft), "t1"), VcamControlSettings::defaults());
    sync.changed(withTone(ToneId::soft), withTone(ToneId::warm));
    const auto upload = sync.beginUpload();
    ASSERT_TRUE(upload);

    sync.uploadEnded(*upload, SettingsSync::Outcome::documentChanged);
    EXPECT_EQ(sync.phase(), SettingsSync::Phase::outdated);
    EXPECT_EQ(sync.due(), SettingsSync::Due::pull);
    EXPECT_EQ(sync.retryWait(5s), 0ms) << "read again at once";
    VcamControlSettings elsewhere = withTone(ToneId::studio);
    elsewhere.filter.quality = QualityPresetId::crisp;
    VcamControlSettings expected = elsewhere;
    expected.filter.tone = ToneId::warm;
    EXPECT_EQ(sync.pulled("a", copyOf(elsewhere, "t2"), VcamControlSettings::defaults()), expected);
    const auto again = sync.beginUpload();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->basedOn, CloudDocumentVersion{"t2"});
    EXPECT_EQ(again->fields, (SettingsFields{{"filter.tone", "warm"}}));

    // Refused again and again: the store is asked ever later, and a failed pull leaves the copy
    // unknown.
    sync.uploadEnded(*again, SettingsSync::Outcome::documentChanged);
    EXPECT_EQ(sync.retryWait(5s), 5s);
    sync.pullFailed("a");
    EXPECT_EQ(sync.phase(), SettingsSync::Phase::unknown);
    EXPECT_EQ(sync.retryWait(5s), 10s);
    EXPECT_EQ(sync.due(), SettingsSync::Due::pull);
    for (int failure = 0; failure < 12; ++failure) {
        sync.pullFailed("a");
    }
    EXPECT_EQ(sync.retryWait(5s), 5min);
}

TEST(SettingsSyncTest, SignOutForgetsTheCopyReadAndAnUploadEndingAfterItSettlesOnlyWhatItCarried) {
    SettingsSync sync;
    sync.signedIn("a");
    sync.pulled("a", copyOf(VcamControlSettings::defaults(), "t1"), VcamControlSettings::defaults());
    sync.changed(VcamControlSettings::defaults(), withTone(ToneId::warm));
    const auto upload = sync.beginUpload();
    ASSERT_TRUE(upload);
    sync.signedOut();
    EXPECT_EQ(sync.account(), std::nullopt);

    // Signed in again before the upload ended: nothing goes before this session's pull answered,
    // nor while the upload is on its way.
    sync.signedIn("a");
    EXPECT_EQ(sync.due(), SettingsSync::Due::nothing);
    sync.pulled("a", copyOf(VcamControlSettings::defaults(), "t1"), VcamControlSettings::defaults());
    EXPECT_FALSE(sync.beginUpload());
    sync.uploadEnded(*upload, SettingsSync::Outcome::landed, {"t2"});
    EXPECT_FALSE(sync.owes("a"));
    sync.changed(withTone(ToneId::warm), withTone(ToneId::soft));
    EXPECT_EQ(sync.beginUpload()->basedOn, CloudDocumentVersion{"t2"}) << "the copy is the one the upload made";
}

TEST(SettingsSyncTest, WhatIsOwedOutlivesTheRunInTheRecordOrAnOlderVersionsMark) {
    SettingsSync written;
    for (const std::string uid : {"a", "b"}) {
        written.signedIn(uid);
        written.pullFailed(uid);
        written.changed(VcamControlSettings::defaults(), withTone(uid == "a" ? ToneId::warm : ToneId::studio));
    }
    nlohmann::json record = written.record();
    record["owed"]["a"]["filter.notASetting"] = 1;
    record["owed"]["c"] = "not fields";

    SettingsSync restored;
    restored.restore(record, "a", withTone(ToneId::natural));
    EXPECT_EQ(restored.record(), written.record()) << "the record wins over a mark; unknown entries go";

    // A file without a record: the mark owed all of the file's settings to its account.
    restored.restore(nullptr, "a", withTone(ToneId::studio));
    restored.signedIn("a");
    EXPECT_EQ(restored.pulled("a", copyOf(VcamControlSettings::defaults(), "t1"), VcamControlSettings::defaults()),
              withTone(ToneId::studio));
    EXPECT_FALSE(restored.owes("b"));
}

} // namespace
} // namespace glimsora
