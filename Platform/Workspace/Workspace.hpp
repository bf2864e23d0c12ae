#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace workspace {

// Opens a URL (web page, file or folder) with the user's preferred application through
// xdg-open, started directly, never through a shell. True when xdg-open was started; what it
// then does is not followed.
bool openURL(const std::string& url);

// The "file://" URL of an absolute path, each segment percent-encoded.
std::string fileURL(const std::filesystem::path& path);

// Shows the files selected in the user's file manager (the freedesktop FileManager1 service over
// the session bus); where no file manager offers that, opens the folder of the first file.
// Returns at once: the request runs on a thread of its own.
void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files);

} // namespace workspace
