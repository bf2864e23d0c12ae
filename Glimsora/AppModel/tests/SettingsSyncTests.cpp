// The sync's decisions on their own: what is owed to whom, and when an upload may go.
#include "Glimsora/AppModel/SettingsSync.hpp"

#include <gtest/gtest.h>

namespace glimsora {
namespace {

VcamControlSettings withTone(ToneId tone) {
    VcamControlSettings settings;
    settings.filter.tone = tone;
    return settings;
}

TEST(SettingsSyncTest, AChangeIsOwedToTheAccountItWasMadeInAndGoesOnlyOnceThatAccountWasRead) {
    SettingsSync sync;
    const VcamControlSettings defaults = VcamControlSettings::defaults();
    sync.changed(std::nullopt, defaults, withTone(ToneId::studio));
    EXPECT_EQ(sync.record(), (nlohmann::json{{"owed", nlohmann::json::object()}})) << "signed out, nobody is owed";

    sync.changed("a", defaults, withTone(ToneId::warm));
    EXPECT_FALSE(sync.beginUpload("a")) << "a's copy was not read";
    EXPECT_EQ(sync.read("b", withTone(ToneId::studio)), withTone(ToneId::studio)) << "b is owed nothing";
    EXPECT_FALSE(sync.beginUpload("a")) << "the copy read last is b's";

    VcamControlSettings copy = defaults;
    copy.filter.quality = QualityPresetId::crisp;
    VcamControlSettings expected = copy;
    expected.filter.tone = ToneId::warm;
    EXPECT_EQ(sync.read("a", copy), expected) << "the change goes on top of the copy read";
    const auto upload = sync.beginUpload("a");
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->fields, (SettingsFields{{"filter.tone", "warm"}}));
    EXPECT_FALSE(sync.beginUpload("a")) << "one upload at a time";

    // Changed again while on its way: the landing settles only what it carried.
    sync.changed("a", withTone(ToneId::warm), withTone(ToneId::presenting));
    sync.changed("a", withTone(ToneId::presenting), [] {
        VcamControlSettings settings = withTone(ToneId::presenting);
        settings.source.cameraId = "camera";
        return settings;
    }());
    sync.uploadEnded(*upload, true);
    const auto next = sync.beginUpload("a");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->fields, (SettingsFields{{"filter.tone", "presenting"}, {"source.cameraId", "camera"}}));
    sync.uploadEnded(*next, false);
    EXPECT_TRUE(sync.owes("a")) << "a failed upload settles nothing";
    sync.uploadEnded(*sync.beginUpload("a"), true);
    EXPECT_FALSE(sync.owes("a"));
}

TEST(SettingsSyncTest, WhatIsOwedOutlivesTheRunInTheRecordOrAnOlderVersionsMark) {
    SettingsSync written;
    written.changed("a", VcamControlSettings::defaults(), withTone(ToneId::warm));
    written.changed("b", VcamControlSettings::defaults(), withTone(ToneId::studio));
    nlohmann::json record = written.record();
    record["owed"]["a"]["filter.notASetting"] = 1;
    record["owed"]["c"] = "not fields";

    SettingsSync restored;
    restored.restore(record, "a", withTone(ToneId::natural));
    EXPECT_EQ(restored.record(), written.record()) << "the record wins over a mark; unknown entries go";

    // A file without a record: the mark owed all of the file's settings to its account.
    restored.restore(nullptr, "a", withTone(ToneId::studio));
    EXPECT_EQ(restored.read("a", VcamControlSettings::defaults()), withTone(ToneId::studio));
    EXPECT_FALSE(restored.owes("b"));
}

} // namespace
} // namespace glimsora
