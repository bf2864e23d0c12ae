#pragma once

#include <filesystem>
#include <grp.h>
#include <limits.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// What another user who may rename the entries of a folder can do to a folder of ours in it, and a
// way to see whether a program then touched a tree of theirs.
namespace foundation::testing {

inline constexpr uid_t nobody = 65534;

// Makes `folder`, below `root` (ours), a folder where anyone may add, rename and remove entries,
// as a shared folder without the sticky bit is, and lets other users reach it.
inline void makeRenamableByAnyone(const std::filesystem::path& root, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_exec);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
}

// Runs `act` (plain system calls only) as user nobody in a child process when the tests run as
// root, so that the kernel checks that user's rights; else in this process. True when it
// succeeded.
template <typename Act>
bool asAnotherUser(const Act& act) {
    if (::geteuid() != 0) {
        return act();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const bool done = ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0 && act();
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Renames `folder` to `movedTo` and puts a link to `target` in its place, as another user.
inline bool swapForLink(const std::filesystem::path& folder, const std::filesystem::path& movedTo,
                        const std::filesystem::path& target) {
    const std::string from = folder.string();
    const std::string to = movedTo.string();
    const std::string linked = target.string();
    return asAnotherUser([&] {
        return ::rename(from.c_str(), to.c_str()) == 0 && ::symlink(linked.c_str(), from.c_str()) == 0;
    });
}

// Gives `tree` and all it holds to user nobody when the tests run as root.
inline void giveToAnotherUser(const std::filesystem::path& tree) {
    if (::geteuid() != 0) {
        return;
    }
    [[maybe_unused]] int ignored = ::lchown(tree.c_str(), nobody, nobody);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
        ignored = ::lchown(entry.path().c_str(), nobody, nobody);
    }
}

// Every file or folder opened, read, written, made or removed (or only what `touches` names) in the
// folders of a tree from now on.
class TouchWatch {
public:
    static constexpr uint32_t anyTouch =
        IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;

    explicit TouchWatch(const std::filesystem::path& tree, uint32_t touches = anyTouch)
        : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(inotify_, tree.c_str(), touches);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
            if (entry.is_directory() && !entry.is_symlink()) {
                ::inotify_add_watch(inotify_, entry.path().c_str(), touches);
            }
        }
        // Walking the tree opened its folders.
        touched();
    }
    ~TouchWatch() { ::close(inotify_); }
    TouchWatch(const TouchWatch&) = delete;
    TouchWatch& operator=(const TouchWatch&) = delete;

    // The names touched so far ("." for a watched folder itself).
    std::vector<std::string> touched() const {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
        for (ssize_t length; (length = ::read(inotify_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                names.push_back(event->len > 0 ? event->name : ".");
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int inotify_;
};

} // namespace foundation::testing
