// The extension installed as a real systemd user service, in a user session of the test's own
// (see tests/with-user-service-manager), from an application folder whose name systemd reads
// specially: the unit runs the daemon confined to its folders, restarts it when it dies, and
// removal stops it. Its kernel module is approved through Debian's own pkexec and the session's
// polkit authority.

#include "Platform/SystemExtensions/UserUnitExtensionManager.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/tests/ScopedEnvironment.hpp"
#include "Platform/SystemExtensions/tests/ExtensionTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace sysext;
using namespace sysext::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* identifier = "co.example.camera";

// What `systemctl --user show` says of one property of the unit.
std::string unitProperty(const std::string& property) {
    char pattern[] = "/tmp/glimsora-unit-property-XXXXXX";
    const int descriptor = mkstemp(pattern);
    ::close(descriptor);
    foundation::runProcess("sh", {"-c", "systemctl --user show --value --property=\"$1\" \"$2\" > \"$3\"", "sh",
                                  property, std::string(identifier) + ".service", pattern});
    std::string value = contents(pattern);
    ::unlink(pattern);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

class UserServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* reason = std::getenv("GLIMSORA_TEST_NO_USER_SESSION")) {
            GTEST_SKIP() << "no private user session: " << reason;
        }
        const fs::path home = std::getenv("HOME");
        application_ = home / "Applications/Glimsora \"2\" $HOME 100% back\\slash it's";
        container_ = home / ".local/share/container $USER %u";
        const fs::path bundle = application_ / "Library/SystemExtensions/camera.systemextension";
        fs::create_directories(bundle);
        std::ofstream(bundle / "Info.json") << R"({"CFBundleIdentifier": ")" << identifier
                                            << R"(", "CFBundleVersion": "3", "CFBundleExecutable": "camera daemon"})";
        fs::copy_file(std::getenv("SYSEXT_TEST_DAEMON"), bundle / "camera daemon",
                      fs::copy_options::overwrite_existing);
        char pattern[] = "/tmp/glimsora-host-file-XXXXXX";
        ::close(mkstemp(pattern));
        hostFile_ = pattern;
        makeManager();
        ASSERT_TRUE(manager_->usesServiceManager());
    }
    // A manager for this session's user, with the shared folder `container_`.
    void makeManager(std::optional<SystemPart> systemPart = std::nullopt) {
        auto configuration = UserUnitExtensionManager::Configuration::standard({application_, application_}, systemPart);
        configuration.environment = {{"SYSEXT_DAEMON_RECORD", (container_ / "daemon.log").string()},
                                     {"SYSEXT_DAEMON_HOST_FILE", hostFile_.string()}};
        configuration.writableFolders = {container_};
        configuration.runtimeFolderName = "example";
        manager_ = std::make_unique<UserUnitExtensionManager>(configuration);
    }
    void TearDown() override {
        manager_.reset();
        if (!hostFile_.empty()) fs::remove(hostFile_);
    }

    void submit(Request::Kind kind) {
        manager_->submitRequest(Request::make(kind, identifier, [](std::function<void()> work) { work(); }, &delegate_));
    }
    fs::path record() const { return container_ / "daemon.log"; }

    fs::path application_;
    fs::path container_;
    fs::path hostFile_;
    RecordingDelegate delegate_;
    std::unique_ptr<UserUnitExtensionManager> manager_;
};

} // namespace

TEST_F(UserServiceTest, RunsTheDaemonConfinedRestartsItAndRemovesIt) {
    submit(Request::Kind::properties);
    delegate_.waitForAnswers(1);
    EXPECT_TRUE(delegate_.foundProperties.empty());

    submit(Request::Kind::activation);
    ASSERT_EQ(delegate_.waitForAnswers(2).back(), "finished 0") << delegate_.lastError.localizedDescription;
    ASSERT_TRUE(waitUntil([&] { return countStarts(record()) == 1; })) << contents(record());
    const int pid = lastStartedPid(record());
    EXPECT_EQ(unitProperty("ActiveState"), "active");
    EXPECT_EQ(unitProperty("MainPID"), std::to_string(pid)) << "the daemon is the service's own process";
    const std::string confinement = contents(record());
    for (const char* line : {"home read-only\n", "cache writable\n", "runtime folder writable\n", "host tmp hidden\n",
                             "local sockets allowed\n", "netlink sockets refused\n", "new namespaces refused\n"}) {
        EXPECT_NE(confinement.find(line), std::string::npos) << line << "in\n" << confinement;
    }

    submit(Request::Kind::properties);
    delegate_.waitForAnswers(3);
    EXPECT_EQ(delegate_.foundProperties, (std::vector<ExtensionProperties>{{identifier, "3", true}}));

    // A daemon that dies is started again.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] { return countStarts(record()) == 2; })) << contents(record());

    submit(Request::Kind::deactivation);
    ASSERT_EQ(delegate_.waitForAnswers(4).back(), "finished 0") << delegate_.lastError.localizedDescription;
    const int restarted = lastStartedPid(record());
    EXPECT_TRUE(waitUntil([&] { return ::kill(restarted, 0) != 0; })) << "the daemon is stopped";
    EXPECT_EQ(unitProperty("LoadState"), "not-found");
    submit(Request::Kind::properties);
    delegate_.waitForAnswers(5);
    EXPECT_TRUE(delegate_.foundProperties.empty());
}

