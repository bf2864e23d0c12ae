#include "Platform/SystemExtensions/UserUnitExtensionManager.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/SystemExtensions/UserUnit.hpp"
#include "Platform/SystemExtensions/tests/ExtensionTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace sysext;
using namespace sysext::testing;
namespace fs = std::filesystem;

namespace {

// Read by writeExtension into Info.json, by unitFile for the unit name
// "co.example.camera.service", and by submit as its default name.
constexpr const char* identifier = "co.example.camera";

// An application tree carrying the test daemon as its extension, a private unit folder and
// module folder, and a command runner that records systemctl calls.
class UserUnitTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder under /tmp. The daemon logs its starts to the file named by
    // SYSEXT_DAEMON_RECORD, which countStarts and lastStartedPid read back. SYSEXT_DAEMON_EXIT is
    // cleared here because the environment belongs to the whole process, and
    // RestartsADaemonThatFails sets it.
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-sysext-XXXXXX";
        root_ = mkdtemp(pattern);
        record_ = root_ / "daemon.log";
        setenv("SYSEXT_DAEMON_RECORD", record_.c_str(), 1);
        unsetenv("SYSEXT_DAEMON_EXIT");
        writeExtension("7");
        fs::create_directories(root_ / "modules");
        fs::create_directories(root_ / "sbin");
        // An executable script in sbin, which is one of the programFolders, so the manager finds a
        // module loader. The approval test removes it to get the "modprobe is missing" reason.
        foundation::writeFileAtomically(moduleLoader(), "#!/bin/sh\n", {.fileMode = 0755});
    }
    // The manager is destroyed before its folders are removed, so it ends while the tree still
    // exists.
    void TearDown() override {
        manager_.reset();
        fs::remove_all(root_);
    }

    // Overwrites both Info.json and the daemon, so calling this again with "8" presents a newer
    // build of the same extension. The space in "camera daemon" makes ExecStart need quoting. The
    // daemon binary comes from the path in SYSEXT_TEST_DAEMON.
    void writeExtension(const std::string& version) {
        const fs::path bundle = root_ / "app/Library/SystemExtensions/camera.systemextension";
        fs::create_directories(bundle);
        std::ofstream(bundle / "Info.json") << R"({"CFBundleIdentifier": ")" << identifier
                                            << R"(", "CFBundleVersion": ")" << version
                                            << R"(", "CFBundleExecutable": "camera daemon"})";
        fs::copy_file(std::getenv("SYSEXT_TEST_DAEMON"), bundle / "camera daemon", fs::copy_options::overwrite_existing);
    }

    // Each call builds a new Configuration over the same root. serviceManager decides whether
    // runtime/systemd/private exists, and usesServiceManager follows it: true after start(true),
    // false after start(false). The environment and writableFolders arguments let tests vary what
    // a start passes, without changing the tree.
    void start(bool serviceManager, std::optional<SystemPart> part = std::nullopt,
               std::vector<std::pair<std::string, std::string>> environment = {},
               std::vector<fs::path> writableFolders = {}) {
        UserUnitExtensionManager::Configuration configuration;
        configuration.application = {root_ / "app", root_ / "app"};
        configuration.unitFolder = root_ / "units";
        configuration.runtimeFolder = root_ / "runtime";
        if (serviceManager) {
            fs::create_directories(root_ / "runtime/systemd");
            // An empty file is enough: only its presence is tested.
            std::ofstream(root_ / "runtime/systemd/private");
        }
        configuration.modulesFolder = root_ / "modules";
        // bin is never created, so the loader can only be found in sbin.
        configuration.programFolders = {root_ / "bin", root_ / "sbin"};
        configuration.systemPart = std::move(part);
        configuration.environment = std::move(environment);
        configuration.writableFolders = std::move(writableFolders);
        // 20 ms by default. A test raises it to an hour so that only approveSystemPart, and not
        // polling for the module folder, can end a wait.
        configuration.approvalPollInterval = approvalPollInterval_;
        // Stands in for pkexec. It records the call, and with status 0 it creates
        // modules/v4l2loopback, which is what a successful load looks like to the manager. Then it
        // runs answerApproval_, which may block to mimic a user who has not answered yet.
        configuration.runApproval = [this](const std::string& program, const std::vector<std::string>& arguments) {
            std::string line = program;
            for (const auto& argument : arguments) line += " " + argument;
            approvals_.push_back(line);
            const CommandResult result = approvalResult_;
            if (result.status == 0) fs::create_directories(root_ / "modules/v4l2loopback");
            if (answerApproval_) answerApproval_();
            return result;
        };
        // Records every systemctl call under commandsMutex_, the lock that commands() also takes.
        // A line equal to failingCommand_ gets status 1 and two lines of output. Only the first
        // line reaches the error text, as the deactivation check in
        // WithAServiceManagerInstallsAUserUnit shows.
        configuration.runCommand = [this](const std::string& program, const std::vector<std::string>& arguments) {
            std::string line = program;
            for (const auto& argument : arguments) line += " " + argument;
            std::lock_guard lock(commandsMutex_);
            commands_.push_back(line);
            if (failingCommand_ == line) return CommandResult{1, "Unit failed.\nSee the log.\n", std::nullopt};
            return CommandResult{0, "", std::nullopt};
        };
        // The new manager is built before the assignment destroys any earlier one, so for a moment
        // both exist.
        manager_ = std::make_unique<UserUnitExtensionManager>(configuration);
    }

    void submit(Request::Kind kind, const std::string& name = identifier) {
        // The executor runs each piece of work at once on the calling thread. Answers go to
        // delegate_.
        manager_->submitRequest(Request::make(kind, name, [](std::function<void()> work) { work(); }, &delegate_));
    }
    std::vector<std::string> commands() {
        // Returns a copy, so callers compare a snapshot and not a list that keeps growing.
        std::lock_guard lock(commandsMutex_);
        return commands_;
    }
    fs::path unitFile() const { return root_ / "units" / (std::string(identifier) + ".service"); }
    fs::path moduleLoader() const { return root_ / "sbin/modprobe"; }

    fs::path root_;
    fs::path record_;
    RecordingDelegate delegate_;
    std::mutex commandsMutex_;
    std::vector<std::string> commands_;
    // Empty by default, which matches no recorded line.
    std::string failingCommand_;
    // What the approval command does: with status 0 it loads the module.
    CommandResult approvalResult_{0, "", std::nullopt};
    // Runs while the approval command waits for the user, when set.
    std::function<void()> answerApproval_;
    std::vector<std::string> approvals_;
    std::chrono::milliseconds approvalPollInterval_{20};
    std::unique_ptr<UserUnitExtensionManager> manager_;
};

