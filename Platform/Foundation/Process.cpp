#include "Platform/Foundation/Process.hpp"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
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

std::optional<int> spawnProcess(const std::string& program, const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    auto argv = argumentVector(program, arguments);
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        return std::nullopt;
    }
    return pid;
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

bool launchDetached(const std::string& program, const std::vector<std::string>& arguments) {
    const auto pid = spawnProcess(program, arguments);
    if (pid) {
        reapInBackground(*pid);
    }
    return pid.has_value();
}

bool launchAfterDelay(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds delay) {
    // Everything the child needs is prepared here: after fork it may only make async-signal-safe
    // calls.
    const std::string programPath = program.string();
    auto argv = argumentVector(programPath, arguments);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay);
    const timespec wait{.tv_sec = static_cast<time_t>(seconds.count()),
                        .tv_nsec = static_cast<long>(std::chrono::nanoseconds(delay - seconds).count())};

    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        ::setsid();
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
        }
        timespec remaining = wait;
        while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
        }
        ::execve(programPath.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    reapInBackground(pid);
    return true;
}

} // namespace foundation
