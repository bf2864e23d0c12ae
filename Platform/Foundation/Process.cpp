#include "Platform/Foundation/Process.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace foundation {

namespace {

// argv for exec: the program's name, then the arguments, then null. The strings stay owned by
// the caller's vectors.
std::vector<char*> argumentVector(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

} // namespace

namespace {

// Starts the program with standard error sent to `errorDescriptor` when one is given.
std::optional<int> spawn(const std::string& program, const std::vector<std::string>& arguments,
                         std::optional<int> errorDescriptor) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errorDescriptor) posix_spawn_file_actions_adddup2(&actions, *errorDescriptor, STDERR_FILENO);
    auto argv = argumentVector(program, arguments);
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        return std::nullopt;
    }
    return pid;
}

} // namespace

std::optional<int> spawnProcess(const std::string& program, const std::vector<std::string>& arguments) {
    return spawn(program, arguments, std::nullopt);
}

ProcessTermination waitForProcess(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return {};
        }
    }
    if (WIFEXITED(status)) {
        return {.exitStatus = WEXITSTATUS(status), .signal = std::nullopt};
    }
    return {.exitStatus = std::nullopt, .signal = WIFSIGNALED(status) ? std::optional(WTERMSIG(status)) : std::nullopt};
}

namespace {

void reapInBackground(pid_t pid) {
    std::thread([pid] { waitForProcess(pid); }).detach();
}

} // namespace

std::optional<ProcessTermination> runProcess(const std::string& program, const std::vector<std::string>& arguments) {
    const auto pid = spawnProcess(program, arguments);
    if (!pid) {
        return std::nullopt;
    }
    return waitForProcess(*pid);
}

std::optional<ProcessOutcome> runProcessCollectingErrors(const std::string& program,
                                                         const std::vector<std::string>& arguments) {
    constexpr std::size_t keptBytes = 64 * 1024;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    const auto pid = spawn(program, arguments, channel[1]);
    ::close(channel[1]);
    std::string errors;
    char buffer[4096];
    for (ssize_t count; pid && (count = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) break;
        if (errors.size() < keptBytes) errors.append(buffer, std::min<std::size_t>(count, keptBytes - errors.size()));
    }
    ::close(channel[0]);
    if (!pid) {
        return std::nullopt;
    }
    return ProcessOutcome{waitForProcess(*pid), std::move(errors)};
}

bool launchDetached(const std::string& program, const std::vector<std::string>& arguments) {
    const auto pid = spawnProcess(program, arguments);
    if (pid) {
        reapInBackground(*pid);
    }
    return pid.has_value();
}

bool launchAfterExit(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     std::chrono::milliseconds longestWait) {
    // A program that cannot run now would fail unseen once this process has ended. access()
    // also refuses a file on a file system mounted noexec.
    struct stat status {};
    if (::stat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || ::access(program.c_str(), X_OK) != 0) {
        return false;
    }
    // Everything the child needs is prepared here: after fork it may only make async-signal-safe
    // calls.
    const std::string programPath = program.string();
    auto argv = argumentVector(programPath, arguments);
    const pid_t parent = ::getpid();
    constexpr auto pollInterval = std::chrono::milliseconds(20);
    const timespec poll{.tv_sec = 0, .tv_nsec = std::chrono::nanoseconds(pollInterval).count()};
    const auto polls = longestWait / pollInterval;

    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        ::setsid();
        // Nothing of this process stays open in the waiting child: its sockets close when it ends.
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
        }
        // Once this process has ended the child belongs to another parent.
        for (auto count = polls; count > 0 && ::getppid() == parent; --count) {
            timespec remaining = poll;
            while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
            }
        }
        ::execve(programPath.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    reapInBackground(pid);
    return true;
}

} // namespace foundation
