#pragma once

#include "Platform/Foundation/ContainerFiles.hpp"

#include <optional>
#include <string>

namespace foundation {

// Why the app and the camera daemon must not use the shared container, in words for its user;
// nothing when they may. The container is made first (0700) when missing, so that nobody else can
// make it later; then the container and each folder in it that the two use must be a folder, not
// a link, of this user's that no one else may write to (whyNotOwnFolder). Folders not made yet
// are fine: inside such a container only this user can make them. Called at start, this keeps
// another user from planting links or replacing files where the two read and write; the folder
// checked is then held open for the files of the container (HeldContainer::hold), so that
// renaming it away and putting something else in its place later changes nothing.
std::optional<std::string> sharedContainerProblem(const HeldContainer& container = *appGroupContainer());

} // namespace foundation