// A shared folder in /tmp is the daemon's too, although the daemon's /tmp is a private one.
TEST_F(UserServiceTest, SharesAFolderOfTheTemporaryFolder) {
    container_ = "/tmp/glimsora shared container";
    fs::create_directories(container_);
    makeManager();
    submit(Request::Kind::activation);
    ASSERT_EQ(delegate_.waitForAnswers(1).back(), "finished 0") << delegate_.lastError.localizedDescription;
    ASSERT_TRUE(waitUntil([&] { return countStarts(record()) == 1; })) << "the daemon writes into the host's folder";
    EXPECT_NE(contents(record()).find("host tmp hidden\n"), std::string::npos) << "the rest of /tmp stays hidden";
}

// Started outside a login session, the application finds the user's manager all the same and
// leaves the daemon to it rather than running a second one as its child.
TEST_F(UserServiceTest, FindsTheUserManagerWithoutTheRuntimeFolderVariable) {
    const std::string runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    makeManager();
    const bool usesServiceManager = manager_->usesServiceManager();
    submit(Request::Kind::activation);
    const auto answers = delegate_.waitForAnswers(1);
    setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
    EXPECT_TRUE(usesServiceManager);
    ASSERT_EQ(answers.back(), "finished 0") << delegate_.lastError.localizedDescription;
    ASSERT_TRUE(waitUntil([&] { return countStarts(record()) == 1; })) << contents(record());
    EXPECT_EQ(unitProperty("MainPID"), std::to_string(lastStartedPid(record()))) << "the service runs the daemon";
}

namespace {

// The camera's module as the application asks for it: served only by a device labelled "Glimsora".
SystemPart labelledCameraModule() {
    return {
        .module = "v4l2loopback",
        .parameters = {"exclusive_caps=1", "card_label=Glimsora"},
        .servesExtension =
            [] {
                std::error_code error;
                for (fs::directory_iterator it("/sys/class/video4linux", error), end; !error && it != end;
                     it.increment(error)) {
                    if (contents(it->path() / "name") == "Glimsora\n") return true;
                }
                return false;
            },
        .notServingAdvice = "Unload the other program's module.",
        .notBuiltAdvice = {},
    };
}

} // namespace

// The module is approved through Debian's pkexec as a desktop session runs it: its PATH lacks the
// sbin folders, where modprobe lies, and the session's polkit grants the approval as the user's
// password would. A restart unloads the module: the daemon then still runs, but is no camera
// until the user approves again.
TEST_F(UserServiceTest, ApprovesTheModuleThroughPkexecAgainOnceARestartUnloadedIt) {
    if (const char* reason = std::getenv("GLIMSORA_TEST_NO_AUTHORITY")) {
        GTEST_SKIP() << "no polkit authority: " << reason;
    }
    const foundation::testing::ScopedEnvironment desktopPath("PATH", "/usr/local/bin:/usr/bin:/bin:/usr/games");
    const fs::path loads = std::getenv("GLIMSORA_TEST_MODULE_LOADS");
    makeManager(labelledCameraModule());
    const auto approve = [&](std::size_t answered) {
        submit(Request::Kind::activation);
        ASSERT_EQ(delegate_.waitForAnswers(answered + 1).back(), "approval");
        manager_->approveSystemPart();
        ASSERT_EQ(delegate_.waitForAnswers(answered + 2).back(), "finished 0") << delegate_.lastError.localizedDescription;
    };
    approve(0);
    EXPECT_EQ(contents(loads), "0 v4l2loopback exclusive_caps=1 card_label=Glimsora\n") << "modprobe ran as root";
    ASSERT_TRUE(waitUntil([&] { return countStarts(record()) == 1; })) << contents(record());
    EXPECT_EQ(unitProperty("ActiveState"), "active");

    // What a restart leaves: no module, and the enabled unit's daemon running.
    ASSERT_EQ(foundation::runProcess("pkexec", {"/sbin/modprobe", "-r", "v4l2loopback"})->exitStatus, 0);
    submit(Request::Kind::properties);
    delegate_.waitForAnswers(3);
    EXPECT_EQ(delegate_.foundProperties, (std::vector<ExtensionProperties>{{identifier, "3", false}}));
    approve(3);
    EXPECT_TRUE(fs::exists("/sys/module/v4l2loopback"));
    EXPECT_TRUE(waitUntil([&] { return countStarts(record()) == 2; })) << "the daemon starts again\n" << contents(record());
}