// The kernel part these tests ask approval for. servesExtension and notServingAdvice are empty
// here. notBuiltAdvice turns a kernel release into advice: "6.1.0-9-amd64" gives "install its
// build for 6.1.0-9-amd64.", which the approval cases expect at the end of their reason.
const SystemPart cameraModule{
    .module = "v4l2loopback",
    .parameters = {"exclusive_caps=1"},
    .servesExtension = {},
    .notServingAdvice = {},
    .notBuiltAdvice = [](const std::string& release) { return "install its build for " + release + "."; },
};

} // namespace

// Covers a whole life cycle without a service manager. A properties request before any activation
// finds nothing. Activation writes the unit and starts the daemon once. Properties then reports
// version 7 as enabled. Deactivation stops the daemon and deletes the unit, and a second
// deactivation fails with 4 because nothing is installed.
TEST_F(UserUnitTest, WithoutAServiceManagerSupervisesTheDaemonAsAChild) {
    start(false);
    EXPECT_FALSE(manager_->usesServiceManager());
    submit(Request::Kind::properties);
    ASSERT_EQ(delegate_.waitForAnswers(1), std::vector<std::string>{"properties"});
    EXPECT_TRUE(delegate_.foundProperties.empty());

    submit(Request::Kind::activation);
    ASSERT_EQ(delegate_.waitForAnswers(2).back(), "finished 0");
    // The daemon starts after "finished 0" has arrived, so the test polls the record instead of
    // reading it once.
    ASSERT_TRUE(waitUntil([&] { return countStarts(record_) == 1; }));
    const int pid = lastStartedPid(record_);
    const std::string unit = contents(unitFile());
    EXPECT_NE(unit.find("X-SystemExtensionVersion=7\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStart=\"" + (root_ / "app/Library/SystemExtensions/camera.systemextension/camera daemon").string() + "\"\n"),
              std::string::npos) << unit;
    EXPECT_TRUE(commands().empty()) << "no systemctl without a service manager";

    submit(Request::Kind::properties);
    delegate_.waitForAnswers(3);
    EXPECT_EQ(delegate_.foundProperties, (std::vector<ExtensionProperties>{{identifier, "7", true}}));

    submit(Request::Kind::deactivation);
    ASSERT_EQ(delegate_.waitForAnswers(4).back(), "finished 0");
    // kill with signal 0 sends nothing; it only fails once no such process is left.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; })) << "the daemon is stopped";
    EXPECT_FALSE(fs::exists(unitFile()));

    submit(Request::Kind::deactivation);
    EXPECT_EQ(delegate_.waitForAnswers(5).back(), "failed 4");
}

