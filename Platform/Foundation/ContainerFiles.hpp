#pragma once

#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/FileIO.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace foundation {

// The files of the app-group container, reached through the container folder itself, held open
// from its first use, rather than by their paths. A path inside the container
// (appGroupContainerURL()) is followed from that folder one name at a time, and a symbolic link
// on the way or in the file's place is refused (ELOOP). So a container that someone renames and
// replaces by a link, or by a folder of theirs, while the program runs leads nowhere but to the
// folder first opened. The folder is opened again only when it was removed or the container
// variable names another one; it must then be this user's. Paths outside the container are
// reached by their folder's path (tests point stores at folders of their own), their last name
// still never through a link. Failures throw std::system_error naming the path.

// Opens the container folder now and holds it for the functions below; makes it (0700) when
// missing. Throws std::system_error when it is a link, no folder or another user's.
void holdContainerFolder(const std::filesystem::path& container = appGroupContainerURL());

// Who a file is, to tell whether it changed: any write of ours or the app's makes a new file.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The file, folder or link at `path` (a link is not followed); nothing when there is none or the
// way to it is barred.
std::optional<FileStamp> containerFileStamp(const std::filesystem::path& path);

// As readFile.
std::string readContainerFile(const std::filesystem::path& path, std::size_t maxBytes);

// As writeFileAtomically: missing folders on the way are made with the options' mode.
void writeContainerFileAtomically(const std::filesystem::path& path, std::string_view contents,
                                  const AtomicWriteOptions& options = {});

// As createDirectories, with mode 0700.
void createContainerDirectories(const std::filesystem::path& folder);

// Removes the file or link at `path`; false when there was none.
bool removeContainerFile(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file there.
void renameContainerFile(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace foundation
