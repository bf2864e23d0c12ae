/*
 * Tests SettingsStore against real files, using a fresh temporary container for each test that is
 * named through GLIMSORA_CONTAINER. The tests cover reading with no file, a legacy file or a
 * damaged file; saving, with its sanitising, key order and whole-file writes; refusing special
 * files; and revealing the file. store_ is built before SetUp sets the variable, so the store must
 * find the container at each call.
 */
#include "Glimsora/AppCore/Model/JSONCoding.hpp"
#include "Glimsora/AppCore/Settings/SettingsStore.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "Platform/Workspace/tests/DesktopToolStandIns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace glimsora;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as text, so it can be compared byte for byte with the expected output.
std::string contents(const fs::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A private shared container, with stand-ins for the desktop's file-manager tools on PATH that
// record their arguments.
class SettingsStoreTest : public ::testing::Test {
protected:
    // mkdtemp fills in the X characters in place, so the pattern must be a writable array.
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-settings-XXXXXX";
        container_ = mkdtemp(pattern);
        setenv("GLIMSORA_CONTAINER", container_.c_str(), 1);
        current_ = container_ / "Library/Application Support/Glimsora/config.json";
        legacy_ = container_ / "Library/Application Support/PallavornControl/config.json";
    }
    void TearDown() override { fs::remove_all(container_); }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    fs::path container_;
    fs::path current_;
    fs::path legacy_;
    SettingsStore store_;
    DesktopToolStandIns tools_;
};

} // namespace

// The read must make nothing: the container stays empty, though the path it reports is the current
// file.
TEST_F(SettingsStoreTest, WithoutAFileReadsTheDefaultsAndCreatesNothing) {
    const auto result = store_.read();
    EXPECT_EQ(result, (SettingsReadResult{VcamControlSettings::defaults(), current_, false, nullptr}));
    EXPECT_TRUE(fs::is_empty(container_));
    EXPECT_EQ(store_.configDirectory("Glimsora"), current_.parent_path());
}

// A save without a record leaves none in the file, and the record reads back as null.
TEST_F(SettingsStoreTest, TheSyncRecordIsWrittenWithTheSettingsAndReadBack) {
    const nlohmann::json record = {{"owed", {{"uid-1", {{"filter.tone", "warm"}}}}}};
    store_.save(VcamControlSettings::defaults());
    EXPECT_TRUE(store_.read().syncRecord.is_null()) << "a file without a record has none";
    store_.save(VcamControlSettings::defaults(), record);
    const auto result = store_.read();
    EXPECT_EQ(result.syncRecord, record);
    EXPECT_EQ(result.settings.filter, VcamControlSettings::defaults().filter);
}

// The legacy file is read, but the current path is reported. Its filter's sharpen value does not
// set quality.
TEST_F(SettingsStoreTest, ReadsTheLegacyFileUntilTheFirstSave) {
    write(legacy_, R"({"lookPreset": "studio", "filter": {"sharpen": 0.4, "clearSkin": 0.3}})");
    auto result = store_.read();
    EXPECT_TRUE(result.exists);
    EXPECT_EQ(result.path, current_);
    EXPECT_EQ(result.settings.lookPreset, LookPresetId::studio);
    EXPECT_EQ(result.settings.filter.quality, QualityPresetId::balanced);
    EXPECT_EQ(result.settings.filter.clearSkin, 0.3f);

    // The save writes only the current file: the legacy text is untouched and is no longer read.
    store_.save(VcamControlSettings::defaults());
    EXPECT_EQ(contents(legacy_), R"({"lookPreset": "studio", "filter": {"sharpen": 0.4, "clearSkin": 0.3}})");
    EXPECT_EQ(store_.read().settings.lookPreset, LookPresetId::polished) << "the current file wins from now on";
}

// An array reads as defaults, not as the legacy file's studio preset.
TEST_F(SettingsStoreTest, AnArrayReadsAsDefaultsButOtherDamageThrows) {
    write(current_, "[1, 2, 3]");
    write(legacy_, R"({"lookPreset": "studio"})");
    const auto result = store_.read();
    EXPECT_TRUE(result.exists);
    EXPECT_EQ(result.settings, VcamControlSettings::defaults());

    // Each of these must throw: a bare number, an empty file, cut-off JSON, a string, trailing
    // text, and a number beyond a double's range.
    for (const char* damaged : {"42", "", "{\"filter\": ", "\"text\"", "{} trailing", "{\"filter\": {\"sharpen\": 1e999}}"}) {
        write(current_, damaged);
        EXPECT_THROW(store_.read(), DecodingError) << "'" << damaged << "' must not fall back to the legacy file";
    }
    fs::remove(current_);
    fs::create_directory(current_);
    EXPECT_THROW(store_.read(), std::system_error);
}

