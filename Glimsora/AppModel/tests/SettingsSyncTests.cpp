// The sync's decisions on their own, by a clock the tests move: what a pull makes of the account's
// copy, what is owed to whom and when it is settled, when an upload may go and on which version,
// and when the next try is due.
#include "Glimsora/AppModel/SettingsSync.hpp"

#include <gtest/gtest.h>

namespace glimsora {
namespace {

using namespace std::chrono_literals;

// Each generation pairs a number with a uid. What is owed is kept per uid, as owes("a") shows,
// while a pull's result is matched against the whole generation.
const SessionGeneration sessionA{1, "a"};
const SessionGeneration sessionB{2, "b"};
// Signed in to "a" again.
const SessionGeneration sessionA2{3, "a"};

// These are the defaults except for the tone, so a change from the defaults to one of these owes
// only "filter.tone".
VcamControlSettings withTone(ToneId tone) {
    VcamControlSettings settings;
    settings.filter.tone = tone;
    return settings;
}

// An update time of the store, `seconds` after nine.
std::string at(int seconds) { return "2026-12-14T09:00:" + std::string(seconds < 10 ? "0" : "") + std::to_string(seconds) + ".000000Z"; }

// A readable copy of the account's, holding every setting, at `updateTime`, with the marks of the
// uploads it holds.
CloudSettingsResult copyOf(const VcamControlSettings& settings, const std::string& updateTime,
                           std::map<std::string, CloudUploadStamp> uploads = {}) {
    // Every path that settingsFields yields is listed as present, so the copy reads as whole;
    // tests erase paths to model a copy that lacks some.
    std::set<std::string> fields;
    for (const auto& [path, value] : settingsFields(settings)) {
        fields.insert(path);
    }
    // The version is the store's update time, and the uploads map holds each computer's last mark,
    // by which a landed upload is recognised.
    return {.exists = true, .settings = settings, .fields = fields, .version = {updateTime}, .uploads = std::move(uploads)};
}

// A copy of the account's that holds nothing this app can read, at `updateTime`.
CloudSettingsResult unreadableCopy(const std::string& updateTime) {
    // With no settings and no fields, the sync keeps this computer's settings and sends nothing,
    // and the next change goes up whole.
    return {.exists = true, .settings = std::nullopt, .fields = {}, .version = {updateTime}, .uploads = {}};
}

// The sync with a clock that moves only when a test moves it.
class SyncFixture : public ::testing::Test {
protected:
    SettingsSync makeSync() {
        // Both the first retry and the delay before an upload shows as waiting are 5 s, which is
        // where every wait the tests measure starts.
        return SettingsSync(SyncSchedule([this] { return now_; }, {.firstRetry = 5s, .uploadShownAsWaitingAfter = 5s}));
    }
    // The settings a read of `copy` gives, signed in as `session`.
    static std::optional<VcamControlSettings> read(SettingsSync& sync, const SessionGeneration& session,
                                                   const CloudSettingsResult& copy,
                                                   const VcamControlSettings& shown = VcamControlSettings::defaults()) {
        // Returns only the outcome's settings; tests that check whether a pull was stale or ended
        // call pulled themselves.
        return sync.pulled(session, copy, shown).settings;
    }

    // Signed in to "a", its copy read ("soft"), "warm" picked and its upload begun.
    static SettingsSync::Upload pickWarm(SettingsSync& sync) {
        sync.signedIn(sessionA);
        read(sync, sessionA, copyOf(withTone(ToneId::soft), at(1)));
        sync.changed(withTone(ToneId::soft), withTone(ToneId::warm));
        // The read made the copy known and the tone differs from it, so an upload must be allowed;
        // value_or keeps the helper returning after a failed expectation.
        std::optional<SettingsSync::Upload> upload = sync.beginUpload();
        EXPECT_TRUE(upload);
        return upload.value_or(SettingsSync::Upload{});
    }

