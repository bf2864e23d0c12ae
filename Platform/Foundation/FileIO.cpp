#include "Platform/Foundation/FileIO.hpp"

#include "Platform/Foundation/UniqueDescriptor.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace foundation {

namespace {

[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// A name for a temporary file beside `target` that nobody can guess: ".<target>.XXXXXX".
std::string temporaryName(const std::string& target) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        throwErrno("Cannot pick a temporary name beside", target);
    }
    std::string name = "." + target + ".";
    for (const unsigned char byte : random) {
        name += letters[byte % (sizeof letters - 1)];
    }
    return name;
}

// A new file in an open folder, made there for this write alone: closed, and removed unless the
// write completed.
class TemporaryFile {
public:
    TemporaryFile(int folder, const std::string& target, const std::filesystem::path& shown) : folder_(folder) {
        for (int attempt = 0; !descriptor_.isOpen(); ++attempt) {
            name_ = temporaryName(target);
            descriptor_ = UniqueDescriptor(
                ::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!descriptor_.isOpen() && (errno != EEXIST || attempt == 100)) {
                throwErrno("Cannot create a temporary file beside", shown);
            }
        }
        shown_ = shown.parent_path() / name_;
    }
    ~TemporaryFile() {
        if (!committed_) {
            ::unlinkat(folder_, name_.c_str(), 0);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int descriptor() const { return descriptor_.get(); }
    const std::string& name() const { return name_; }
    const std::filesystem::path& shown() const { return shown_; }

    void closeChecked() {
        if (::close(descriptor_.release()) != 0) {
            throwErrno("Cannot close", shown_);
        }
    }
    void markCommitted() { committed_ = true; }

private:
    int folder_;
    UniqueDescriptor descriptor_;
    std::string name_;
    std::filesystem::path shown_;
    bool committed_ = false;
};

void writeAll(int descriptor, std::string_view contents, const std::filesystem::path& path) {
    while (!contents.empty()) {
        const ssize_t written = ::write(descriptor, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("Cannot write", path);
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The whole of an open file, refused when it is no regular file or longer than `maxBytes`.
std::string readOpenFile(const UniqueDescriptor& file, const std::filesystem::path& path, std::size_t maxBytes) {
    const auto fail = [&](int error, const std::string& what) {
        errno = error;
        throwErrno(what, path);
    };
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        fail(errno, "Cannot examine");
    }
    if (!S_ISREG(status.st_mode)) {
        fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL, "Not a regular file:");
    }
    if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
        fail(EFBIG, "Larger than " + std::to_string(maxBytes) + " bytes:");
    }
    std::string contents;
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, "Cannot read");
        }
        if (count == 0) {
            break;
        }
        // Files of /proc announce no size, and a file may grow while it is read.
        if (contents.size() + static_cast<std::size_t>(count) > maxBytes) {
            fail(EFBIG, "Larger than " + std::to_string(maxBytes) + " bytes:");
        }
        contents.append(chunk, static_cast<std::size_t>(count));
    }
    return contents;
}

} // namespace

void createDirectories(const std::filesystem::path& path, mode_t mode) {
    if (path.empty()) {
        return;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            errno = ENOTDIR;
            throwErrno("Not a folder:", path);
        }
        return;
    }
    if (path.has_parent_path() && path.parent_path() != path) {
        createDirectories(path.parent_path(), mode);
    }
    if (::mkdir(path.c_str(), mode) == 0) {
        // mkdir honours the umask; the folder gets exactly the mode asked for.
        ::chmod(path.c_str(), mode);
    } else if (errno != EEXIST) {
        throwErrno("Cannot create folder", path);
    }
    // On EEXIST another writer made the folder meanwhile; it keeps the mode that writer gave it.
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         const AtomicWriteOptions& options) {
    const auto absolute = std::filesystem::absolute(path);
    createDirectories(absolute.parent_path(), options.directoryMode);
    const UniqueDescriptor folder(::open(absolute.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) {
        throwErrno("Cannot open the folder of", absolute);
    }
    writeFileAtomicallyIn(folder.get(), absolute.filename().string(), contents, absolute, options.fileMode);
}

void writeFileAtomicallyIn(int folder, const std::string& name, std::string_view contents,
                           const std::filesystem::path& shown, mode_t fileMode) {
    TemporaryFile temporary(folder, name, shown);
    writeAll(temporary.descriptor(), contents, temporary.shown());
    if (::fchmod(temporary.descriptor(), fileMode) != 0) {
        throwErrno("Cannot set the mode of", temporary.shown());
    }
    if (::fsync(temporary.descriptor()) != 0) {
        throwErrno("Cannot flush", temporary.shown());
    }
    temporary.closeChecked();
    if (::renameat(folder, temporary.name().c_str(), folder, name.c_str()) != 0) {
        throwErrno("Cannot replace", shown);
    }
    temporary.markCommitted();
    // The rename itself reaches the disk with the folder.
    ::fsync(folder);
}

std::string readFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // Non-blocking, so that opening a FIFO with no writer returns at once; the type is checked on
    // the open descriptor, so a file swapped in between cannot slip past.
    const UniqueDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) {
        throwErrno("Cannot open", path);
    }
    return readOpenFile(file, path, maxBytes);
}

std::string readFileIn(int folder, const std::string& name, const std::filesystem::path& shown, std::size_t maxBytes) {
    const UniqueDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.isOpen()) {
        throwErrno(errno == ELOOP ? "Not following the symbolic link" : "Cannot open", shown);
    }
    return readOpenFile(file, shown, maxBytes);
}

} // namespace foundation
