#pragma once

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/UniqueDescriptor.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace foundation {

// Who a file is, to tell whether it changed: any write of ours or the app's makes a new file.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Every file of a container holds a few kilobytes at most; a larger one is none of ours and is
// not read.
inline constexpr std::size_t largestContainerFile = std::size_t{1} << 20;

// A container folder, held open from its first use, whose files are reached through it by their
// names inside it (as openat does), never by their paths: a name is followed from the folder one
// part at a time, and a symbolic link on the way or in the file's place is refused (ELOOP). So a
// container that someone renames and replaces by a link, or by a folder of theirs, while the
// program runs leads nowhere but to the folder first opened. A name is relative and stays inside:
// one that is absolute or climbs out with ".." is refused (EINVAL). The folder is opened again
// only when it was removed; it must then be this user's and no link. Failures throw
// std::system_error naming the path.
class HeldContainer {
public:
    explicit HeldContainer(const std::filesystem::path& path);
    HeldContainer(const HeldContainer&) = delete;
    HeldContainer& operator=(const HeldContainer&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Where `name` is, to show to people and tools; never to be opened by that path.
    std::filesystem::path pathOf(const std::filesystem::path& name) const { return path_ / name; }

    // Opens the folder now and holds it; makes it (0700, and the folders on the way) when missing.
    void hold() const;
    // The folder `name` (the container itself for an empty name), opened now.
    UniqueDescriptor openFolder(const std::filesystem::path& name) const;

    // The file, folder or link `name` (a link is not followed); nothing when there is none or the
    // way to it is barred.
    std::optional<FileStamp> fileStamp(const std::filesystem::path& name) const;
    // As readFile.
    std::string readFile(const std::filesystem::path& name, std::size_t maxBytes = largestContainerFile) const;
    // As writeFileAtomically: missing folders on the way are made with the options' mode.
    void writeFileAtomically(const std::filesystem::path& name, std::string_view contents,
                             const AtomicWriteOptions& options = {}) const;
    // As createDirectories, with mode 0700.
    void createDirectories(const std::filesystem::path& name) const;
    // Removes the file or link `name`; false when there was none.
    bool removeFile(const std::filesystem::path& name) const;
    // Renames `from` to `to`, replacing a file there.
    void renameFile(const std::filesystem::path& from, const std::filesystem::path& to) const;

private:
    struct Place;

    std::shared_ptr<const UniqueDescriptor> heldFolder(bool create) const;
    UniqueDescriptor openFolderOf(const std::filesystem::path& name, bool withLastPart,
                                  std::optional<mode_t> create) const;
    Place placeOf(const std::filesystem::path& name, std::optional<mode_t> createFolders) const;

    const std::filesystem::path path_;
    mutable Mutex mutex_;
    mutable std::shared_ptr<const UniqueDescriptor> folder_ GLIMSORA_GUARDED_BY(mutex_);
};

// The container that the app and the camera daemon share, appGroupContainerURL(): the same one,
// held from its first use, for as long as that names the same folder.
std::shared_ptr<const HeldContainer> appGroupContainer();

} // namespace foundation
