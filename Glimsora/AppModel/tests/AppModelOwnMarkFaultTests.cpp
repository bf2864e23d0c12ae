// Only an upload of this computer's that landed settles a pick: never one of a second computer
// working from a copy of this computer's settings file, nor the marks that a settings file restored
// from a backup or a mark damaged in the account's copy would take for this computer's.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* thisComputer = "container";
constexpr const char* otherComputer = "other-container";

class OwnMarkFixture : public QuickSyncFixture {
protected:
    // Both computers' settings folders emptied, a fresh back end, and this computer's to run next.
    void startOverOnBoth() {
        startOver();
        std::filesystem::remove_all(root_ / otherComputer);
        runOn(thisComputer);
    }
    // The next model runs on `computer`: this one or another one of the user's, each with a
    // settings folder of its own.
    void runOn(const char* computer) {
        model_.reset();
        setenv("GLIMSORA_CONTAINER", (root_ / computer).c_str(), 1);
    }
    std::filesystem::path settingsFileOf(const char* computer) const {
        return root_ / computer / "Library" / "Application Support" / "Glimsora" / SettingsStore::fileName;
    }
    // As a home folder copied to a new computer, or synced between two, carries it.
    void copySettingsFile(const char* from, const char* to) {
        std::filesystem::create_directories(settingsFileOf(to).parent_path());
        std::filesystem::copy_file(settingsFileOf(from), settingsFileOf(to),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void startOn(const char* computer) {
        runOn(computer);
        startSignedInAndWait(LoadState::ready);
    }
    // Starts this computer with its settings file put back as a backup held it before two of its
    // picks landed: its upload count is behind its mark in the account's copy.
    void startFromABackupTakenBeforeTwoUploads() {
        startOn(thisComputer);
        const std::string backup = foundation::readFile(settingsFileOf(thisComputer));
        pickAndWaitForItToLand(ToneId::soft);
        pickAndWaitForItToLand(ToneId::studio);
        runOn(thisComputer);
        foundation::writeFileAtomically(settingsFileOf(thisComputer), backup);
        startOn(thisComputer);
    }
    // Picks `tone`, whose upload gets `answer`, and quits before it is tried again.
    void pickAndQuitAfterItsUploadFailed(ToneId tone, const localbackend::ScriptedAnswer& answer) {
        backend_.script(commitPath, answer);
        model().changeTone(tone);
        ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::error; }));
        model().finishSavingBeforeQuit(100ms);
        model_.reset();
    }
    // Another computer's write, made after this computer read the copy: this computer's next
    // upload is refused and the copy read again.
    void anotherComputerWritesMeanwhile() {
        anotherComputerWrites("filter.quality", {{"stringValue", std::string(rawValue(QualityPresetId::subtle))}});
    }
    // The account's copy of this computer's mark holds `number` in place of the upload's.
    void damageThisComputersMark(const std::string& number) {
        nlohmann::json fields = *documents().documentFields("local-user");
        const std::string computer = SettingsStore().read().syncRecord.at("computer").get<std::string>();
        nlohmann::json& mark = fields.at("uploads").at("mapValue").at("fields").at(computer);
        nlohmann::json& held = mark.contains("integerValue") ? mark : mark["mapValue"]["fields"]["number"];
        held = {{"integerValue", number}};
        documents().setDocumentFields("local-user", std::move(fields));
    }
};

// --- Only this computer's uploads settle its picks ---

class OwnMarkFaults : public OwnMarkFixture {};

TEST_F(OwnMarkFaults, APickIsSettledOnlyByAnUploadOfThisComputersThatLanded) {
    const auto failed = localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable.");
    struct Case {
        const char* name;
        // Runs the two computers; ends with this computer running, its last pick's fate decided.
        std::function<void()> run;
        // The tone that the account, this computer's screen and its settings file hold then.
        ToneId expected;
    };
    const Case cases[] = {
        {"the other computer works from a copy: its first upload has the number of this pick's",
         [&] {
             startOn(thisComputer);
             copySettingsFile(thisComputer, otherComputer);
             pickAndQuitAfterItsUploadFailed(ToneId::window, failed);
             startOn(otherComputer);
             pickAndWaitForItToLand(ToneId::studio);
             startOn(thisComputer);
         },
         ToneId::window},
        {"the other computer works from a copy and has uploaded more often than this one",
         [&] {
             startOn(thisComputer);
             copySettingsFile(thisComputer, otherComputer);
             pickAndQuitAfterItsUploadFailed(ToneId::window, failed);
             startOn(otherComputer);
             pickAndWaitForItToLand(ToneId::soft);
             pickAndWaitForItToLand(ToneId::studio);
             startOn(thisComputer);
         },
         ToneId::window},
        {"this computer's pick landed unheard before the copy's newer pick, whose number is lower",
         [&] {
             startOn(thisComputer);
             copySettingsFile(thisComputer, otherComputer);
             pickAndWaitForItToLand(ToneId::soft);
             pickAndQuitAfterItsUploadFailed(ToneId::window, localbackend::ScriptedAnswer::dropped().afterTheRoute());
             ASSERT_EQ(cloudCopy().filter.tone, ToneId::window) << "the upload landed";
             startOn(otherComputer);
             pickAndWaitForItToLand(ToneId::studio);
             startOn(thisComputer);
         },
         ToneId::studio},
        {"a settings file restored from a backup: a pick refused because another computer wrote",
         [&] {
             startFromABackupTakenBeforeTwoUploads();
             anotherComputerWritesMeanwhile();
             model().changeTone(ToneId::window);
         },
         ToneId::window},
        {"a settings file restored from a backup: a pick whose upload failed, and a start again",
         [&] {
             startFromABackupTakenBeforeTwoUploads();
             pickAndQuitAfterItsUploadFailed(ToneId::window, failed);
             startOn(thisComputer);
         },
         ToneId::window},
        {"this computer's mark damaged to a huge number: a pick refused because another computer wrote",
         [&] {
             startOn(thisComputer);
             pickAndWaitForItToLand(ToneId::soft);
             damageThisComputersMark("9000000000000000000");
             anotherComputerWritesMeanwhile();
             model().changeTone(ToneId::window);
         },
         ToneId::window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOverOnBoth();
        storeCloudCopy(usersSettings());
        c.run();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(runEventsUntil([&] { return loaded() && model().accountSync() == AccountSync::inStep; }))
            << model().message();
        EXPECT_EQ(cloudCopy().filter.tone, c.expected) << "the account";
        EXPECT_EQ(model().settings().filter.tone, c.expected) << "the screen";
        EXPECT_EQ(settingsFile().filter.tone, c.expected) << "the settings file";
        EXPECT_EQ(model().message(), "");
    }
}

} // namespace
} // namespace glimsora::testing