namespace {

// The session's polkit grants the approval while GLIMSORA_TEST_POLKIT_ANSWER says "yes", as the
// user's password would; otherwise Debian's own policy asks the session's authentication agent.
class ApprovalAnswer {
public:
    explicit ApprovalAnswer(const std::string& answer) { write(answer); }
    ~ApprovalAnswer() { write("yes"); }

private:
    static void write(const std::string& answer) {
        std::ofstream(std::getenv("GLIMSORA_TEST_POLKIT_ANSWER")) << answer << "\n";
    }
};

// A shell word that stands for `text` as it is.
std::string quoted(const std::string& text) {
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// Runs `command` (a shell command line) under script(1): on a pseudo-terminal that is its
// controlling terminal, as a program started from a terminal window has one; what appeared on
// that terminal goes to `transcript`. Its standard input stays open, so that a prompt there waits.
// The process group returned holds all of it but the command.
pid_t startOnATerminal(const std::string& command, const fs::path& transcript) {
    const std::string shell = "sleep 600 | script -qfec \"$1\" /dev/null > \"$2\"";
    return *foundation::spawnProcess("setsid", {"sh", "-c", shell, "sh", command, transcript.string()});
}

struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    std::string name;
};

// The processes of the machine. One may end between the listing and the read of its stat, which
// then fails (ESRCH once it was opened): such a process is no longer there to be found.
std::vector<ProcessEntry> processes() {
    std::vector<ProcessEntry> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat;
        try {
            stat = foundation::readFile(entry.path() / "stat");
        } catch (const std::system_error&) {
            continue;
        }
        // "pid (name) state parent ..."
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        found.push_back({std::atoi(stat.c_str()), std::atoi(stat.c_str() + close + 4),
                         stat.substr(open + 1, close - open - 1)});
    }
    return found;
}

// The processes named `name` below `ancestor`: its children, or theirs, and so on.
std::vector<pid_t> descendantsNamed(pid_t ancestor, const std::string& name, bool childrenOnly = false) {
    std::vector<pid_t> found;
    for (const ProcessEntry& process : processes()) {
        if (process.parent != ancestor) continue;
        if (process.name == name) found.push_back(process.pid);
        if (!childrenOnly) {
            for (pid_t below : descendantsNamed(process.pid, name)) found.push_back(below);
        }
    }
    return found;
}

class ApprovalTest : public UserServiceTest {
protected:
    void SetUp() override {
        UserServiceTest::SetUp();
        if (IsSkipped()) return;
        if (const char* reason = std::getenv("GLIMSORA_TEST_NO_AUTHORITY")) {
            GTEST_SKIP() << "no polkit authority: " << reason;
        }
        makeManager(labelledCameraModule());
    }
    void TearDown() override {
        if (agentTerminal_ > 0) {
            for (pid_t agent : agents()) ::kill(agent, SIGKILL);
            // The process itself first: a test that failed at once may end before that process
            // made its own group, which the group's signal would then miss.
            ::kill(agentTerminal_, SIGKILL);
            ::kill(-agentTerminal_, SIGKILL);
            foundation::waitForProcess(agentTerminal_);
        }
        UserServiceTest::TearDown();
    }

    // Debian's text agent for this process, on a terminal of its own: it asks for the password
    // there and waits for it, as a desktop's agent waits in its dialog.
    void startAgent() {
        // The prompt waited for is this agent's: an earlier test's agent left one in the file.
        fs::remove(agentTranscript());
        agentTerminal_ = startOnATerminal("exec pkttyagent --process " + std::to_string(::getpid()), agentTranscript());
    }
    fs::path agentTranscript() const { return fs::path(std::getenv("HOME")) / "agent-terminal"; }
    std::vector<pid_t> agents() const { return descendantsNamed(agentTerminal_, "pkttyagent"); }

