// A setting that the account's copy holds in a form this version cannot read (a wrong type, an
// unknown name, a number out of its range) counts as one the copy lacks: this computer's value
// stays, on screen and in the settings file, and goes up once to mend the copy.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

class DamagedSettingFaults : public SettingsFaultFixture {
protected:
    void SetUp() override {
        SettingsFaultFixture::SetUp();
        // This computer uses the second camera; the account's copy names the first.
        useCameras("pattern:640x480@30;pattern:640x480@30");
    }
    // This computer's settings: unlike the defaults and the other computer's in every setting the
    // cases damage.
    static VcamControlSettings thisComputersSettings() {
        VcamControlSettings settings = usersSettings();
        settings.source.cameraId = "synthetic-1-pattern";
        settings.lookPreset = LookPresetId::studio;
        settings.filter.eyeBags = 0.4f;
        settings.filter.clearSkin = 0.35f;
        settings.filter.quality = QualityPresetId::balanced;
        settings.filter.tone = ToneId::warm;
        return settings;
    }
    // The other computer's copy, with `typedValue` in place of the setting at `path`.
    void storeDamagedCloudCopy(const std::string& path, const nlohmann::json& typedValue) {
        nlohmann::json settings = firestore::firestoreValue(anotherComputersSettings());
        nlohmann::json* holder = &settings;
        std::string name = path;
        if (const std::size_t dot = path.find('.'); dot != std::string::npos) {
            holder = &settings["mapValue"]["fields"][path.substr(0, dot)];
            name = path.substr(dot + 1);
        }
        (*holder)["mapValue"]["fields"][name] = typedValue;
        documents().setDocumentFields("local-user", {{"uid", {{"stringValue", "local-user"}}}, {"settings", settings}});
    }
    nlohmann::json lastWriteMask() {
        const auto commits = documents().commits();
        return commits.empty() ? nlohmann::json() : commits.back()["writes"][0]["updateMask"]["fieldPaths"];
    }
};

TEST_F(DamagedSettingFaults, ThisComputersValueStaysAndMendsTheCopyOnce) {
    struct Case {
        const char* name;
        std::string path;
        nlohmann::json typedValue;
    };
    const auto typed = [](const char* type, nlohmann::json value) { return nlohmann::json{{type, std::move(value)}}; };
    const Case cases[] = {
        {"a strength as a text", "filter.clearSkin", typed("stringValue", "0.9")},
        {"a strength as null", "filter.clearSkin", typed("nullValue", "NULL_VALUE")},
        {"a strength beyond its range", "filter.eyeBags", typed("doubleValue", 7.5)},
        {"a strength below its range", "filter.eyeBags", typed("integerValue", "-2")},
        {"sharpening as a number", "filter.quality", typed("integerValue", "999")},
        {"an unknown sharpening", "filter.quality", typed("stringValue", "extreme")},
        {"an unknown look", "lookPreset", typed("stringValue", "glamour")},
        {"an unknown tone", "filter.tone", typed("stringValue", "sepia")},
        {"retouching on as a text", "filter.enabled", typed("stringValue", "yes")},
        {"the camera as a number", "source.cameraId", typed("integerValue", "5")},
        {"a strength as a map", "filter.eyeBags", typed("mapValue", {{"fields", {{"value", typed("doubleValue", 1)}}}})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        startOver();
        SettingsStore().save(thisComputersSettings());
        storeDamagedCloudCopy(test.path, test.typedValue);
        // The copy's readable settings, with this computer's value for the damaged one.
        const VcamControlSettings expected =
            withFields(anotherComputersSettings(), {{test.path, settingsFields(thisComputersSettings()).at(test.path)}});

        // Loaded once the upload that the load began has landed.
        startSignedInAndWait(LoadState::ready);
        EXPECT_EQ(model().message(), "") << "the rest of the copy is readable";
        EXPECT_EQ(model().settings().filter, expected.filter);
        EXPECT_EQ(model().settings().lookPreset, expected.lookPreset);
        EXPECT_EQ(model().settings().source, expected.source);
        EXPECT_EQ(settingsFile().filter, expected.filter) << "the file the camera follows";
        EXPECT_EQ(settingsFile().lookPreset, expected.lookPreset);
        // Only the damaged setting goes up, with this computer's mark, and mends the copy.
        EXPECT_EQ(documents().commits().size(), 1u);
        EXPECT_EQ(lastWriteMask(), nlohmann::json::array({"uid", "settings." + test.path, thisComputersMarkPath()}));
        EXPECT_TRUE(cloudHolds(expected)) << cloudSettings()->dump();

        // Mended: the next start has nothing to send.
        model_.reset();
        startSignedInAndWait(LoadState::ready);
        EXPECT_EQ(model().settings().filter, expected.filter);
        EXPECT_EQ(documents().commits().size(), 1u);
    }
}

} // namespace
} // namespace glimsora::testing
