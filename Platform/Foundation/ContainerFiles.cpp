/*
 * Implements HeldContainer: the container folder is opened once into a shared descriptor, and
 * every file operation walks from it with openat, one name part at a time, never following
 * symbolic links. partsOf vets a relative name, and openFolderOf turns it into an open folder
 * descriptor, making missing parts when given a mode. placeOf pairs that folder with the final
 * name for the *at-style calls behind readFile, writeFileAtomically, removeFile and renameFile.
 * The held descriptor is replaced only when fstat shows the folder removed, and appGroupContainer
 * keeps one process-wide instance per resolved path.
 */
#include "Platform/Foundation/ContainerFiles.hpp"

#include "Platform/Foundation/AppGroupContainer.hpp"

#include <cerrno>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace foundation {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void throwError(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

fs::path normalAbsolute(const fs::path& path) {
    fs::path normal = fs::absolute(path).lexically_normal();
    // Strips a trailing separator, so "/a/b/" and "/a/b" come out alike; lexically_normal keeps an
    // empty last element for the former.
    return normal.has_filename() ? normal : normal.parent_path();
}

// The parts of a name inside a container, to be followed one at a time; refused (EINVAL) when
// the name could lead outside.
std::vector<std::string> partsOf(const fs::path& name, const fs::path& container) {
    // A name with a root would replace the container path when joined to it instead of extending
    // it.
    if (name.has_root_path()) {
        throwError(EINVAL, name.string() + " is no name inside " + container.string());
    }
    std::vector<std::string> parts;
    for (const auto& part : name) {
        if (part == "..") {
            throwError(EINVAL, name.string() + " leads out of " + container.string());
        }
        // Empty parts from a trailing slash and "." parts are skipped: "a/./b/" gives {"a", "b"},
        // and "." gives no parts at all.
        if (!part.empty() && part != ".") {
            parts.push_back(part.string());
        }
    }
    return parts;
}

bool isLink(int folder, const std::string& name) {
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW examines the entry itself, so a link is seen as a link and not as its
    // target.
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// The folder `name` in `folder` (or the path `name` from AT_FDCWD), never through a link in its
// place; made with `create`'s mode when missing and asked for.
UniqueDescriptor openFolderEntry(int folder, const std::string& name, const fs::path& shown, std::optional<mode_t> create) {
    bool made = false;
    // The open is retried after making the folder, since another process may make or remove it in
    // between. EEXIST from mkdirat counts as someone else having made it. After three creation
    // attempts a remaining ENOENT is thrown.
    for (int attempt = 0;; ++attempt) {
        UniqueDescriptor opened(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Only a folder that this call made gets the requested mode; one already present keeps its
        // own.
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
            // errno is read right after mkdirat; on success its value is ignored through the
            // short-circuit on `made`.
            if (const int refused = errno; !made && refused != EEXIST) {
                throwError(refused, shown.string() + " cannot be made");
            }
            continue;
        }
        // Linux answers ENOTDIR for a link opened as a folder without following it.
        if ((error == ENOTDIR || error == ELOOP) && isLink(folder, name)) {
            // isLink checks again, so a plain non-folder keeps its own error below and only an
            // actual link becomes ELOOP.
            throwError(ELOOP, shown.string() + " is a symbolic link, not followed");
        }
        throwError(error, shown.string() + " cannot be opened as a folder");
    }
}

// The container folder as opened now: not a link, and this user's.
UniqueDescriptor openContainer(const fs::path& container, bool create) {
    if (create) {
        // Parents are made with mode 0700 by the free createDirectories before the container is
        // opened by its path, and O_NOFOLLOW there applies to the last component only.
        createDirectories(container.parent_path(), 0700);
    }
    UniqueDescriptor folder = openFolderEntry(AT_FDCWD, container.string(), container,
                                              create ? std::optional<mode_t>(0700) : std::nullopt);
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0) {
        const int error = errno;
        throwError(error, container.string() + " cannot be examined");
    }
    // Compared with the effective user id; a folder owned by anyone else is refused with EPERM.
    if (status.st_uid != ::geteuid()) {
        throwError(EPERM, container.string() + " belongs to user " + std::to_string(status.st_uid) + ", not to user " +
                              std::to_string(::geteuid()));
    }
    return folder;
}

bool isRemoved(const UniqueDescriptor& folder) {
    struct stat status {};
    // An open folder that has been removed has a link count of 0. A failing fstat also counts as
    // removed and so forces a reopen.
    return ::fstat(folder.get(), &status) != 0 || status.st_nlink == 0;
}

} // namespace

// An open folder of the container, and the name of an entry in it.
struct HeldContainer::Place {
    // `folder` is the open parent, `name` the last part for the *at calls, and `shown` the full
    // path used only in messages.
    UniqueDescriptor folder;
    std::string name;
    fs::path shown;
};

// The path is normalised once, so comparisons in appGroupContainer and error messages all use one
// form.
HeldContainer::HeldContainer(const fs::path& path) : path_(normalAbsolute(path)) {}

void HeldContainer::hold() const {
    heldFolder(true);
}