// The daemon is set to exit with status 3. Two recorded starts show that the manager started it
// again after it ended.
TEST_F(UserUnitTest, RestartsADaemonThatFails) {
    setenv("SYSEXT_DAEMON_EXIT", "3", 1);
    start(false);
    submit(Request::Kind::activation);
    ASSERT_EQ(delegate_.waitForAnswers(1).back(), "finished 0");
    EXPECT_TRUE(waitUntil([&] { return countStarts(record_) >= 2; }));
}

// With a service manager, activation writes the unit and runs four systemctl commands in order:
// reload, enable, reset-failed, restart. Because these are only recorded, nothing starts the
// daemon, so the record stays empty.
TEST_F(UserUnitTest, WithAServiceManagerInstallsAUserUnit) {
    start(true);
    EXPECT_TRUE(manager_->usesServiceManager());
    submit(Request::Kind::activation);
    ASSERT_EQ(delegate_.waitForAnswers(1).back(), "finished 0");
    const std::string unit = std::string(identifier) + ".service";
    const std::vector<std::string> startCommands{"systemctl --user daemon-reload", "systemctl --user enable " + unit,
                                                 "systemctl --user reset-failed " + unit,
                                                 "systemctl --user restart " + unit};
    EXPECT_EQ(commands(), startCommands);
    EXPECT_TRUE(fs::exists(unitFile()));
    EXPECT_EQ(countStarts(record_), 0u) << "systemd starts the daemon, not this process";

    // The probe asks the service manager whether the unit is enabled and its daemon runs: a
    // disabled unit, or a stopped or failed daemon, is not an installed camera.
    const std::vector<std::string> probeCommands{"systemctl --user is-enabled --quiet " + unit,
                                                 "systemctl --user is-active --quiet " + unit};
    // Cleared so that only the commands of the probe are compared.
    commands_.clear();
    submit(Request::Kind::properties);
    delegate_.waitForAnswers(2);
    EXPECT_EQ(commands(), probeCommands);
    EXPECT_EQ(delegate_.foundProperties, (std::vector<ExtensionProperties>{{identifier, "7", true}}));
    // Makes each probe command fail in turn. answered starts at 2 and becomes 3 and then 4, and
    // either failure reports the extension as not enabled.
    for (std::size_t answered = 2; const auto& failing : probeCommands) {
        failingCommand_ = failing;
        submit(Request::Kind::properties);
        delegate_.waitForAnswers(++answered);
        EXPECT_EQ(delegate_.foundProperties, (std::vector<ExtensionProperties>{{identifier, "7", false}})) << failing;
    }
    failingCommand_.clear();

    // A new version asks before replacing; a refusal leaves the old unit.
    writeExtension("8");
    // Four answers so far. A refusal adds "replace 7 with 8" and "failed 11", making six, and the
    // unit on disk still says version 7.
    delegate_.replacementAnswer = ReplacementAction::cancel;
    submit(Request::Kind::activation);
    const auto answers = delegate_.waitForAnswers(6);
    EXPECT_EQ(std::vector(answers.end() - 2, answers.end()), (std::vector<std::string>{"replace 7 with 8", "failed 11"}));
    EXPECT_NE(contents(unitFile()).find("X-SystemExtensionVersion=7\n"), std::string::npos);

    // Accepting adds a seventh and an eighth answer. Only the last four commands are compared,
    // because the replace path may run others first.
    delegate_.replacementAnswer = ReplacementAction::replace;
    commands_.clear();
    submit(Request::Kind::activation);
    EXPECT_EQ(delegate_.waitForAnswers(8).back(), "finished 0");
    const auto replacing = commands();
    EXPECT_EQ(std::vector(replacing.end() - 4, replacing.end()), startCommands) << "the new daemon is restarted";
    EXPECT_NE(contents(unitFile()).find("X-SystemExtensionVersion=8\n"), std::string::npos);

    // A failing disable gives "failed 12". The error text is the command, its status and the first
    // line of its output, and the unit file stays in place.
    failingCommand_ = "systemctl --user disable --now " + unit;
    submit(Request::Kind::deactivation);
    EXPECT_EQ(delegate_.waitForAnswers(9).back(), "failed 12");
    EXPECT_EQ(delegate_.lastError.localizedDescription, failingCommand_ + " failed with status 1: Unit failed.");
    EXPECT_TRUE(fs::exists(unitFile()));

    failingCommand_.clear();
    commands_.clear();
    submit(Request::Kind::deactivation);
    EXPECT_EQ(delegate_.waitForAnswers(10).back(), "finished 0");
    EXPECT_FALSE(fs::exists(unitFile()));
    // Removal order: disable and stop, reload so systemd forgets the deleted file, then clear any
    // failed state.
    EXPECT_EQ(commands(), (std::vector<std::string>{"systemctl --user disable --now " + unit,
                                                    "systemctl --user daemon-reload",
                                                    "systemctl --user reset-failed " + unit}));
}