    // Starts at the clock's epoch and moves only when a test adds to it or sets it to a time that
    // nextChange named.
    SyncSchedule::TimePoint now_{};
};

class SettingsSyncTest : public SyncFixture {};

TEST_F(SettingsSyncTest, AChangeIsOwedToTheAccountItWasMadeInAndGoesOnlyOnceThatAccountWasRead) {
    SettingsSync sync = makeSync();
    const VcamControlSettings defaults = VcamControlSettings::defaults();
    // This change is made while signed out, so nobody is owed it and the record's owed map stays
    // empty.
    sync.changed(defaults, withTone(ToneId::studio));
    EXPECT_EQ(sync.record()["owed"], nlohmann::json::object()) << "signed out, nobody is owed";

    sync.signedIn(sessionA);
    // Once signed in, the sync takes no changes until the first pull ends, and nothing is due on
    // its own, yet a pull may be begun.
    EXPECT_FALSE(sync.takesChanges()) << "loading";
    EXPECT_EQ(sync.due(), SettingsSync::Due::nothing);
    ASSERT_TRUE(sync.beginPull());
    EXPECT_FALSE(sync.beginPull()) << "one pull at a time";
    // A failed pull ends loading as well: changes are taken from here on, while a's copy stays
    // unknown.
    sync.pullFailed(sessionA);
    EXPECT_TRUE(sync.takesChanges());
    sync.changed(defaults, withTone(ToneId::warm));
    EXPECT_EQ(sync.due(), SettingsSync::Due::pull) << "a's copy is unknown; the change tries at once";
    // No upload can go without a read copy to base it on.
    EXPECT_FALSE(sync.beginUpload());

    sync.signedOut();
    sync.signedIn(sessionB);
    // A result for a that arrives while b is signed in comes back ended rather than read.
    EXPECT_EQ(sync.pulled(sessionA, copyOf(withTone(ToneId::soft), at(0)), defaults).kind,
              SettingsSync::PullOutcome::Kind::ended)
        << "a is not signed in";
    EXPECT_EQ(read(sync, sessionB, copyOf(withTone(ToneId::studio), at(0))), withTone(ToneId::studio))
        << "b is owed nothing";
    // b owes nothing, so no upload follows its read.
    EXPECT_FALSE(sync.beginUpload());

    sync.signedOut();
    // This is a new generation for uid "a", and the warm change made under sessionA is still owed
    // to it.
    sync.signedIn(sessionA2);
    VcamControlSettings copy = defaults;
    copy.filter.quality = QualityPresetId::crisp;
    // The expected settings are the copy's crisp quality with the owed warm tone on top.
    VcamControlSettings expected = copy;
    expected.filter.tone = ToneId::warm;
    EXPECT_EQ(read(sync, sessionA2, copyOf(copy, at(1))), expected) << "the change goes on top of the copy read";
    const auto upload = sync.beginUpload();
    ASSERT_TRUE(upload);
    // Only the owed path goes up, based on the version just read and tagged with the generation
    // now signed in.
    EXPECT_EQ(upload->fields, (SettingsFields{{"filter.tone", "warm"}}));
    EXPECT_EQ(upload->basedOn, CloudDocumentVersion{at(1)});
    EXPECT_EQ(upload->generation, sessionA2);
    EXPECT_FALSE(sync.beginUpload()) << "one upload at a time";

    // Changed again while on its way: the landing settles only what it carried, and the next
    // upload is made on the version the landing made.
    sync.changed(withTone(ToneId::warm), withTone(ToneId::presenting));
    // The landing's version at(2) becomes the next base; warm is settled, while presenting,
    // changed after the upload began, stays owed.
    sync.uploadEnded(*upload, SettingsSync::Outcome::landed, {at(2)});
    const auto next = sync.beginUpload();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->fields, (SettingsFields{{"filter.tone", "presenting"}}));
    EXPECT_EQ(next->basedOn, CloudDocumentVersion{at(2)});
    // Each upload takes a higher number than the one before it.
    EXPECT_GT(next->mark.stamp.number, upload->mark.stamp.number);
    sync.uploadEnded(*next, SettingsSync::Outcome::failed);
    EXPECT_TRUE(sync.owes("a")) << "a failed upload settles nothing";
    // After a failure, the next upload waits out the 5 s first retry; once past it, beginUpload
    // has an upload to give.
    now_ += 5s;
    sync.uploadEnded(*sync.beginUpload(), SettingsSync::Outcome::landed, {at(3)});
    EXPECT_FALSE(sync.owes("a"));
}

TEST_F(SettingsSyncTest, WhatAPullReadsDecidesTheSettingsAndWhatGoesUp) {
    VcamControlSettings shown = withTone(ToneId::presenting);
    shown.filter.quality = QualityPresetId::crisp;
    shown.source.cameraId = "this-computers-camera";
    VcamControlSettings accounts = withTone(ToneId::studio);
    accounts.source.cameraId = "the-other-computers-camera";
    CloudSettingsResult partial = copyOf(accounts, at(1));
    // The copy holds only the camera, so its tone and every other setting count as missing.
    partial.fields = {"source.cameraId"};
    struct Case {
        const char* name;
        CloudSettingsResult copy;
        VcamControlSettings expected;
        // What goes up at once, and on which version.
        SettingsFields uploaded;
        CloudDocumentVersion basedOn;
    };
    // The camera comes from the account, and every other setting stays this computer's.
    VcamControlSettings partialExpected = shown;
    partialExpected.source.cameraId = "the-other-computers-camera";
    // Those other settings are owed once, to fill in what the copy lacks.
    SettingsFields lacking = settingsFields(shown);
    lacking.erase("source.cameraId");
    // With no document, the first upload has an empty base version.
    const Case cases[] = {
        {"no document: this computer's settings become its first copy", {}, shown, settingsFields(shown), {}},
        {"a whole copy wins", copyOf(accounts, at(1)), accounts, {}, {at(1)}},
        {"a copy holding only the camera: the rest is this computer's and goes up once",
         partial,
         partialExpected,
         lacking,
         {at(1)}},
        {"an unreadable copy: this computer's settings stay, nothing goes up yet",
         unreadableCopy(at(1)),
         shown,
         {},
         {at(1)}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SettingsSync sync = makeSync();
        sync.signedIn(sessionA);
        EXPECT_EQ(read(sync, sessionA, test.copy, shown), test.expected);
        const auto upload = sync.beginUpload();
        // A missing upload compares as an empty field set, so one comparison covers both outcomes.
        EXPECT_EQ(upload ? upload->fields : SettingsFields{}, test.uploaded);
        if (upload) {
            EXPECT_EQ(upload->basedOn, test.basedOn);
        }
    }

    // An unreadable copy is replaced whole by the next change.
    SettingsSync sync = makeSync();
    sync.signedIn(sessionA);
    read(sync, sessionA, unreadableCopy(at(1)), shown);
    VcamControlSettings changed = shown;
    changed.filter.tone = ToneId::warm;
    sync.changed(shown, changed);
    // After an unreadable copy, a change sends every field, not only the tone that changed.
    EXPECT_EQ(sync.beginUpload()->fields, settingsFields(changed));
}

TEST_F(SettingsSyncTest, APickOwesWhatTheUserSetEvenWhereItChangedNothingHere) {
    SettingsSync sync = makeSync();
    sync.signedIn(sessionA);
    VcamControlSettings polished;
    polished.lookPreset = LookPresetId::polished;
    polished.filter.enabled = true;
    read(sync, sessionA, copyOf(polished, at(1)));
    // Picked again as it is here (another computer may have picked None meanwhile).
    sync.changed(polished, polished, {"lookPreset", "filter.enabled", "filter.clearSkin"});
    const auto upload = sync.beginUpload();
    ASSERT_TRUE(upload);
    // clearSkin goes up with whatever value polished gives it.
    EXPECT_EQ(upload->fields, (SettingsFields{{"filter.clearSkin", polished.filter.clearSkin},
                                              {"filter.enabled", true},
                                              {"lookPreset", "polished"}}));
}

TEST_F(SettingsSyncTest, AnUploadThatLandedWithoutItsAnswerIsRecognisedByItsMarkInTheCopy) {
    struct Case {
        const char* name;
        // What this computer heard of the upload carrying "warm": nothing, or a failure.
        std::function<void(SettingsSync&, const SettingsSync::Upload&)> heard;
    };
    const Case cases[] = {
        {"the answer was lost", [](SettingsSync& sync, const SettingsSync::Upload& upload) {
             sync.uploadEnded(upload, SettingsSync::Outcome::failed);
         }},
        {"the app quit before it came: the next run reads the record",
         [](SettingsSync& sync, const SettingsSync::Upload&) {
             // Only the record outlives a quit: the sync is restored with no uid and default
             // settings, then signed in again as a new generation of "a".
             const nlohmann::json record = sync.record();
             sync.restore(record, std::nullopt, VcamControlSettings::defaults());
             sync.signedIn(sessionA2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsSync sync = makeSync();
        const SettingsSync::Upload upload = pickWarm(sync);
        c.heard(sync, upload);
        // This is sessionA in the first case and sessionA2 in the second.
        const SessionGeneration session = *sync.session();

        // Another computer picked "studio" since; the copy holds this computer's upload.
        VcamControlSettings elsewhere = withTone(ToneId::studio);
        elsewhere.filter.quality = QualityPresetId::crisp;
        // The copy carries this computer's mark with the upload's own stamp, which tells the sync
        // that warm landed, so nothing is owed and the copy's studio stands.
        const std::map<std::string, CloudUploadStamp> marks = {{upload.mark.computer, upload.mark.stamp},
                                                            {"cotherComputer", {40, "0"}}};
        // Five minutes is past any retry wait, so an empty beginUpload means nothing is owed, not
        // that a wait is holding it back.
        now_ += 5min;
        EXPECT_EQ(read(sync, session, copyOf(elsewhere, at(3), marks)), elsewhere) << "the newer choice stays";
        EXPECT_FALSE(sync.owes("a"));
        EXPECT_FALSE(sync.beginUpload()) << "nothing is sent again";
    }

    // A value changed after the upload began is owed still; one carried by an earlier upload that
    // failed, and by the one sent again after it, is settled by either's mark.
    SettingsSync sync = makeSync();
    sync.signedIn(sessionA);
    read(sync, sessionA, copyOf(withTone(ToneId::soft), at(1)));
    sync.changed(VcamControlSettings::defaults(), withTone(ToneId::warm));
    const auto first = sync.beginUpload();
    // The first upload, carrying warm, fails; 5 s later the second carries warm again.
    sync.uploadEnded(*first, SettingsSync::Outcome::failed);
    now_ += 5s;
    VcamControlSettings sharper = withTone(ToneId::warm);
    sharper.filter.quality = QualityPresetId::crisp;
    const auto second = sync.beginUpload();
    ASSERT_TRUE(second);
    // Crisp is set after the second upload began, so neither upload carries it.
    sync.changed(withTone(ToneId::warm), sharper);
    sync.uploadEnded(*second, SettingsSync::Outcome::documentChanged);
    // The copy holds only the first upload's mark. That settles warm, so the copy's studio stays,
    // while crisp is still owed.
    const VcamControlSettings settings = *read(sync, sessionA, copyOf(withTone(ToneId::studio), at(2), {{first->mark.computer, first->mark.stamp}}));
    EXPECT_EQ(settings.filter.tone, ToneId::studio) << "the first upload landed; the other computer's pick came after";
    EXPECT_EQ(settings.filter.quality, QualityPresetId::crisp) << "changed after the uploads began: still owed";
    // The next upload carries only the quality.
    EXPECT_EQ(sync.beginUpload()->fields, (SettingsFields{{"filter.quality", "crisp"}}));
}

TEST_F(SettingsSyncTest, OnlyAMarkThisComputerWroteSettlesAndAnotherUnderItsNameMakesItTakeANewOne) {
    struct Case {
        const char* name;
        // The mark under this computer's name in the copy, given this computer's upload of "warm"
        // and a second computer working from a copy of its settings file.
        std::function<CloudUploadStamp(const SettingsSync::Upload& own, SettingsSync& copied)> mark;
        bool settled;
    };
    // Changes a sync from the defaults to `tone`, lands its upload at version at(2) and returns
    // that upload.
    const auto uploadOn = [](SettingsSync& sync, ToneId tone) {
        sync.changed(VcamControlSettings::defaults(), withTone(tone));
        std::optional<SettingsSync::Upload> upload = sync.beginUpload();
        EXPECT_TRUE(upload);
        sync.uploadEnded(*upload, SettingsSync::Outcome::landed, {at(2)});
        return upload.value_or(SettingsSync::Upload{});
    };
    const Case cases[] = {
        {"this computer's upload", [](const SettingsSync::Upload& own, SettingsSync&) { return own.mark.stamp; }, true},
        {"the copy's upload, of the same number",
         [&](const SettingsSync::Upload& own, SettingsSync& copied) {
             // The copy was restored from this computer's record, so it uploads under the same
             // name and number, yet its stamp does not settle this computer's upload.
             const SettingsSync::Upload theirs = uploadOn(copied, ToneId::studio);
             EXPECT_EQ(theirs.mark.computer, own.mark.computer);
             EXPECT_EQ(theirs.mark.stamp.number, own.mark.stamp.number);
             return theirs.mark.stamp;
         },
         false},
        {"the copy's upload, numbered past this computer's count",
         [&](const SettingsSync::Upload&, SettingsSync& copied) {
             // Two uploads push the copy's number past the one this computer gave out.
             uploadOn(copied, ToneId::studio);
             return uploadOn(copied, ToneId::soft).mark.stamp;
         },
         false},
        {"an older version's mark of that number",
         [](const SettingsSync::Upload& own, SettingsSync&) { return CloudUploadStamp{own.mark.stamp.number, ""}; },
         false},
        {"this run with a number it never gave out",
         [](const SettingsSync::Upload& own, SettingsSync&) {
             // This is a number far above any this run gave out, under this run's own run part.
             return CloudUploadStamp{9'000'000'000'000'000'000u, own.mark.stamp.run};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsSync sync = makeSync();
        sync.signedIn(sessionA);
        read(sync, sessionA, copyOf(withTone(ToneId::soft), at(1)));
        // A second computer works from a copy of the settings file: it is restored from this
        // computer's record after the read, then signs in and reads the same copy.
        SettingsSync copied = makeSync();
        copied.restore(sync.record(), std::nullopt, VcamControlSettings::defaults());
        copied.signedIn(sessionA);
        read(copied, sessionA, copyOf(withTone(ToneId::soft), at(1)));
        sync.changed(withTone(ToneId::soft), withTone(ToneId::warm));
        const SettingsSync::Upload own = *sync.beginUpload();
        // This computer's upload of warm fails, so only a mark in the copy can settle it.
        sync.uploadEnded(own, SettingsSync::Outcome::failed);
        const CloudUploadStamp mark = c.mark(own, copied);

        // Five seconds clears the retry wait that the failure set, so a pull may begin.
        now_ += 5s;
        ASSERT_TRUE(sync.beginPull());
        const auto settings = read(sync, sessionA, copyOf(withTone(ToneId::studio), at(3), {{own.mark.computer, mark}}));
        if (c.settled) {
            EXPECT_EQ(settings, withTone(ToneId::studio));
            EXPECT_FALSE(sync.owes("a"));
            // A mark that settles the upload leaves this computer's name unchanged.
            EXPECT_EQ(sync.record()["computer"], own.mark.computer);
            continue;
        }
        EXPECT_EQ(settings, withTone(ToneId::warm)) << "the pick is still owed";
        // It goes up under a new name, whose mark settles it.
        const auto again = sync.beginUpload();
        ASSERT_TRUE(again);
        EXPECT_NE(again->mark.computer, own.mark.computer);
        EXPECT_GT(again->mark.stamp.number, own.mark.stamp.number);
        EXPECT_EQ(again->fields, (SettingsFields{{"filter.tone", "warm"}}));
        // The refusal makes a pull follow; the copy then holds both marks, and the new one settles
        // warm.
        sync.uploadEnded(*again, SettingsSync::Outcome::documentChanged);
        ASSERT_TRUE(sync.beginPull());
        read(sync, sessionA, copyOf(withTone(ToneId::warm), at(4), {{own.mark.computer, mark}, {again->mark.computer, again->mark.stamp}}));
        EXPECT_FALSE(sync.owes("a"));
    }
}

TEST_F(SettingsSyncTest, AFilledInSettingIsOwedOnlyWhileTheCopyLacksIt) {
    VcamControlSettings shown = withTone(ToneId::presenting);
    shown.filter.quality = QualityPresetId::crisp;
    // This copy lacks the tone, so this computer's presenting fills it in and is owed.
    CloudSettingsResult lacking = copyOf(withTone(ToneId::soft), at(1));
    lacking.fields.erase("filter.tone");
    struct Case {
        const char* name;
        // Reads the account's copy, which lacks the tone or cannot be read, and leaves an upload
        // owed that holds this computer's tone.
        std::function<void(SettingsSync&)> fillIn;
        // What goes up once a read finds the tone the user picked on another computer.
        SettingsFields stillOwed;
    };
    const Case cases[] = {
        {"a copy that lacks the tone", [&](SettingsSync& sync) { read(sync, sessionA, lacking, shown); }, {}},
        {"no copy yet", [&](SettingsSync& sync) { read(sync, sessionA, CloudSettingsResult{}, shown); }, {}},
        {"a copy that cannot be read, replaced with a change",
         [&](SettingsSync& sync) {
             read(sync, sessionA, unreadableCopy(at(1)), shown);
             VcamControlSettings changed = shown;
             changed.filter.quality = QualityPresetId::subtle;
             sync.changed(shown, changed);
         },
         {{"filter.quality", "subtle"}}},
        {"a copy that lacks the tone, read by the run before",
         [&](SettingsSync& sync) {
             read(sync, sessionA, lacking, shown);
             sync.restore(sync.record(), std::nullopt, shown);
             sync.signedIn(sessionA2);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsSync sync = makeSync();
        sync.signedIn(sessionA);
        c.fillIn(sync);
        const SessionGeneration session = *sync.session();
        // An upload is made now only under sessionA; in the restored case the sync has signed in
        // again and has not read its copy.
        if (session == sessionA) {
            const auto upload = sync.beginUpload();
            ASSERT_TRUE(upload);
            EXPECT_EQ(upload->fields.at("filter.tone"), "presenting");
            // The refusal makes the read below due at once.
            sync.uploadEnded(*upload, SettingsSync::Outcome::documentChanged);
        }
        // The user picked "studio" on another computer meanwhile.
        ASSERT_TRUE(sync.beginPull());
        // The copy now holds the tone picked elsewhere, so the filled-in tone stops being owed and
        // studio stands.
        const auto settings = read(sync, session, copyOf(withTone(ToneId::studio), at(2)), shown);
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->filter.tone, ToneId::studio);
        const auto upload = sync.beginUpload();
        // Only a real change outlives that read: the subtle quality in the unreadable case, and
        // nothing in the others.
        EXPECT_EQ(upload ? upload->fields : SettingsFields{}, c.stillOwed);
    }
}

TEST_F(SettingsSyncTest, AReadOlderThanTheCopyThisComputerKnowsIsMadeAgainWhenAFailedReadWouldBe) {
    SettingsSync sync = makeSync();
    const SettingsSync::Upload upload = pickWarm(sync);
    // Signed in again while it is on its way; its landing comes before the new session's read,
    // which the store made before it. The store goes on answering that older copy twice.
    sync.signedIn(sessionA2);
    // The new session's pull begins before the upload lands with version at(2), so its answer can
    // be older than the version already known.
    ASSERT_TRUE(sync.beginPull());
    sync.uploadEnded(upload, SettingsSync::Outcome::landed, {at(2)});
    std::vector<std::chrono::seconds> waits;
    for (int stale = 0; stale < 3; ++stale) {
        if (stale > 0) {
            // Stale reads are retried like failed ones, after 5 s and then 10 s.
            const auto next = sync.nextChange(now_);
            ASSERT_TRUE(next);
            waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(*next - now_));
            // One millisecond before the named time nothing is due, and at that time the pull is.
            now_ = *next - 1ms;
            EXPECT_EQ(sync.due(), SettingsSync::Due::nothing) << "read again before its time";
            now_ += 1ms;
            ASSERT_EQ(sync.due(), SettingsSync::Due::pull);
            ASSERT_TRUE(sync.beginPull());
        }
        // The copy at at(1) is older than the at(2) the landing gave, so the pull is stale.
        EXPECT_EQ(sync.pulled(sessionA2, copyOf(withTone(ToneId::soft), at(1)), withTone(ToneId::warm)).kind,
                  SettingsSync::PullOutcome::Kind::stale);
        EXPECT_FALSE(sync.takesChanges()) << "still loading";
    }
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{5s, 10s}));
    // Twenty seconds covers the next wait, and this time the store answers at(2).
    now_ += 20s;
    ASSERT_EQ(sync.due(), SettingsSync::Due::pull);
    ASSERT_TRUE(sync.beginPull());
    // A read at the known version succeeds and ends the back-off.
    EXPECT_EQ(read(sync, sessionA2, copyOf(withTone(ToneId::warm), at(2))), withTone(ToneId::warm));
    EXPECT_EQ(sync.due(), SettingsSync::Due::nothing);
    EXPECT_EQ(sync.nextChange(now_), std::nullopt) << "the troubles in a row are over";
}

TEST_F(SettingsSyncTest, AnUploadRefusedBecauseTheCopyChangedReadsItAgainWithTheChangeOnTop) {
    SettingsSync sync = makeSync();
    const SettingsSync::Upload upload = pickWarm(sync);

    // The upload is refused because the copy moved on, so the sync marks itself outdated and wants
    // a pull before anything else.
    sync.uploadEnded(upload, SettingsSync::Outcome::documentChanged);
    EXPECT_EQ(sync.phase(), SettingsSync::Phase::outdated);
    EXPECT_EQ(sync.due(), SettingsSync::Due::pull) << "read again at once";
    VcamControlSettings elsewhere = withTone(ToneId::studio);
    elsewhere.filter.quality = QualityPresetId::crisp;
    VcamControlSettings expected = elsewhere;
    expected.filter.tone = ToneId::warm;
    ASSERT_TRUE(sync.beginPull());
    // The result is the other computer's studio and crisp, with the still-owed warm on top.
    EXPECT_EQ(read(sync, sessionA, copyOf(elsewhere, at(2))), expected);
    EXPECT_FALSE(sync.uploadsRefused());
    const auto again = sync.beginUpload();
    ASSERT_TRUE(again);
    // The retry is based on the version just read and carries only the owed tone; a refusal of
    // this kind does not count as uploads refused.
    EXPECT_EQ(again->basedOn, CloudDocumentVersion{at(2)});
    EXPECT_EQ(again->fields, (SettingsFields{{"filter.tone", "warm"}}));
    EXPECT_EQ(sync.accountSync(), AccountSync::inStep);
}

TEST_F(SettingsSyncTest, ARefusalOfTheCopyItWasMadeOnIsAFailedUploadTriedAgainEverLater) {
    SettingsSync sync = makeSync();
    sync.signedIn(sessionA);
    read(sync, sessionA, copyOf(withTone(ToneId::soft), at(1)));
    sync.changed(withTone(ToneId::soft), withTone(ToneId::warm));
    // The store refuses every upload, and its copy stays as it was.
    std::vector<std::chrono::seconds> triedAfter;
    // `last` is when the previous upload began, and each gap since then goes into triedAfter.
    auto last = now_;
    for (int round = 0; round < 12; ++round) {
        // Waits until something is due, and does it.
        for (int step = 0; step < 1000 && sync.due() == SettingsSync::Due::nothing; ++step) {
            now_ += 1s;
        }
        if (sync.due() == SettingsSync::Due::pull) {
            ASSERT_TRUE(sync.beginPull());
            // Each read finds the same at(1) copy, so the refused upload's base never moves on.
            read(sync, sessionA, copyOf(withTone(ToneId::soft), at(1)));
            continue;
        }
        const auto upload = sync.beginUpload();
        ASSERT_TRUE(upload);
        triedAfter.push_back(std::chrono::duration_cast<std::chrono::seconds>(now_ - last));
        last = now_;
        // The upload is refused on the very version it was based on, which counts as a failed
        // upload with a longer wait each time.
        sync.uploadEnded(*upload, SettingsSync::Outcome::documentChanged);
    }
    ASSERT_GE(triedAfter.size(), 5u);
    // The first upload goes at once after the change.
    EXPECT_EQ(triedAfter[0], 0s);
    for (std::size_t attempt = 2; attempt < triedAfter.size(); ++attempt) {
        EXPECT_GT(triedAfter[attempt], triedAfter[attempt - 1]) << "never sooner than the last time";
    }
    // The gaps grow but stay within ten minutes.
    EXPECT_LE(triedAfter.back(), 10min);
    EXPECT_TRUE(sync.uploadsRefused());
    EXPECT_EQ(sync.accountSync(), AccountSync::changesWaiting);
    EXPECT_TRUE(sync.owes("a"));

    // A pick goes at once, once: the read again, then its upload, with no wait between.
    while (sync.due() == SettingsSync::Due::nothing) {
        now_ += 1s;
    }
    if (sync.due() == SettingsSync::Due::upload) {
        sync.uploadEnded(*sync.beginUpload(), SettingsSync::Outcome::documentChanged);
    }
    // A new pick makes a pull due at once, back-off or not.
    sync.changed(withTone(ToneId::warm), withTone(ToneId::studio));
    ASSERT_EQ(sync.due(), SettingsSync::Due::pull);
    ASSERT_TRUE(sync.beginPull());
    read(sync, sessionA, copyOf(withTone(ToneId::soft), at(1)));
    // After that read, the upload is due immediately, with no wait between.
    ASSERT_EQ(sync.due(), SettingsSync::Due::upload) << "the pick waited for the back-off";
    sync.uploadEnded(*sync.beginUpload(), SettingsSync::Outcome::documentChanged);
    // The upload is refused once more, so the read that follows leaves nothing due and the
    // back-off applies again.
    while (sync.due() == SettingsSync::Due::nothing) {
        now_ += 1s;
    }
    ASSERT_TRUE(sync.beginPull());
    read(sync, sessionA, copyOf(withTone(ToneId::soft), at(1)));
    EXPECT_EQ(sync.due(), SettingsSync::Due::nothing) << "refused again: the next try waits";
}

TEST_F(SettingsSyncTest, AReadThatFindsAllLandedEndsTheTroublesInARow) {
    SettingsSync sync = makeSync();
    sync.signedIn(sessionA);
    read(sync, sessionA, copyOf(withTone(ToneId::soft), at(1)));
    // Three times over: an upload lands unheard, its retry is refused, and the read again finds
    // it landed. Each time is tried again as soon as the first.
    std::vector<std::chrono::seconds> waits;
    const ToneId picks[] = {ToneId::warm, ToneId::studio, ToneId::window};
    for (int incident = 0; incident < 3; ++incident) {
        sync.changed(VcamControlSettings::defaults(), withTone(picks[incident]));
        // This upload lands in the store, but this computer hears a failure.
        const auto landedUnheard = sync.beginUpload();
        ASSERT_TRUE(landedUnheard);
        sync.uploadEnded(*landedUnheard, SettingsSync::Outcome::failed);
        for (const bool readAgain : {false, true}) {
            // First comes the retry after the failure, which is refused, then the pull after the
            // refusal, which finds the mark.
            const auto next = sync.nextChange(now_);
            ASSERT_TRUE(next);
            waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(*next - now_));
            now_ = *next;
            if (readAgain) {
                ASSERT_TRUE(sync.beginPull());
                // Each incident's copy has a newer version, holds the pick and carries the mark of
                // the upload that went unheard.
                read(sync, sessionA, copyOf(withTone(picks[incident]), at(2 + incident),
                                            {{landedUnheard->mark.computer, landedUnheard->mark.stamp}}));
            } else {
                sync.uploadEnded(*sync.beginUpload(), SettingsSync::Outcome::documentChanged);
            }
        }
        EXPECT_FALSE(sync.owes("a"));
        EXPECT_EQ(sync.accountSync(), AccountSync::inStep);
    }
    // There are six waits, two per incident, all 5 s: a read that finds everything landed ends the
    // troubles, so the next incident starts again from the first retry.
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{5s, 5s, 5s, 5s, 5s, 5s}));
}

TEST_F(SettingsSyncTest, TheScheduleTriesAgainEverLaterAndShowsAnUploadLongOnItsWay) {
    SettingsSync sync = makeSync();
    sync.signedIn(sessionA);
    // Pulls that fail are tried again after 5 s, doubling up to five minutes.
    std::vector<std::chrono::seconds> waits;
    for (int failure = 0; failure < 9; ++failure) {
        ASSERT_TRUE(sync.beginPull());
        sync.pullFailed(sessionA);
        const auto next = sync.nextChange(now_);
        ASSERT_TRUE(next);
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(*next - now_));
        // Nothing is due a millisecond early, and the pull is due exactly at the named time.
        now_ = *next - 1ms;
        EXPECT_EQ(sync.due(), SettingsSync::Due::nothing);
        now_ += 1ms;
        EXPECT_EQ(sync.due(), SettingsSync::Due::pull);
    }
    // The waits double from 5 s through 5, 10, 20, 40, 80 and 160, then hold at 300 for the last
    // three.
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{5s, 10s, 20s, 40s, 80s, 160s, 300s, 300s, 300s}));
    EXPECT_EQ(sync.accountSync(), AccountSync::copyUnknown);

    // A change tries at once; an upload on its way shows changes waiting after 5 s.
    ASSERT_TRUE(sync.beginPull());
    sync.pullFailed(sessionA);
    // The change makes the pull due at once, despite the back-off.
    sync.changed(VcamControlSettings::defaults(), withTone(ToneId::warm));
    EXPECT_EQ(sync.due(), SettingsSync::Due::pull);
    ASSERT_TRUE(sync.beginPull());
    read(sync, sessionA, copyOf(withTone(ToneId::soft), at(1)));
    const auto upload = sync.beginUpload();
    ASSERT_TRUE(upload);
    // An upload that has just begun still reads as in step.
    EXPECT_EQ(sync.accountSync(), AccountSync::inStep);
    // The next change is when that upload will show as waiting, 5 s on.
    EXPECT_EQ(sync.nextChange(now_), now_ + 5s);
    now_ += 5s;
    EXPECT_EQ(sync.accountSync(), AccountSync::changesWaiting);
    sync.uploadEnded(*upload, SettingsSync::Outcome::landed, {at(2)});
    EXPECT_EQ(sync.accountSync(), AccountSync::inStep);
    // Once the upload lands, the sync is in step again and nothing is scheduled.
    EXPECT_EQ(sync.nextChange(now_), std::nullopt);
}

