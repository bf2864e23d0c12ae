#pragma once

#include "tools/LocalBackend/HTTPServer.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace localbackend {

// The request line and header fields of `head` (everything before the blank line); nothing
// when they are malformed. The body is left empty.
std::optional<HTTPRequest> parseRequestHead(std::string_view head);

// "%41b+c" -> "Ab c" (query-string decoding); malformed escapes are kept as they are.
std::string percentDecode(std::string_view text);

// The bytes of an answer: status line, the answer's headers plus Content-Length and
// "Connection: close", blank line, body.
std::string serializeAnswer(const HTTPAnswer& answer);

const char* reasonPhrase(int status);

} // namespace localbackend