// A unit of another copy of the application, or with other writable folders, is not this
// application's, and an activation replaces it. One written by a start with other variables is:
// a start of the application does not restart the daemon of a call in progress.
TEST_F(UserUnitTest, AUnitOfAnotherCopyOrWithOtherFoldersIsNotThisApplications) {
    // The first activation writes the unit with a start variable. Each case then overwrites the
    // unit file with the given text and rebuilds the manager with the case's variables and
    // folders. The enabled flag of the next properties answer shows whether the manager takes that
    // unit as its own.
    start(true, std::nullopt, {{"GLIMSORA_LOG_LEVEL", "debug"}});
    submit(Request::Kind::activation);
    ASSERT_EQ(delegate_.waitForAnswers(1).back(), "finished 0");
    const std::string written = contents(unitFile());

    struct Case {
        const char* what;
        std::string unit;
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<fs::path> writableFolders;
        bool isThisApplications;
    };
    std::string elsewhere = written;
    // Swaps the first appearance of the root path in the unit text for another folder. The result
    // is the same unit, installed from a different copy.
    elsewhere.replace(elsewhere.find(root_.string()), root_.string().size(), "/opt/other copy");
    const Case cases[] = {
        {"the same start", written, {{"GLIMSORA_LOG_LEVEL", "debug"}}, {}, true},
        {"a start with other variables", written, {{"GLIMSORA_SYNTHETIC_CAMERAS", "pattern:640x360@30"}}, {}, true},
        {"a start without variables", written, {}, {}, true},
        {"a start with another shared folder", written, {{"GLIMSORA_LOG_LEVEL", "debug"}}, {root_ / "shared"}, false},
        {"another copy of the same version", elsewhere, {{"GLIMSORA_LOG_LEVEL", "debug"}}, {}, false},
    };
    // The first answer came from the activation, so answers are counted from 1.
    for (std::size_t answered = 1; const auto& c : cases) {
        foundation::writeFileAtomically(unitFile(), c.unit);
        start(true, std::nullopt, c.environment, c.writableFolders);
        submit(Request::Kind::properties);
        delegate_.waitForAnswers(++answered);
        EXPECT_EQ(delegate_.foundProperties, (std::vector<ExtensionProperties>{{identifier, "7", c.isThisApplications}}))
            << c.what;
    }
}

