#pragma once

#include "Platform/CameraExtension/StreamingClient.hpp"

#include <optional>
#include <string>

namespace pallavorn {

// A program's name for a log line: "<nil>" when unknown, else cut to 64 characters of its escaped
// form, with an ellipsis when cut. Names are their files' names, up to 255 bytes, and the log
// escapes some characters to several: the cut counts what the line will show.
std::string loggedClientName(const std::optional<std::string>& signingID);

// "pid 42 (zoom)", for lines that name the program that did something.
std::string describedClient(const vcam::StreamingClient& client);

} // namespace pallavorn
