#include "Glimsora/AppCore/Devices/ApplicationCopy.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/SHA256.hpp"
#include "Platform/Foundation/UUID.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace glimsora {

namespace fs = std::filesystem;

namespace {

std::system_error failure(const fs::path& path) {
    return std::system_error(errno, std::generic_category(), path.string());
}

// An open file, closed when it goes.
struct Descriptor {
    Descriptor(int descriptor, const fs::path& path) : value(descriptor) {
        if (value < 0) throw failure(path);
    }
    ~Descriptor() { ::close(value); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int value;
};

// Copies file contents in pieces small enough to report progress often.
class ContentCopier {
public:
    ContentCopier(std::uintmax_t total, const std::function<void(const CopyProgress&)>& progress)
        : progress_(progress), state_{0, total} {}

    void copyFile(const fs::path& from, const fs::path& to) {
        const Descriptor input(::open(from.c_str(), O_RDONLY | O_CLOEXEC), from);
        const Descriptor output(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600), to);
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t count = ::read(input.value, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) throw failure(from);
            if (count == 0) break;
            for (ssize_t written = 0; written < count;) {
                const ssize_t now = ::write(output.value, buffer.data() + written, static_cast<std::size_t>(count - written));
                if (now < 0 && errno == EINTR) continue;
                if (now < 0) throw failure(to);
                written += now;
            }
            state_.bytesCopied += static_cast<std::uintmax_t>(count);
            if (progress_) progress_(state_);
        }
        if (::fsync(output.value) != 0) throw failure(to);
        fs::permissions(to, fs::status(from).permissions());
    }

    // One entry of the tree: a folder, a symbolic link or a file; other kinds are left out.
    void copyEntry(const fs::directory_entry& entry, const fs::path& to) {
        if (entry.is_symlink()) {
            fs::copy_symlink(entry.path(), to);
        } else if (entry.is_directory()) {
            fs::create_directory(to);
            fs::permissions(to, entry.status().permissions() | fs::perms::owner_all);
        } else if (entry.is_regular_file()) {
            copyFile(entry.path(), to);
        }
    }

private:
    const std::function<void(const CopyProgress&)>& progress_;
    CopyProgress state_;
};

void copyTree(const fs::path& source, const fs::path& destination, ContentCopier& copier) {
    copier.copyEntry(fs::directory_entry(source), destination);
    if (!fs::is_directory(fs::symlink_status(source))) return;
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        copier.copyEntry(entry, destination / entry.path().lexically_relative(source));
    }
}

// Whether a file and its copy differ in size or content.
bool differs(const fs::path& original, const fs::path& copy) {
    std::error_code originalError;
    std::error_code copyError;
    if (fs::file_size(original, originalError) != fs::file_size(copy, copyError) || originalError || copyError) {
        return true;
    }
    return foundation::sha256HexOfFile(original) != foundation::sha256HexOfFile(copy);
}

// The first file of `source` (a file, or a folder's files) whose copy in `copy` is not the same
// file, relative to `source`; nothing when every file came through whole.
std::optional<fs::path> firstDifference(const fs::path& source, const fs::path& copy) {
    if (!fs::is_directory(fs::symlink_status(source))) {
        return differs(source, copy) ? std::optional(source.filename()) : std::nullopt;
    }
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        const fs::path relative = entry.path().lexically_relative(source);
        if (differs(entry.path(), copy / relative)) return relative;
    }
    return std::nullopt;
}

// The folder a move copies into, locked for the move's length: two moves never meet, and what
// another move left there while no move holds the lock is what an interrupted move left behind.
class MoveLock {
public:
    explicit MoveLock(const fs::path& folder)
        : folder_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder) {
        if (::flock(folder_.value, LOCK_EX | LOCK_NB) == 0) {
            state_ = State::held;
        } else if (errno == EWOULDBLOCK) {
            state_ = State::heldByAnotherMove;
        }
    }
    bool held() const { return state_ == State::held; }
    bool heldByAnotherMove() const { return state_ == State::heldByAnotherMove; }

private:
    // Where the file system has no locks, the move goes on without taking leftovers.
    enum class State { held, heldByAnotherMove, unavailable };
    Descriptor folder_;
    State state_ = State::unavailable;
};

// Removes what interrupted moves of the application `name` left in `folder`: their partial copies
// and the earlier copies they had set aside, under the hidden names copyApplication gives them.
void removeLeftovers(const fs::path& folder, const std::string& name) {
    const std::string prefixes[] = {"." + name + ".partial-", "." + name + ".previous-"};
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        for (const auto& prefix : prefixes) {
            if (entry.starts_with(prefix) && foundation::isUUIDString(entry.substr(prefix.size()))) {
                std::error_code ignored;
                fs::remove_all(it->path(), ignored);
            }
        }
    }
}

// Puts `staging` in the place of `destination` and gives where an earlier copy there now lies.
// Where the file system allows, the two are exchanged in one step.
std::optional<fs::path> putInPlace(const fs::path& staging, const fs::path& destination, const fs::path& setAside) {
    std::error_code missing;
    if (!fs::exists(fs::symlink_status(destination, missing))) {
        fs::rename(staging, destination);
        return std::nullopt;
    }
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) return staging;
    if (errno != EINVAL && errno != ENOSYS) throw failure(destination);
    // Without the exchange a folder cannot be renamed over another: set the old one aside first,
    // and put it back if the new one cannot take its place.
    fs::rename(destination, setAside);
    try {
        fs::rename(staging, destination);
    } catch (const fs::filesystem_error&) {
        std::error_code ignored;
        fs::rename(setAside, destination, ignored);
        throw;
    }
    return setAside;
}

} // namespace

std::string sizeText(std::uintmax_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

std::uintmax_t contentSize(const fs::path& source) {
    std::error_code error;
    const auto status = fs::symlink_status(source, error);
    if (fs::is_regular_file(status)) return fs::file_size(source, error);
    std::uintmax_t total = 0;
    if (!fs::is_directory(status)) return total;
    for (fs::recursive_directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error)) total += it->file_size(error);
    }
    return total;
}

std::variant<fs::path, std::string> copyApplication(const fs::path& source, const fs::path& folder,
                                                    const std::function<void(const CopyProgress&)>& progress) {
    const std::string name = source.filename().string();
    const fs::path destination = folder / name;
    const std::string suffix = "-" + foundation::makeUUIDString();
    const fs::path staging = folder / ("." + name + ".partial" + suffix);
    const fs::path setAside = folder / ("." + name + ".previous" + suffix);
    std::error_code ignored;
    try {
        foundation::createDirectories(folder, 0755);
        const MoveLock lock(folder);
        if (lock.heldByAnotherMove()) return "Another copy of " + name + " is being moved there.";
        if (lock.held()) removeLeftovers(folder, name);
        ContentCopier copier(contentSize(source), progress);
        copyTree(source, staging, copier);
        if (const auto different = firstDifference(source, staging)) {
            fs::remove_all(staging, ignored);
            return "The copy of " + different->string() + " differs from the original.";
        }
        if (const auto earlierCopy = putInPlace(staging, destination, setAside)) fs::remove_all(*earlierCopy, ignored);
    } catch (const std::system_error& error) {
        fs::remove_all(staging, ignored);
        return std::string(error.code().message());
    }
    return destination;
}

} // namespace glimsora
