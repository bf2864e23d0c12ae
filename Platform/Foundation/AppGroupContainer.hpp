#pragma once

#include <filesystem>
#include <string>

namespace foundation {

// The identifier of the folder that the app and the camera daemon share.
inline constexpr const char* glimsoraAppGroupIdentifier = "group.co.durnvexel.glimsora";

// The shared folder of an application group: $GLIMSORA_CONTAINER when set (tests use it),
// otherwise $XDG_DATA_HOME/<group>, otherwise ~/.local/share/<group>. The folder is not created
// here; writers create what they need inside it.
std::filesystem::path appGroupContainerURL(const std::string& groupIdentifier = glimsoraAppGroupIdentifier);

// The user's home folder: $HOME, else the password database entry.
std::filesystem::path homeDirectory();

} // namespace foundation
