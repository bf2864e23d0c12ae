#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace foundation {

// Where a user's runtime folder is looked for.
struct RuntimeFolderPlaces {
    // $XDG_RUNTIME_DIR, when set.
    std::optional<std::string> declared;
    // The folder that holds one runtime folder per user id ("/run/user").
    std::filesystem::path perUserRoot;
    // The system's temporary folder ($TMPDIR, else "/tmp").
    std::filesystem::path temporary;

    static RuntimeFolderPlaces standard();
};

// The folder for this user's sockets, as the app and the camera daemon agree on it: the declared
// folder when it is an absolute path; else "<perUserRoot>/<uid>" when that is a folder of this
// user's; else "glimsora-runtime-<uid>" in the temporary folder, made (0700) when missing and
// used only when it is a folder, not a link, of this user's that no one else may enter. Throws
// std::system_error when none can be had.
std::filesystem::path userRuntimeFolder(const RuntimeFolderPlaces& places = RuntimeFolderPlaces::standard());

} // namespace foundation
