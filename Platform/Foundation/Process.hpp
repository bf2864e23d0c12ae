#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace foundation {

// Starting other programs, always directly (never through a shell), so that no argument can
// change what is run. A program name without a "/" is looked up in $PATH. The child inherits the
// environment and standard error; its standard input and output are /dev/null.

// How a child ended: its exit status, or the signal that ended it.
struct ProcessTermination {
    std::optional<int> exitStatus;
    std::optional<int> signal;

    bool succeeded() const { return exitStatus == 0; }
};

// Starts the program and returns its process id without waiting; nothing when it could not be
// started. The caller must reap the child with waitForProcess.
std::optional<int> spawnProcess(const std::string& program, const std::vector<std::string>& arguments);

// Waits for a child started by spawnProcess to end.
ProcessTermination waitForProcess(int pid);

// Runs the program to its end and reports how it ended; nothing when it could not be started.
std::optional<ProcessTermination> runProcess(const std::string& program, const std::vector<std::string>& arguments);

// How a program run to its end ended, with the first 64 KiB it wrote to standard error.
struct ProcessOutcome {
    ProcessTermination termination;
    std::string errorOutput;
};

// Runs the program to its end, collecting its standard error; nothing when it could not be started.
std::optional<ProcessOutcome> runProcessCollectingErrors(const std::string& program,
                                                         const std::vector<std::string>& arguments);

// Starts the program and returns at once; a thread of its own reaps the child. False when it could
// not be started.
bool launchDetached(const std::string& program, const std::vector<std::string>& arguments);

// Starts `program` (an absolute path) in a new session once this process has ended, or once
// `longestWait` has passed, so that it outlives this process and finds what it held released.
// False, and nothing is started, when `program` cannot run (missing, no regular file, not
// executable by this user or on a file system mounted noexec) or the waiting child could not be
// created.
bool launchAfterExit(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     std::chrono::milliseconds longestWait);

} // namespace foundation