// The expected record shows what save changes. The look preset becomes none, gain 1.7 and clear
// skin 1.4 clamp to 1, mask bypass and debug mode are turned off, a blank camera id is dropped,
// the schema version becomes 2, and updatedAt becomes the save time.
TEST_F(SettingsStoreTest, SaveWritesTheSanitisedRecordWithItsInvariants) {
    VcamControlSettings settings;
    settings.lookPreset = LookPresetId::studio;
    settings.filter.enabled = false;
    settings.filter.gain = 1.7f;
    settings.filter.maskBypass = true;
    settings.filter.debugMode = VcamRetouchDebugMode::montage;
    settings.filter.clearSkin = 1.4f;
    settings.filter.eyeWhite = 0.22f;
    settings.source.cameraId = "   ";
    settings.schemaVersion = 9;
    settings.updatedAt = "1999-01-01T00:00:00Z";

    // One second back because the stamp keeps whole seconds: a save at hh:mm:05.7 is stamped :05,
    // which is still after :04.7.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    const auto result = store_.save(settings);
    EXPECT_EQ(result.path, current_);

    VcamControlSettings expected = settings;
    expected.lookPreset = LookPresetId::none;
    expected.filter.gain = 1;
    expected.filter.maskBypass = false;
    expected.filter.debugMode = VcamRetouchDebugMode::off;
    expected.filter.clearSkin = 1;
    expected.source.cameraId = std::nullopt;
    expected.schemaVersion = 2;
    expected.updatedAt = result.settings.updatedAt;
    EXPECT_EQ(result.settings, expected);
    const auto stamp = foundation::parseISO8601(result.settings.updatedAt.value_or(""));
    ASSERT_TRUE(stamp.has_value());
    EXPECT_GE(*stamp, before);
    // Year, month, day, T, time and Z come to 4+1+2+1+2+1+2+1+2+1+2+1 = 20 characters.
    EXPECT_EQ(result.settings.updatedAt->size(), 20u) << "whole seconds with Z";

    // The file must equal encode() of the expected record and decode back to it. 0.22 must be
    // written short, not as the float's longer expansion, and an empty source must be written as
    // {}.
    const std::string text = contents(current_);
    EXPECT_EQ(text, SettingsStore::encode(expected));
    EXPECT_EQ(vcamControlSettingsFromJSON(nlohmann::json::parse(text)), expected);
    EXPECT_NE(text.find("\"eyeWhite\": 0.22,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"source\": {}"), std::string::npos) << text;
    // Keys in ascending order at every level.
    const char* order[] = {"\"filter\"", "\"clearSkin\"", "\"debugMode\"", "\"enabled\"", "\"eyeBags\"",
                           "\"eyeSharp\"", "\"eyeWhite\"", "\"gain\"", "\"maskBypass\"", "\"perspectiveStrength\"",
                           "\"quality\"", "\"teeth\"", "\"tone\"", "\"wrinkles\"", "\"lookPreset\"",
                           "\"schemaVersion\"", "\"source\"", "\"updatedAt\""};
    // Each key is searched from the previous key's position, so the nested filter keys must fall
    // between filter and lookPreset.
    std::size_t position = 0;
    for (const char* key : order) {
        const auto found = text.find(key, position);
        ASSERT_NE(found, std::string::npos) << key << " out of order in\n" << text;
        position = found;
    }
}

// A NaN cannot be encoded, and the file keeps its earlier text.
TEST_F(SettingsStoreTest, FailedSavesLeaveTheLastCompleteFile) {
    store_.save(VcamControlSettings::defaults());
    const std::string saved = contents(current_);

    VcamControlSettings broken;
    broken.filter.teeth = std::nanf("");
    EXPECT_THROW(store_.save(broken), EncodingError);
    EXPECT_EQ(contents(current_), saved);

    // The folder cannot take a new file: the old one stays whole and no temporary file is left.
    const fs::path folder = current_.parent_path();
    // A plain file at the folder's path stops the save from writing there. Once the folder is
    // restored, the earlier file must be unchanged.
    fs::rename(folder, container_ / "moved");
    write(folder, "not a folder");
    EXPECT_THROW(store_.save(VcamControlSettings::defaults()), std::system_error);
    fs::remove(folder);
    fs::rename(container_ / "moved", folder);
    EXPECT_EQ(contents(current_), saved);

    // After one successful save, config.json must be alone in the folder: no temporary file is
    // left behind.
    store_.save(VcamControlSettings::defaults());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{"config.json"});
}

// Opening a FIFO that has no writer blocks, and /dev/zero never ends, so both reads must fail at
// once.
TEST_F(SettingsStoreTest, ASettingsFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    fs::create_directories(current_.parent_path());
    ASSERT_EQ(mkfifo(current_.c_str(), 0600), 0);
    EXPECT_THROW(store_.read(), std::system_error);
    fs::remove(current_);
    fs::create_symlink("/dev/zero", current_);
    EXPECT_THROW(store_.read(), std::system_error);
    fs::remove(current_);
    // 2 << 20 is 2,097,152 spaces, so this file exceeds 2 MiB even though it begins with valid
    // JSON.
    write(current_, "{\"lookPreset\": \"studio\"}" + std::string(2 << 20, ' '));
    EXPECT_THROW(store_.read(), DamagedSettingsFile) << "far larger than any settings file";
}

TEST_F(SettingsStoreTest, RevealShowsTheFileThatIsReadElseItsFolder) {
    tools_.install("dbus-send", 0);
    tools_.install("xdg-open", 0);
    // Neither file: the current folder is made and opened.
    store_.revealSettings();
    EXPECT_EQ(tools_.awaitArguments("xdg-open"), workspace::fileURL(current_.parent_path()) + "\n");
    EXPECT_TRUE(fs::is_directory(current_.parent_path()));
    EXPECT_FALSE(fs::exists(tools_.argumentsFile("dbus-send")));

    const struct {
        const char* name;
        std::vector<fs::path> files;
        fs::path shown;
    } cases[] = {
        {"the legacy file alone", {legacy_}, legacy_},
        {"both files", {legacy_, current_}, current_},
    };
    for (const auto& c : cases) {
        for (const auto& file : c.files) {
            write(file, "{}");
        }
        // Clears the last record so the wait sees only this call's arguments.
        fs::remove(tools_.argumentsFile("dbus-send"));
        store_.revealSettings();
        const auto arguments = tools_.awaitArguments("dbus-send");
        ASSERT_TRUE(arguments) << c.name;
        EXPECT_NE(arguments->find("\narray:string:" + workspace::fileURL(c.shown) + "\n"), std::string::npos)
            << c.name << ":\n" << *arguments;
    }
}
