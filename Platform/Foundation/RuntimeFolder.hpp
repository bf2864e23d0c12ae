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
    // The user's home folder (homeDirectory()).
    std::filesystem::path home;

    static RuntimeFolderPlaces standard();
};

// The folder for this user's sockets, as the app and the camera daemon agree on it: the declared
// folder when it is an absolute path; else "<perUserRoot>/<uid>" when that is there; else
// ".cache/glimsora-runtime-<uid>" in the home folder, made (0700) when missing. Whichever it is
// must be a folder, not a link, of this user's that no one else may write to (whyNotOwnFolder).
// Throws std::system_error, naming the folder and why, when the folder cannot be had.
std::filesystem::path userRuntimeFolder(const RuntimeFolderPlaces& places = RuntimeFolderPlaces::standard());

} // namespace foundation