// The activation answers "approval" and then stays pending, with no unit written, for as long as
// modules/v4l2loopback is missing. Here the folder is created by hand, not through
// approveSystemPart, so it is the manager's polling that ends the wait with "finished 0".
TEST_F(UserUnitTest, WaitsForApprovalOfTheSystemPart) {
    start(false, cameraModule);
    submit(Request::Kind::activation);
    ASSERT_EQ(delegate_.waitForAnswers(1), std::vector<std::string>{"approval"});
    // 100 ms covers about five 20 ms polls, so the missing module has been checked several times
    // before the test looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(delegate_.answers.size(), 1u) << "pending while the module is missing";
    EXPECT_FALSE(fs::exists(unitFile()));

    fs::create_directories(root_ / "modules/v4l2loopback");
    EXPECT_EQ(delegate_.waitForAnswers(2).back(), "finished 0");
    EXPECT_TRUE(fs::exists(unitFile()));
}

// An approval that ends without the module ends the waiting activation with the reason; a new
// activation asks again. The texts are those of Debian's pkexec and modprobe; a pkexec ended by a
// signal was there, a refusal names a mistyped password first, a desktop without a password agent
// gets the command that loads the module from a terminal, and a module missing for the kernel
// gets the part's advice.
TEST_F(UserUnitTest, AnApprovalThatFailsEndsTheActivationWithItsReason) {
    // result is what the fake pkexec returns, answer and reason are what the delegate should get
    // back, and moduleLoaderInstalled removes the sbin loader before the run when false.
    struct Case {
        CommandResult result;
        std::string answer;
        std::string reason;
        bool moduleLoaderInstalled = true;
    };
    // A result with neither status nor signal means pkexec could not be run at all. Status 126
    // with a dismissed request counts as a cancellation, which gives 11 rather than 13. Status 127
    // is told apart by its output. Status 1 carries modprobe's message, and the kernel release is
    // taken from it. The status-0 case never reaches pkexec, because the loader is missing.
    const Case cases[] = {
        {{std::nullopt, "", std::nullopt}, "failed 13",
         "The approval dialog could not be opened: pkexec is missing (install the package pkexec, or policykit-1)."},
        {{std::nullopt, "", SIGTERM}, "failed 13",
         "The approval ended before an answer: pkexec was ended by the signal SIGTERM (Terminated)."},
        {{126, "Error executing command as another user: Request dismissed\n", std::nullopt}, "failed 11",
         "The approval was canceled."},
        {{127, "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n",
          std::nullopt},
         "failed 13",
         "The password was not accepted: it may have been mistyped, or the password dialog stopped (its program "
         "crashed or was closed), or the system's rules refuse the approval. Trying again asks for it once more."},
        {{127, "Error executing command as another user: No authentication agent found.\n", std::nullopt}, "failed 13",
         "The approval dialog could not be opened: your desktop's password agent (the polkit authentication agent) is "
         "not running. Load the camera's module from a terminal instead, with \"pkexec " +
             moduleLoader().string() + " v4l2loopback exclusive_caps=1\", then try again."},
        {{127, "Error getting authority: Error initializing authority: Could not connect: No such file or directory\n",
          std::nullopt},
         "failed 13",
         "The approval dialog could not be opened: Error getting authority: Error initializing authority: Could not "
         "connect: No such file or directory"},
        {{1, "modprobe: FATAL: Module v4l2loopback not found in directory /lib/modules/6.1.0-9-amd64\n", std::nullopt},
         "failed 13",
         "The kernel module v4l2loopback is not built for the running kernel (6.1.0-9-amd64): install its build for "
         "6.1.0-9-amd64."},
        {{1, "modprobe: ERROR: could not insert 'v4l2loopback': Operation not permitted\n", std::nullopt}, "failed 13",
         "The kernel module could not be loaded: modprobe: ERROR: could not insert 'v4l2loopback': Operation not "
         "permitted"},
        {{0, "", std::nullopt}, "failed 13",
         "The kernel module cannot be loaded: modprobe is missing (install the package kmod).",
         false},
    };
    // The loader is only removed in the last case, so no later case needs it back. Each start
    // replaces the manager of the case before.
    for (const auto& c : cases) {
        approvalResult_ = c.result;
        approvals_.clear();
        delegate_.answers.clear();
        if (!c.moduleLoaderInstalled) fs::remove(moduleLoader());
        start(false, cameraModule);
        submit(Request::Kind::activation);
        ASSERT_EQ(delegate_.waitForAnswers(1).back(), "approval");
        // Running the approval happens only here, after the first "approval" answer; the second
        // answer is its outcome.
        manager_->approveSystemPart();
        EXPECT_EQ(delegate_.waitForAnswers(2).back(), c.answer) << c.reason;
        EXPECT_EQ(delegate_.lastError.localizedDescription, c.reason);
        // pkexec looks a bare name up in the session's PATH, which lacks the sbin folders.
        // Never pkexec's own prompt, which would ask in a terminal.
        const std::vector<std::string> expected{"pkexec --disable-internal-agent " + moduleLoader().string() +
                                                " v4l2loopback exclusive_caps=1"};
        // pkexec gets the loader's full path and the part's parameters. When the loader is
        // missing, no approval command is run at all.
        EXPECT_EQ(approvals_, c.moduleLoaderInstalled ? expected : std::vector<std::string>{}) << c.reason;

        // A failed approval leaves no state behind: a new activation asks again.
        submit(Request::Kind::activation);
        EXPECT_EQ(delegate_.waitForAnswers(3).back(), "approval") << "the user can try again";
    }
    // No case installs anything, not even the one whose result has status 0, since its loader was
    // gone.
    EXPECT_FALSE(fs::exists(unitFile()));
}

