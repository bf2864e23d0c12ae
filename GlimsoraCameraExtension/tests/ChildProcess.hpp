#pragma once

#include "Platform/Foundation/FileIO.hpp"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pallavorn::testing {

// A child process whose standard output (and, when asked, standard error) goes to a file, with
// the descriptor limit it is given; killed at the end if still running. No file it writes may
// grow beyond 64 MB (the kernel ends it with SIGXFSZ), so that a child that logs without end
// fails its test instead of filling the disk.
class ChildProcess {
public:
    struct Options {
        std::filesystem::path output;
        std::optional<std::filesystem::path> errors;
        std::optional<rlim_t> descriptorLimit;
    };

    ChildProcess(const std::vector<std::string>& arguments, Options options) : options_(std::move(options)) {
        pid_ = fork();
        if (pid_ == 0) {
            redirect(options_.output, STDOUT_FILENO);
            if (options_.errors) {
                redirect(*options_.errors, STDERR_FILENO);
            }
            const rlimit fileSize{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &fileSize);
            if (options_.descriptorLimit) {
                const rlimit limit{*options_.descriptorLimit, *options_.descriptorLimit};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            std::vector<char*> argv;
            for (const auto& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~ChildProcess() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    bool running() const { return !ended_; }
    std::string output() const { return text(options_.output); }
    std::string errors() const { return options_.errors ? text(*options_.errors) : std::string(); }
    // Sends the signal and waits for the end; the exit status, or 128 + the signal.
    int end(int signal) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // The exit status once the child has ended on its own (or 128 + the signal that ended it);
    // nothing while it runs.
    std::optional<int> endedOnItsOwn() {
        int status = 0;
        if (ended_ || waitpid(pid_, &status, WNOHANG) != pid_) {
            return std::nullopt;
        }
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Processor time the child has used so far, in seconds.
    double processorSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the command name (which may hold spaces): utime and stime are the 12th and 13th.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int index = 0; index < 13 && fields >> field; ++index) {
            if (index >= 11) {
                ticks += std::stod(field);
            }
        }
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    static constexpr rlim_t fileSizeLimit = 64 << 20;

    static void redirect(const std::filesystem::path& path, int target) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, target);
        close(file);
    }
    static std::string text(const std::filesystem::path& path) {
        std::error_code error;
        return std::filesystem::exists(path, error) ? foundation::readFile(path) : std::string();
    }

    Options options_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

} // namespace pallavorn::testing
