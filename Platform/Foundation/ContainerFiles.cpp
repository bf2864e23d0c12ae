#include "Platform/Foundation/ContainerFiles.hpp"

#include "Platform/Foundation/UniqueDescriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace foundation {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void throwError(int error, const std::string& what, const fs::path& path) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

fs::path normalAbsolute(const fs::path& path) {
    fs::path normal = fs::absolute(path).lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

// The part of `path` below `container` (empty for the container itself), when `path` lies in it.
std::optional<fs::path> partInside(const fs::path& path, const fs::path& container) {
    auto part = path.begin();
    for (const auto& containerPart : container) {
        if (part == path.end() || *part != containerPart) {
            return std::nullopt;
        }
        ++part;
    }
    fs::path rest;
    for (; part != path.end(); ++part) {
        rest /= *part;
    }
    return rest;
}

bool isLink(int folder, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// The folder `name` in `folder` (or the path `name` from AT_FDCWD), never through a link in its
// place; made with `create`'s mode when missing and asked for.
UniqueDescriptor openFolderEntry(int folder, const std::string& name, const fs::path& shown, std::optional<mode_t> create) {
    bool made = false;
    for (int attempt = 0;; ++attempt) {
        UniqueDescriptor opened(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.isOpen()) {
            // mkdir honours the umask; the folder gets exactly the mode asked for.
            if (made) {
                ::fchmod(opened.get(), *create);
            }
            return opened;
        }
        const int error = errno;
        if (error == ENOENT && create && attempt < 3) {
            made = ::mkdirat(folder, name.c_str(), *create) == 0;
            if (!made && errno != EEXIST) {
                throwError(errno, "Cannot create folder", shown);
            }
            continue;
        }
        // Linux answers ENOTDIR for a link opened as a folder without following it.
        if ((error == ENOTDIR || error == ELOOP) && isLink(folder, name)) {
            throwError(ELOOP, "Not following the symbolic link", shown);
        }
        throwError(error, "Cannot open folder", shown);
    }
}

// The container folder as opened now: not a link, and this user's.
UniqueDescriptor openContainer(const fs::path& container, bool create) {
    if (create) {
        createDirectories(container.parent_path(), 0700);
    }
    UniqueDescriptor folder = openFolderEntry(AT_FDCWD, container.string(), container,
                                              create ? std::optional<mode_t>(0700) : std::nullopt);
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0) {
        throwError(errno, "Cannot examine", container);
    }
    if (status.st_uid != ::geteuid()) {
        throw std::system_error(EPERM, std::generic_category(),
                                container.string() + " belongs to user " + std::to_string(status.st_uid) +
                                    ", not to user " + std::to_string(::geteuid()));
    }
    return folder;
}

// The container folder that every file of the container is reached through.
class HeldContainer {
public:
    static HeldContainer& shared() {
        // Never destroyed: queues still writing as the process ends keep using it.
        static auto* const held = new HeldContainer;
        return *held;
    }

    std::shared_ptr<const UniqueDescriptor> folder(const fs::path& container, bool create) {
        std::lock_guard lock(mutex_);
        if (!folder_ || path_ != container || removed(*folder_)) {
            folder_ = std::make_shared<const UniqueDescriptor>(openContainer(container, create));
            path_ = container;
        }
        return folder_;
    }

private:
    static bool removed(const UniqueDescriptor& folder) {
        struct stat status {};
        return ::fstat(folder.get(), &status) != 0 || status.st_nlink == 0;
    }

    std::mutex mutex_; // guards the fields below
    fs::path path_;
    std::shared_ptr<const UniqueDescriptor> folder_;
};

// The open folder `folder`: below the held container one name at a time when it lies inside it,
// else by its path. Missing folders are made with `create`'s mode when asked for.
UniqueDescriptor openFolder(const fs::path& folder, std::optional<mode_t> create) {
    const fs::path container = normalAbsolute(appGroupContainerURL());
    if (const auto inside = partInside(folder, container)) {
        const auto held = HeldContainer::shared().folder(container, create.has_value());
        UniqueDescriptor current = openFolderEntry(held->get(), ".", container, std::nullopt);
        fs::path reached = container;
        for (const auto& part : *inside) {
            reached /= part;
            current = openFolderEntry(current.get(), part.string(), reached, create);
        }
        return current;
    }
    if (create) {
        createDirectories(folder, *create);
    }
    UniqueDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isOpen()) {
        throwError(errno, "Cannot open folder", folder);
    }
    return opened;
}

// The open folder that holds `path`, and the name of `path` in it.
struct Place {
    UniqueDescriptor folder;
    std::string name;
    fs::path shown;
};

Place placeOf(const fs::path& path, std::optional<mode_t> createFolders) {
    const fs::path absolute = normalAbsolute(path);
    if (absolute == absolute.root_path()) {
        throwError(EISDIR, "Not a file:", absolute);
    }
    return Place{openFolder(absolute.parent_path(), createFolders), absolute.filename().string(), absolute};
}

} // namespace

void holdContainerFolder(const fs::path& container) {
    HeldContainer::shared().folder(normalAbsolute(container), true);
}

std::optional<FileStamp> containerFileStamp(const fs::path& path) {
    try {
        const Place place = placeOf(path, std::nullopt);
        struct stat status {};
        if (::fstatat(place.folder.get(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::nullopt;
        }
        return FileStamp{status.st_dev, status.st_ino, static_cast<std::int64_t>(status.st_size),
                         std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::string readContainerFile(const fs::path& path, std::size_t maxBytes) {
    const Place place = placeOf(path, std::nullopt);
    return readFileIn(place.folder.get(), place.name, place.shown, maxBytes);
}

void writeContainerFileAtomically(const fs::path& path, std::string_view contents, const AtomicWriteOptions& options) {
    const Place place = placeOf(path, options.directoryMode);
    writeFileAtomicallyIn(place.folder.get(), place.name, contents, place.shown, options.fileMode);
}

void createContainerDirectories(const fs::path& folder) {
    openFolder(normalAbsolute(folder), 0700);
}

bool removeContainerFile(const fs::path& path) {
    std::optional<Place> place;
    try {
        place.emplace(placeOf(path, std::nullopt));
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) {
            return false;
        }
        throw;
    }
    if (::unlinkat(place->folder.get(), place->name.c_str(), 0) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    throwError(errno, "Cannot remove", place->shown);
}

void renameContainerFile(const fs::path& from, const fs::path& to) {
    const Place source = placeOf(from, std::nullopt);
    const Place target = placeOf(to, std::nullopt);
    if (::renameat(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str()) != 0) {
        throwError(errno, "Cannot rename " + source.shown.string() + " to", target.shown);
    }
}

} // namespace foundation