// Quitting while the user is asked: the manager goes at once, and an answer that comes later goes
// nowhere.
TEST_F(UserUnitTest, GoesWithoutWaitingForTheApprovalsAnswer) {
    // answerApproval_ blocks the fake pkexec until userAnswers is set, standing for a user who has
    // not answered. asked shows the runner has been reached, and returned shows it has finished.
    std::promise<void> userAnswers;
    const std::shared_future<void> answered = userAnswers.get_future().share();
    std::atomic<bool> asked = false;
    std::atomic<bool> returned = false;
    answerApproval_ = [&asked, &returned, answered] {
        asked = true;
        answered.wait();
        returned = true;
    };
    start(false, cameraModule);
    submit(Request::Kind::activation);
    ASSERT_EQ(delegate_.waitForAnswers(1).back(), "approval");
    manager_->approveSystemPart();
    ASSERT_TRUE(waitUntil([&] { return asked.load(); }));

    // Destroying on another thread lets the test time it; 20 seconds counts as not at once.
    auto quit = std::async(std::launch::async, [this] { manager_.reset(); });
    const bool wentAtOnce = quit.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Set before quit.wait(), so even a manager that does wait for the answer cannot hang the
    // test.
    userAnswers.set_value();
    quit.wait();
    EXPECT_TRUE(wentAtOnce) << "the manager waited for the user's answer";
    ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
    // A grace period after the runner returns, during which a late answer could still arrive; none
    // may.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(delegate_.answers, std::vector<std::string>{"approval"});
    EXPECT_FALSE(fs::exists(unitFile()));
}

