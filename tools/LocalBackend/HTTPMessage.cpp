/*
 * Turns a request head into an HTTPRequest and an HTTPAnswer into the bytes written back.
 * parseRequestHead splits the request line on whitespace, cuts the target at '?' and hands the
 * query to parseQuery, which runs each name and value through percentDecode; header lines follow.
 * serializeAnswer always appends its own Content-Length and "Connection: close".
 */
#include "tools/LocalBackend/HTTPMessage.hpp"

#include "Platform/Foundation/AsciiText.hpp"

#include <sstream>

namespace localbackend {

namespace {

// Value of one hex digit in either case, e.g. 'b' or 'B' gives 11; -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For "a=1&b&=3", a gets "1", b gets an empty value, and the pair with an empty name is dropped; a
// repeated name keeps its last value.
void parseQuery(std::string_view query, std::map<std::string, std::string>& into) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto equals = pair.find('=');
        const std::string name = percentDecode(pair.substr(0, equals));
        if (!name.empty()) {
            into[name] = equals == std::string_view::npos ? std::string() : percentDecode(pair.substr(equals + 1));
        }
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
}

} // namespace

std::optional<std::string> HTTPRequest::bearerToken() const {
    const auto authorization = header("Authorization");
    if (!authorization) return std::nullopt;
    const std::string_view value = foundation::trimmed(*authorization);
    // The scheme matches in any letter case, so "BEARER x" also gives "x", but it must be followed
    // by a space.
    if (value.size() < 7 || foundation::asciiLowercased(value.substr(0, 7)) != "bearer ") return std::nullopt;
    const std::string_view token = foundation::trimmed(value.substr(7));
    if (token.empty()) return std::nullopt;
    return std::string(token);
}

std::string percentDecode(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // '+' decodes to a space, so a literal plus has to arrive as %2B.
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // "%4F" gives 4 * 16 + 15 = 79; a '%' not followed by two hex digits is copied as it
            // stands.
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::optional<HTTPRequest> parseRequestHead(std::string_view head) {
    const auto lineEnd = head.find("\r\n");
    std::istringstream requestLine(std::string(head.substr(0, lineEnd)));
    HTTPRequest request;
    std::string target, version;
    // A missing word or a version other than HTTP/1.x refuses the head.
    if (!(requestLine >> request.method >> target >> version) || !version.starts_with("HTTP/1.")) return std::nullopt;
    // Only targets starting with '/' are accepted; "*" or an absolute URL is refused.
    if (target.empty() || target[0] != '/') return std::nullopt;
    const auto question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos) parseQuery(std::string_view(target).substr(question + 1), request.query);

    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        if (line.empty()) continue;
        const auto colon = line.find(':');
        // A single line with no name before a colon makes the whole head malformed.
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        // Only the value is trimmed, so "Host:  h " stores "h"; the name is kept as written.
        request.headers.add(line.substr(0, colon), foundation::trimmed(line.substr(colon + 1)));
    }
    return request;
}

std::string serializeAnswer(const HTTPAnswer& answer) {
    std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers.fields()) text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    text += answer.body;
    return text;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Codes not listed, such as 431, get this generic phrase.
    default: return "Status";
    }
}

} // namespace localbackend