UniqueDescriptor HeldContainer::openFolder(const fs::path& name) const {
    return openFolderOf(name, true, std::nullopt);
}

std::shared_ptr<const UniqueDescriptor> HeldContainer::heldFolder(bool create) const {
    LockGuard lock(mutex_);
    // The descriptor is shared and const, so a caller keeps using one it already got while another
    // thread replaces folder_.
    if (!folder_ || isRemoved(*folder_)) {
        folder_ = std::make_shared<const UniqueDescriptor>(openContainer(path_, create));
    }
    return folder_;
}

// The folder `name`, or the one that holds it without `withLastPart`, reached from the held
// folder one part at a time. Missing folders are made with `create`'s mode when asked for.
UniqueDescriptor HeldContainer::openFolderOf(const fs::path& name, bool withLastPart, std::optional<mode_t> create) const {
    const std::vector<std::string> parts = partsOf(name, path_);
    // Without the last part, "a/b/c" walks only a and b; an empty name walks nothing and yields
    // the container itself.
    const std::span<const std::string> way = withLastPart || parts.empty() ? std::span(parts)
                                                                            : std::span(parts).first(parts.size() - 1);
    // Passing create.has_value() also lets the container itself be made when it is missing.
    const auto held = heldFolder(create.has_value());
    // Reopening "." gives each caller its own descriptor to move along and close, leaving the held
    // one untouched.
    UniqueDescriptor current = openFolderEntry(held->get(), ".", path_, std::nullopt);
    fs::path reached = path_;
    for (const std::string& part : way) {
        reached /= part;
        current = openFolderEntry(current.get(), part, reached, create);
    }
    return current;
}

HeldContainer::Place HeldContainer::placeOf(const fs::path& name, std::optional<mode_t> createFolders) const {
    const std::vector<std::string> parts = partsOf(name, path_);
    if (parts.empty()) {
        throwError(EISDIR, path_.string() + " is no file");
    }
    // pathOf joins the name to path_ only for display.
    return Place{openFolderOf(name, false, createFolders), parts.back(), pathOf(name)};
}

std::optional<FileStamp> HeldContainer::fileStamp(const fs::path& name) const {
    try {
        const Place place = placeOf(name, std::nullopt);
        struct stat status {};
        if (::fstatat(place.folder.get(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::nullopt;
        }
        // The modification time becomes one 64-bit nanosecond count: 2 s and 5 ns give
        // 2'000'000'005.
        return FileStamp{status.st_dev, status.st_ino, static_cast<std::int64_t>(status.st_size),
                         std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::string HeldContainer::readFile(const fs::path& name, std::size_t maxBytes) const {
    const Place place = placeOf(name, std::nullopt);
    return readFileIn(place.folder.get(), place.name, place.shown, maxBytes);
}

void HeldContainer::writeFileAtomically(const fs::path& name, std::string_view contents,
                                        const AtomicWriteOptions& options) const {
    const Place place = placeOf(name, options.directoryMode);
    writeFileAtomicallyIn(place.folder.get(), place.name, contents, place.shown, options.fileMode);
}

void HeldContainer::createDirectories(const fs::path& name) const {
    openFolderOf(name, true, 0700);
}

bool HeldContainer::removeFile(const fs::path& name) const {
    std::optional<Place> place;
    try {
        place.emplace(placeOf(name, std::nullopt));
    } catch (const std::system_error& error) {
        // Only a missing folder on the way means there is no file; other errors, ELOOP included,
        // propagate.
        if (error.code() == std::errc::no_such_file_or_directory) {
            return false;
        }
        throw;
    }
    // Flags of 0 remove a file or link; for a folder unlinkat fails and that error is thrown.
    if (::unlinkat(place->folder.get(), place->name.c_str(), 0) == 0) {
        return true;
    }
    const int error = errno;
    if (error == ENOENT) {
        return false;
    }
    throwError(error, place->shown.string() + " cannot be removed");
}

void HeldContainer::renameFile(const fs::path& from, const fs::path& to) const {
    const Place source = placeOf(from, std::nullopt);
    const Place target = placeOf(to, std::nullopt);
    // Both ends are resolved through the held folder, so the rename stays inside the container;
    // folders on the way to `to` must already exist.
    if (::renameat(source.folder.get(), source.name.c_str(), target.folder.get(), target.name.c_str()) != 0) {
        const int error = errno;
        throwError(error, source.shown.string() + " cannot be renamed to " + target.shown.string());
    }
}

std::shared_ptr<const HeldContainer> appGroupContainer() {
    struct Shared {
        Mutex mutex;
        std::shared_ptr<const HeldContainer> container GLIMSORA_GUARDED_BY(mutex);
    };
    // Never destroyed: queues still writing as the process ends keep using it.
    static auto* const shared = new Shared;
    // The path is resolved on every call, so a changed environment gives a new HeldContainer,
    // while holders of the old one keep theirs.
    const fs::path path = normalAbsolute(appGroupContainerURL());
    LockGuard lock(shared->mutex);
    if (!shared->container || shared->container->path() != path) {
        shared->container = std::make_shared<const HeldContainer>(path);
    }
    return shared->container;
}

} // namespace foundation
