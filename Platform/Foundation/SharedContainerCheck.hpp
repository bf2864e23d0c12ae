#pragma once

#include "Platform/Foundation/ContainerFiles.hpp"

#include <optional>
#include <string>

namespace foundation {

// Why the app and the camera daemon must not use the shared container, in words for its user;
// nothing when they may. The container is made first (0700) when missing, so that nobody else can
// make it later, and held open from then on (HeldContainer::hold): its files are reached through
// that very folder, so renaming it away and putting something else in its place later changes
// nothing. The open folder, and each folder in it that the two use, reached from it without
// following a link, must be a folder of this user's that no one else may write to
// (whyNotOwnOpenFolder). Folders not made yet are fine: inside such a container only this user
// can make them. Called at start, this keeps another user from planting links or replacing files
// where the two read and write.
std::optional<std::string> sharedContainerProblem(const HeldContainer& container = *appGroupContainer());

} // namespace foundation
