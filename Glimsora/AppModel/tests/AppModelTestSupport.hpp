#pragma once

#include "Glimsora/Account/tests/CloudTestSupport.hpp"
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Account/FirestoreValues.hpp"
#include "Glimsora/AppCore/Settings/SettingsSanitizer.hpp"
#include "Platform/Capture/SyntheticCameras.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "tools/LocalBackend/TelemetryRoutes.hpp"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace glimsora {

// Settings in a failed expectation, as the settings file would hold them.
inline void PrintTo(const FilterSettings& filter, std::ostream* out) { *out << toJSON(filter).dump(); }
inline void PrintTo(const VcamControlSettings& settings, std::ostream* out) { *out << toJSON(settings).dump(); }
inline void PrintTo(ToneId tone, std::ostream* out) { *out << rawValue(tone); }
inline void PrintTo(SaveState state, std::ostream* out) {
    constexpr const char* names[] = {"idle", "dirty", "saving", "saved", "error"};
    *out << names[static_cast<int>(state)];
}
inline void PrintTo(AccountSync sync, std::ostream* out) {
    constexpr const char* names[] = {"in step", "changes waiting", "copy unknown"};
    *out << names[static_cast<int>(sync)];
}

} // namespace glimsora

namespace glimsora::testing {

constexpr const char* patternCamera = "synthetic-0-pattern";
constexpr const char* documentPath = "/v1/projects/glimsora-b0724/databases/(default)/documents/users/local-user";
constexpr const char* commitPath = "/v1/projects/glimsora-b0724/databases/(default)/documents:commit";
constexpr const char* tokenPath = "/api/telemetryToken";
constexpr const char* signInPath = "/v1/accounts:signInWithCustomToken";
constexpr const char* accountCopyNotLoaded =
    "Your account's settings could not be loaded. Changes stay on this computer until they can be.";

// The settings a user had chosen before this run: unlike the defaults in every value the tests
// read.
inline VcamControlSettings usersSettings() {
    VcamControlSettings settings;
    settings.filter.tone = ToneId::presenting;
    settings.filter.quality = QualityPresetId::crisp;
    settings.source.cameraId = patternCamera;
    return settings;
}

// Runs the main thread's events until `done` holds or a minute passes; returns `done()`.
inline bool runEventsUntil(const std::function<bool()>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline void runEventsFor(std::chrono::milliseconds duration) {
    runEventsUntil([] { return false; }, duration);
}

// Every analytics call, in order, as "capture NAME [key=value]", "identify UID" and so on.
class RecordingAnalytics final : public AppAnalytics {
public:
    std::vector<std::string> calls;

    void setup() override { calls.push_back("setup"); }
    void captureFirstLaunchIfNeeded() override { calls.push_back("first launch"); }
    void capture(const std::string& event, const AnalyticsProperties& properties) override {
        std::string call = "capture " + event;
        for (const auto& [key, value] : properties) {
            call += " " + key + "=" + std::get<std::string>(value);
        }
        calls.push_back(call);
    }
    void identify(const std::string& uid) override { calls.push_back("identify " + uid); }
    void reset() override { calls.push_back("reset"); }
};

// Counts the preview's runs (each start opens a telemetry session) and its preview-off reports.
class RecordingPreviewTelemetry final : public PreviewTelemetryRecording {
public:
    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    std::vector<std::optional<std::string>> previewOffCameras() const {
        std::lock_guard lock(mutex_);
        return previewOff_;
    }

    void startSession() override {
        std::lock_guard lock(mutex_);
        ++starts_;
    }
    void endSession() override {}
    void recordProcessedFrame(const FilterSettings&, const std::optional<std::string>&, PreviewTelemetryOutput,
                              std::optional<float>) override {}
    void recordPreviewOff(const FilterSettings&, const std::optional<std::string>& cameraID,
                          std::optional<float>) override {
        std::lock_guard lock(mutex_);
        previewOff_.push_back(cameraID);
    }

private:
    mutable std::mutex mutex_;
    int starts_ = 0;
    std::vector<std::optional<std::string>> previewOff_;
};

// The model against the local back end, with a container, home and XDG folders of its own, one
// synthetic pattern camera, and fakes that record analytics and the preview's runs.
class AppModelFixture : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        for (const char* folder : {"container", "home", "config", "data"}) {
            std::filesystem::create_directories(root_ / folder);
        }
        setenv("GLIMSORA_CONTAINER", (root_ / "container").c_str(), 1);
        setenv("HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        useCameras("pattern:640x480@30");
    }
    void TearDown() override {
        model_.reset();
        unsetenv(capture::syntheticCamerasVariable);
        unsetenv("GLIMSORA_CONTAINER");
        CloudFixture::TearDown();
    }

    static void useCameras(const char* cameras) { setenv(capture::syntheticCamerasVariable, cameras, 1); }

    GlimsoraAppModel& model() {
        if (!model_) {
            GlimsoraAppModelEnvironment environment;
            environment.cloud = cloudEnvironment();
            environment.preview.telemetry = previewTelemetry_;
            // Without models a start fails at once, which the model does not look at.
            environment.preview.modelFolders = [] { return std::vector<std::filesystem::path>{}; };
            environment.defaults = defaults();
            environment.activity = VcamActivityReader::Environment{
                .now = [] { return activityTime(); },
                .runningApplicationName = [](std::int64_t) { return std::optional<std::string>(); },
            };
            environment.telemetryCredentials = TelemetryCredentials(
                clock_.function(), {{std::make_shared<foundation::HeldContainer>(telemetryFolder()), ""}});
            environment.analytics = analytics_;
            environment.observeTelemetryCredentialRejected = [this](GlimsoraAppModel& model) {
                rejectCredential_ = [&model] { model.telemetryCredentialRejected(); };
            };
            environment.appVersion = "0.1.0";
            if (adjustEnvironment_) {
                adjustEnvironment_(environment);
            }
            model_ = std::make_unique<GlimsoraAppModel>(std::move(environment));
        }
        return *model_;
    }

    // Signs the back end's login user in and stores the session, as an earlier run of the app would.
    void storeSignedInSession() { signIn(*makeService()); }

    // Starts a sign-in and hands the login page's callback to the model.
    void completeASignIn() {
        model().beginSignIn(AuthProvider::google);
        model().handleOpenURL(followLoginPage(lastOpenedURL()).absoluteString());
    }

    // Starts the model with a stored session and waits until loading ends in `outcome`.
    void startSignedInAndWait(LoadState outcome) {
        storeSignedInSession();
        model().start();
        ASSERT_TRUE(runEventsUntil([&] {
            return outcome == LoadState::ready ? model().saveState() == SaveState::saved
                                               : model().loadState() == outcome;
        })) << model().message();
    }

    static foundation::Date activityTime() {
        return std::chrono::sys_days(std::chrono::year(2026) / 12 / 14) + std::chrono::hours(9);
    }

    std::filesystem::path settingsFolder() const {
        return root_ / "container" / "Library" / "Application Support" / "Glimsora";
    }
    std::filesystem::path telemetryFolder() const { return root_ / "telemetry"; }

    // The activity file the camera daemon writes, with a fresh heartbeat.
    void writeActivity(bool active, const std::string& streamStatus = "streaming") {
        const std::string now = foundation::formatISO8601(activityTime());
        nlohmann::json clients = nlohmann::json::array();
        if (active) {
            clients.push_back({{"pid", 4242}, {"signingID", "zoom"}});
        }
        const nlohmann::json activity = {{"active", active},       {"clientCount", clients.size()},
                                         {"clients", clients},     {"updatedAt", now},
                                         {"heartbeatAt", now},     {"streamStatus", streamStatus}};
        foundation::createDirectories(settingsFolder());
        foundation::writeFileAtomically(settingsFolder() / "activity.json", activity.dump());
    }

    VcamControlSettings settingsFile() const {
        return SettingsStore().read().settings;
    }
    // The field of the account's copy where this computer's uploads leave their mark.
    static std::string thisComputersMarkPath() {
        return "uploads." + SettingsStore().read().syncRecord.at("computer").get<std::string>();
    }
    // The user's cloud copy, as an earlier save left it.
    void storeCloudCopy(const VcamControlSettings& settings) {
        documents().setDocumentFields("local-user", {{"uid", {{"stringValue", "local-user"}}},
                                                     {"settings", firestore::firestoreValue(settings)}});
    }

    std::unique_ptr<GlimsoraAppModel> model_;
    std::shared_ptr<RecordingAnalytics> analytics_ = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<RecordingPreviewTelemetry> previewTelemetry_ = std::make_shared<RecordingPreviewTelemetry>();
    std::function<void()> rejectCredential_;
    // Changes what the next model is built on.
    std::function<void(GlimsoraAppModelEnvironment&)> adjustEnvironment_;
};

// The model with the user's cloud copy at hand, for the faults that lose or overwrite settings.
class SettingsFaultFixture : public AppModelFixture {
protected:
    // A fresh back end and settings folder for the next case of a table.
    void startOver() {
        model_.reset();
        backend_.reset();
        identity().setClock(clock_.function());
        std::filesystem::remove_all(settingsFolder());
    }
    // Starts over with `file` as the settings file (none: no file) and the user's settings as the
    // account's copy, whose first pull gets `failure`; returns once loading ended.
    void startWithAFailedPull(const std::optional<VcamControlSettings>& file,
                              const localbackend::ScriptedAnswer& failure) {
        startOver();
        if (file) {
            SettingsStore().save(*file);
        }
        storeCloudCopy(usersSettings());
        backend_.script(documentPath, failure);
        startSignedInAndWait(LoadState::ready);
    }
    std::optional<nlohmann::json> cloudSettings() {
        const auto fields = documents().documentFields("local-user");
        return fields && fields->contains("settings") ? std::optional(fields->at("settings")) : std::nullopt;
    }
    bool cloudHolds(const VcamControlSettings& settings) { return cloudSettings() == firestore::firestoreValue(settings); }
    // The cloud copy's settings as the app reads them; the defaults without a copy.
    VcamControlSettings cloudCopy() {
        const auto settings = cloudSettings();
        const auto json = settings ? firestore::firestoreValueToJSON(&*settings) : std::nullopt;
        return SettingsSanitizer::sanitizeJSONObject(json.value_or(nlohmann::json::object()), std::nullopt);
    }