TEST_F(SettingsSyncTest, AWaitThatEndsWhileTheSyncIsLookedAtIsStillNamedAsTheNextChange) {
    SettingsSync sync = makeSync();
    sync.signedIn(sessionA);
    ASSERT_TRUE(sync.beginPull());
    sync.pullFailed(sessionA);
    const auto retry = sync.nextChange(now_);
    ASSERT_TRUE(retry);
    // Asked a moment early (a timer may fire so), the read is not due yet; by the time the timer
    // is armed again the wait has ended.
    now_ = *retry - 1ms;
    // This is the moment the timer looked, a millisecond before the retry.
    const SyncSchedule::TimePoint lookedAt = now_;
    ASSERT_EQ(sync.due(), SettingsSync::Due::nothing);
    now_ = *retry + 1ms;
    // Asked from that moment, nextChange still names the retry even though the clock has passed
    // it, so a timer armed again late still fires.
    EXPECT_EQ(sync.nextChange(lookedAt), retry) << "the read again would never be made";
    EXPECT_EQ(sync.nextChange(now_), std::nullopt) << "looked at after the wait ended, it is due, not next";
    EXPECT_EQ(sync.due(), SettingsSync::Due::pull);
}

TEST_F(SettingsSyncTest, WhatIsOwedOutlivesTheRunInTheRecordOrAnOlderVersionsMark) {
    SettingsSync written = makeSync();
    // a and b each fail a pull and get a change owed: warm to a, studio to b.
    for (const SessionGeneration& session : {sessionA, sessionB}) {
        written.signedIn(session);
        ASSERT_TRUE(written.beginPull());
        written.pullFailed(session);
        written.changed(VcamControlSettings::defaults(), withTone(session.uid == "a" ? ToneId::warm : ToneId::studio));
    }
    ASSERT_TRUE(written.beginPull());
    // Once b's copy is read, its owed studio goes up, and the record notes the path it carries
    // under the upload's number.
    read(written, sessionB, copyOf(VcamControlSettings::defaults(), at(1)));
    const auto upload = written.beginUpload();
    ASSERT_TRUE(upload);
    nlohmann::json record = written.record();
    EXPECT_EQ(record["carried"], (nlohmann::json{{"b", {{"filter.tone", upload->mark.stamp.number}}}}));
    // Adds an unknown setting path and an entry that is not fields; restore drops both.
    record["owed"]["a"]["filter.notASetting"] = 1;
    record["owed"]["c"] = "not fields";

    SettingsSync restored = makeSync();
    // Given a record, the uid and settings passed beside it add nothing, so the result matches
    // what was written.
    restored.restore(record, "a", withTone(ToneId::natural));
    EXPECT_EQ(restored.record(), written.record()) << "the record wins over a mark; unknown entries go";

    // An older version's record: only what is owed. This computer gets a mark of its own.
    restored.restore({{"owed", written.record()["owed"]}}, std::nullopt, VcamControlSettings::defaults());
    EXPECT_EQ(restored.record()["owed"], written.record()["owed"]);
    EXPECT_EQ(restored.record()["carried"], nlohmann::json::object());
    const auto mark = restored.record()["computer"];
    EXPECT_NE(mark, written.record()["computer"]);
    EXPECT_EQ(restored.record()["uploads"], 0);
    // A mark without its count is not taken: numbers counted afresh would pass for old uploads.
    restored.restore({{"owed", nlohmann::json::object()}, {"computer", mark}}, std::nullopt, VcamControlSettings::defaults());
    EXPECT_NE(restored.record()["computer"], mark);

    // A file without a record: the mark owed all of the file's settings to its account.
    restored.restore(nullptr, "a", withTone(ToneId::studio));
    restored.signedIn(sessionA);
    EXPECT_EQ(restored.due(), SettingsSync::Due::nothing) << "nothing goes before the copy is read";
    EXPECT_FALSE(restored.beginUpload());
    // Read over a copy holding the defaults, the file's studio stays on top, and b is owed
    // nothing.
    EXPECT_EQ(read(restored, sessionA, copyOf(VcamControlSettings::defaults(), at(1))), withTone(ToneId::studio));
    EXPECT_FALSE(restored.owes("b"));
}

} // namespace
} // namespace glimsora
