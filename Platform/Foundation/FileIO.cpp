#include "Platform/Foundation/FileIO.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace foundation {

namespace {

[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Closes the descriptor and removes the temporary file unless the write completed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        descriptor_ = mkostemp(name.data(), O_CLOEXEC);
        if (descriptor_ < 0) {
            throwErrno("Cannot create a temporary file beside", target);
        }
        path_ = name.data();
    }
    ~TemporaryFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int descriptor() const { return descriptor_; }
    const std::filesystem::path& path() const { return path_; }

    void closeChecked() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (::close(descriptor) != 0) {
            throwErrno("Cannot close", path_);
        }
    }
    void markCommitted() { committed_ = true; }

private:
    int descriptor_ = -1;
    std::filesystem::path path_;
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

void syncDirectory(const std::filesystem::path& directory) {
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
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
    TemporaryFile temporary(absolute);
    writeAll(temporary.descriptor(), contents, temporary.path());
    if (::fchmod(temporary.descriptor(), options.fileMode) != 0) {
        throwErrno("Cannot set the mode of", temporary.path());
    }
    if (::fsync(temporary.descriptor()) != 0) {
        throwErrno("Cannot flush", temporary.path());
    }
    temporary.closeChecked();
    if (::rename(temporary.path().c_str(), absolute.c_str()) != 0) {
        throwErrno("Cannot replace", absolute);
    }
    temporary.markCommitted();
    syncDirectory(absolute.parent_path());
}

std::string readFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // Non-blocking, so that opening a FIFO with no writer returns at once; the type is checked on
    // the open descriptor, so a file swapped in between cannot slip past.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        throwErrno("Cannot open", path);
    }
    const auto fail = [&](int error, const std::string& what) {
        ::close(descriptor);
        errno = error;
        throwErrno(what, path);
    };
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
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
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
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
    ::close(descriptor);
    return contents;
}

} // namespace foundation