    // What another computer of the user's saved to the account.
    static VcamControlSettings anotherComputersSettings() {
        VcamControlSettings settings = usersSettings();
        settings.filter.tone = ToneId::studio;
        settings.filter.quality = QualityPresetId::balanced;
        return settings;
    }
    // Changes the tone and the sharpening, which the user's settings hold otherwise.
    void changeSomething() {
        model().changeTone(ToneId::warm);
        model().changeSharpen(QualityPresetId::subtle);
    }
    std::vector<std::filesystem::path> settingsFolderEntries() const {
        std::vector<std::filesystem::path> entries;
        for (const auto& entry : std::filesystem::directory_iterator(settingsFolder())) {
            entries.push_back(entry.path().filename());
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }
};

// The model with the user's cloud copy, trying again and showing changes waiting within a test's
// patience.
class QuickSyncFixture : public SettingsFaultFixture {
protected:
    void SetUp() override {
        SettingsFaultFixture::SetUp();
        adjustEnvironment_ = [](GlimsoraAppModelEnvironment& environment) {
            environment.firstSyncRetry = std::chrono::milliseconds(200);
            environment.uploadShownAsWaitingAfter = std::chrono::milliseconds(300);
        };
    }
    // Loaded, with nothing left to save.
    bool loaded() { return model().loadState() == LoadState::ready && model().saveState() == SaveState::saved; }