// Uninstall while an activation waits for the module: nothing installs once the module appears.
TEST_F(UserUnitTest, UninstallEndsTheActivationThatWaitsForTheModule) {
    // A deactivation while the approval is pending fails with 4, as nothing is installed. The
    // approval that runs afterwards still creates the module folder, yet no third answer, unit or
    // daemon start may follow.
    start(false, cameraModule);
    submit(Request::Kind::activation);
    ASSERT_EQ(delegate_.waitForAnswers(1).back(), "approval");
    submit(Request::Kind::deactivation);
    EXPECT_EQ(delegate_.waitForAnswers(2).back(), "failed 4") << "nothing was installed yet";

    // The module appears, through the approval the user had been asked for.
    manager_->approveSystemPart();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(root_ / "modules/v4l2loopback"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // ten polls for the module
    EXPECT_EQ(delegate_.answers.size(), 2u);
    EXPECT_FALSE(fs::exists(unitFile()));
    EXPECT_EQ(countStarts(record_), 0u);
}

// Activations repeated while the module is missing wait as one: once it is loaded, the daemon is
// installed and started once, for the latest.
TEST_F(UserUnitTest, ActivationsRepeatedWhileWaitingForApprovalWaitAsOne) {
    // With an hour between polls, only approveSystemPart can end the wait. Three activations give
    // three "approval" answers, and one approval gives a single "finished 0", for four in all and
    // exactly one daemon start.
    approvalPollInterval_ = std::chrono::hours(1);
    start(false, cameraModule);
    for (int press = 0; press < 3; ++press) submit(Request::Kind::activation);
    ASSERT_EQ(delegate_.waitForAnswers(3), (std::vector<std::string>{"approval", "approval", "approval"}));
    manager_->approveSystemPart();
    ASSERT_EQ(delegate_.waitForAnswers(4).back(), "finished 0");
    ASSERT_TRUE(waitUntil([&] { return countStarts(record_) >= 1; }));
    // Destroyed before counting, so no later answer or start can change the counts.
    manager_.reset();
    EXPECT_EQ(delegate_.answers.size(), 4u);
    EXPECT_EQ(countStarts(record_), 1u);
}

// An installed, running daemon is the camera only while its module is loaded and serves it: a
// restart unloads the module, and another program may load it without the extension's device.
// Otherwise the probe finds no enabled extension, and the activation that follows asks for the
// approval again, or fails with what the user can do.
TEST_F(UserUnitTest, AnInstalledDaemonIsEnabledOnlyWhileItsModuleServesIt) {
    // Each case installs first with the module loaded and serving. It then sets the module's
    // presence and the serves flag, and checks both the properties answer and what a second
    // activation answers.
    struct Case {
        const char* module;
        bool loaded;
        bool serves;
        std::string activation;
    };
    const Case cases[] = {
        {"missing, as after a restart", false, false, "approval"},
        {"loaded by another program without the extension's device", true, false, "failed 14"},
        {"loaded with the extension's device", true, true, "finished 0"},
    };
    // Read by the part's servesExtension through this atomic, which the test changes between
    // requests.
    std::atomic<bool> serves = true;
    SystemPart part = cameraModule;
    part.servesExtension = [&serves] { return serves.load(); };
    part.notServingAdvice = "Run \"sudo modprobe -r v4l2loopback\", then load the module again with our label.";
    part.notServingCommand = "sudo modprobe -r v4l2loopback";
    for (const auto& c : cases) {
        manager_.reset(); // an activation of the case before may still wait for the module
        fs::create_directories(root_ / "modules/v4l2loopback");
        serves = true;
        delegate_.answers.clear();
        start(true, part);
        submit(Request::Kind::activation);
        ASSERT_EQ(delegate_.waitForAnswers(1).back(), "finished 0");

        if (!c.loaded) fs::remove_all(root_ / "modules/v4l2loopback");
        serves = c.serves;
        submit(Request::Kind::properties);
        delegate_.waitForAnswers(2);
        // For the second case, true and false give false: a loaded module that does not serve the
        // extension is not enabled.
        const bool enabled = c.loaded && c.serves;
        EXPECT_EQ(delegate_.foundProperties, (std::vector<ExtensionProperties>{{identifier, "7", enabled}})) << c.module;

        submit(Request::Kind::activation);
        EXPECT_EQ(delegate_.waitForAnswers(3).back(), c.activation) << c.module;
        // Only the not-serving case has an error to check: the part's advice, and the command to
        // copy from it.
        if (c.activation == "failed 14") {
            EXPECT_EQ(delegate_.lastError.localizedDescription, part.notServingAdvice);
            EXPECT_EQ(delegate_.lastError.command, part.notServingCommand) << "the advice's command to copy";
        }
    }
    manager_.reset();
    // Each case installs with the module folder already present, and no case calls
    // approveSystemPart, so pkexec is never run.
    EXPECT_TRUE(approvals_.empty()) << "nothing is loaded without the user's approval";
}

// An identifier with no bundle fails with 4. A path-like one fails with 8, and no unit file is
// written outside the units folder.
TEST_F(UserUnitTest, RefusesUnknownAndUnsafeIdentifiers) {
    start(false);
    submit(Request::Kind::activation, "co.example.other");
    EXPECT_EQ(delegate_.waitForAnswers(1).back(), "failed 4");
    submit(Request::Kind::activation, "../../escape");
    EXPECT_EQ(delegate_.waitForAnswers(2).back(), "failed 8");
    EXPECT_FALSE(fs::exists(root_ / "escape.service"));
}

// The command a user without a password agent is given for a terminal: the shell reads it back as
// the approval's own words, quotes and spaces in a parameter among them.
TEST(UserUnitApprovalCommand, TheShellReadsTheTerminalCommandAsTheApprovalsWords) {
    // The second parameter holds a space and an apostrophe, which the shell would split or treat
    // as a quote if they were not quoted.
    const SystemPart part{.module = "v4l2loopback",
                          .parameters = {"exclusive_caps=1", "card_label=Glimsora's camera"},
                          .servesExtension = {},
                          .notServingAdvice = {},
                          .notBuiltAdvice = {}};
    // The terminal form has no --disable-internal-agent, so pkexec may ask in that terminal.
    const std::string command = terminalApprovalCommand(part, "/usr/sbin/modprobe");
    EXPECT_EQ(command.find("--disable-internal-agent"), std::string::npos) << "in a terminal pkexec asks there";
    char pattern[] = "/tmp/glimsora-command-XXXXXX";
    const fs::path script = fs::path(mkdtemp(pattern)) / "words.sh";
    // "set --" makes the command's words the script's arguments, and printf prints each one on its
    // own line to standard error, which runProcessCollectingErrors collects.
    std::ofstream(script) << "set -- " << command << "\nprintf '%s\\n' \"$@\" >&2\n";
    const auto read = foundation::runProcessCollectingErrors("sh", {script.string()});
    fs::remove_all(script.parent_path());
    ASSERT_TRUE(read);
    // Five words come back, and the labelled parameter comes back whole, apostrophe and space
    // included.
    EXPECT_EQ(read->errorOutput, "pkexec\n/usr/sbin/modprobe\nv4l2loopback\nexclusive_caps=1\ncard_label=Glimsora's camera\n")
        << command;
}

TEST(ExtensionBundle, FindsBundlesByTheirExtension) {
    char pattern[] = "/tmp/glimsora-bundles-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path folder = extensionsFolder(root);
    fs::create_directories(folder / "b.systemextension");
    fs::create_directories(folder / ".hidden.systemextension");
    fs::create_directories(folder / "other.bundle");
    std::ofstream(folder / "file.systemextension");
    fs::create_directories(folder / "a.systemextension");
    std::ofstream(folder / "a.systemextension/Info.json")
        << R"({"CFBundleIdentifier": "co.a", "CFBundleVersion": 3, "CFBundleExecutable": "../x"})";

    const auto bundles = embeddedExtensionBundles(root);
    ASSERT_EQ(bundles.size(), 2u);
    EXPECT_EQ(bundles[0].url().filename(), "a.systemextension");
    EXPECT_EQ(bundles[0].bundleIdentifier(), "co.a");
    EXPECT_EQ(bundles[0].bundleVersion(), std::nullopt) << "a version that is not text counts as none";
    EXPECT_EQ(bundles[0].executable(), std::nullopt) << "the program must lie inside the bundle";
    EXPECT_EQ(bundles[1].bundleIdentifier(), std::nullopt);
    EXPECT_TRUE(embeddedExtensionBundles(root / "missing").empty());
    fs::remove_all(root);
}
