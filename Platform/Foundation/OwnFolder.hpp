#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace foundation {

// Why `folder` is not a folder that only this user can change: it is missing, a symbolic link,
// no folder, another user's, or writable by its group or by others. Nothing when it is one:
// then nobody else can put, remove or replace anything in it.
std::optional<std::string> whyNotOwnFolder(const std::filesystem::path& folder);

// As whyNotOwnFolder, for the folder open as `folder` (opened without following a link), examined
// as it is open, whatever its path leads to now; `shown` names it.
std::optional<std::string> whyNotOwnOpenFolder(int folder, const std::filesystem::path& shown);

} // namespace foundation