    // Asks for the approval until the agent asks for the password: an approval asked before the
    // agent has registered finds none and ends at once.
    void approveUntilTheAgentAsks() {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const std::size_t answered = delegate_.answers.size();
            submit(Request::Kind::activation);
            ASSERT_EQ(delegate_.waitForAnswers(answered + 1).back(), "approval");
            manager_->approveSystemPart();
            ASSERT_TRUE(waitUntil([&] {
                return contents(agentTranscript()).find("Password:") != std::string::npos ||
                       delegate_.answers.size() > answered + 1;
            }));
            if (delegate_.answers.size() == answered + 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        FAIL() << "the agent never asked:\n" << contents(agentTranscript());
    }

    // The half of the terminal test that runs on the terminal.
    void approveOnThisTerminal() {
        const int terminal = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
        ASSERT_GE(terminal, 0) << "started with a controlling terminal";
        ::close(terminal);
        submit(Request::Kind::activation);
        ASSERT_EQ(delegate_.waitForAnswers(1).back(), "approval");
        manager_->approveSystemPart();
        ASSERT_EQ(delegate_.waitForAnswers(2).back(), "failed 13");
        const auto loader = findModuleLoader(systemProgramFolders);
        ASSERT_TRUE(loader);
        EXPECT_EQ(delegate_.lastError.localizedDescription,
                  "The approval dialog could not be opened: your desktop's password agent (the polkit authentication "
                  "agent) is not running. Load the camera's module from a terminal instead, with \"pkexec " +
                      loader->string() + " v4l2loopback exclusive_caps=1 card_label=Glimsora\", then try again.");
    }

    pid_t agentTerminal_ = 0;
};

} // namespace

// Started from a terminal with no agent in the desktop, the approval fails at once, as it does
// from a launcher: pkexec's own prompt never appears in (or stops the job of) that terminal. The
// test runs itself again on a terminal, where it asks for the approval.
TEST_F(ApprovalTest, NeverAsksInTheTerminalGlimsoraWasStartedFrom) {
    if (std::getenv("GLIMSORA_TEST_ON_A_TERMINAL")) {
        approveOnThisTerminal();
        return;
    }
    const ApprovalAnswer noRule("ask");
    const fs::path transcript = fs::path(std::getenv("HOME")) / "terminal";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const pid_t terminal = startOnATerminal("GLIMSORA_TEST_ON_A_TERMINAL=1 " + quoted(self) +
                                                " --gtest_color=no "
                                                "--gtest_filter=ApprovalTest.NeverAsksInTheTerminalGlimsoraWasStartedFrom",
                                            transcript);
    ASSERT_TRUE(waitUntil([&] { return contents(transcript).find("[  PASSED  ] 1 test") != std::string::npos ||
                                       contents(transcript).find("FAILED") != std::string::npos; }))
        << contents(transcript);
    ::kill(-terminal, SIGKILL);
    foundation::waitForProcess(terminal);
    const std::string shown = contents(transcript);
    EXPECT_NE(shown.find("[  PASSED  ] 1 test"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Password:"), std::string::npos) << "pkexec asked in the terminal:\n" << shown;
}

// While the agent asks for the password, a pkexec ended by a signal says so: pkexec is there.
TEST_F(ApprovalTest, APkexecEndedByASignalIsNoMissingPkexec) {
    const ApprovalAnswer noRule("ask");
    startAgent();
    approveUntilTheAgentAsks();
    std::vector<pid_t> pkexec;
    ASSERT_TRUE(waitUntil([&] { return !(pkexec = descendantsNamed(::getpid(), "pkexec", true)).empty(); }));
    ASSERT_EQ(::kill(pkexec.front(), SIGTERM), 0);
    ASSERT_EQ(delegate_.waitForAnswers(delegate_.answers.size() + 1).back(), "failed 13");
    EXPECT_EQ(delegate_.lastError.localizedDescription,
              "The approval ended before an answer: pkexec was ended by the signal SIGTERM (Terminated).");
}

// An agent that dies while it asks for the password is no refusal of the user's.
TEST_F(ApprovalTest, AnAgentThatDiesIsNoRefusal) {
    const ApprovalAnswer noRule("ask");
    startAgent();
    approveUntilTheAgentAsks();
    const std::vector<pid_t> agent = agents();
    ASSERT_FALSE(agent.empty());
    ASSERT_EQ(::kill(agent.front(), SIGKILL), 0);
    ASSERT_EQ(delegate_.waitForAnswers(delegate_.answers.size() + 1).back(), "failed 13");
    EXPECT_EQ(delegate_.lastError.localizedDescription,
              "The password was not accepted: it may have been mistyped, or the password dialog stopped (its program "
              "crashed or was closed), or the system's rules refuse the approval. Trying again asks for it once more.");
    EXPECT_EQ(contents(std::getenv("GLIMSORA_TEST_MODULE_LOADS")), "") << "nothing was loaded";
}