    // Another computer writes `value` (a typed value) at `path` ("filter.tone") of the account's
    // copy; everything else of the copy stays.
    void anotherComputerWrites(const std::string& path, const nlohmann::json& value) {
        nlohmann::json fields = *documents().documentFields("local-user");
        nlohmann::json* level = &fields["settings"];
        std::string rest = path;
        for (std::size_t dot = rest.find('.'); dot != std::string::npos; dot = rest.find('.')) {
            level = &(*level)["mapValue"]["fields"][rest.substr(0, dot)];
            rest = rest.substr(dot + 1);
        }
        (*level)["mapValue"]["fields"][rest] = value;
        documents().setDocumentFields("local-user", std::move(fields));
    }
    void anotherComputerPicks(ToneId tone) {
        anotherComputerWrites("filter.tone", {{"stringValue", std::string(rawValue(tone))}});
    }
    void pickAndWaitForItToLand(ToneId tone) {
        model().changeTone(tone);
        ASSERT_TRUE(runEventsUntil([&] { return loaded() && cloudCopy().filter.tone == tone; })) << model().message();
    }
    // What a read of the account's copy answers now.
    nlohmann::json readAnswerNow() {
        return {{"name", "projects/glimsora-b0724/databases/(default)/documents/users/local-user"},
                {"fields", *documents().documentFields("local-user")},
                {"createTime", *documents().documentUpdateTime("local-user")},
                {"updateTime", *documents().documentUpdateTime("local-user")}};
    }
};

// Counts the queued calls the model has run: each background job's completion is one.
class CompletionCounter final : public QObject {
public:
    explicit CompletionCounter(QObject& model) { model.installEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++count_;
        return QObject::eventFilter(watched, event);
    }

private:
    int count_ = 0;
};

} // namespace glimsora::testing
