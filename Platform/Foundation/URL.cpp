/*
 * Splits URL text by the generic syntax into the parts a URL keeps, checks it on the way, and
 * percent-encodes and decodes the text of those parts. parse() first checks every character of the
 * whole text, then cuts off the fragment, the query, the scheme and the authority in that order,
 * and what remains is the path. The text is kept exactly as given. appendingPathComponent() and
 * settingQueryItems() each change one part of a copy and then rebuild its text from the parts
 * through rebuildText(), so the text and the parts agree after every change.
 */
#include "Platform/Foundation/URL.hpp"

#include <cctype>

namespace foundation {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only meaningful for characters that isHexDigit accepts: setting bit 0x20 lowercases an ASCII
// letter, so 'B' and 'b' both give 11.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelimiter(char c) {
    return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' ||
           c == ',' || c == ';' || c == '=';
}
bool isGeneralDelimiter(char c) {
    return c == ':' || c == '/' || c == '?' || c == '#' || c == '[' || c == ']' || c == '@';
}

// Every character is unreserved, reserved or part of a well-formed percent escape.
bool hasOnlyURLCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // An escape needs two more characters. For "%4" at the end, i + 2 equals the size and
            // the text is refused; "%G1" is refused too.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            // Skips the two hex digits, so a '%' among them is never read as the start of another
            // escape.
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelimiter(c) && !isGeneralDelimiter(c)) {
            return false;
        }
    }
    return true;
}

// The characters a path segment may hold besides escapes. '/' is not among them, so
// appendingPathComponent() encodes it and a component cannot add a segment.
bool isPathSegmentCharacter(char c) {
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@';
}

} // namespace

// Leaves only the unreserved characters as they are, so the result can stand in any part of a URL,
// between any delimiters.
std::string percentEncode(std::string_view text) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        if (isUnreserved(c)) {
            encoded.push_back(c);
        } else {
            // Each byte of a multi-byte character is escaped on its own, so "é" in UTF-8 gives
            // "%C3%A9". The cast keeps bytes above 0x7F from shifting as negative values.
            const auto byte = static_cast<unsigned char>(c);
            encoded.push_back('%');
            encoded.push_back(hexDigits[byte >> 4]);
            encoded.push_back(hexDigits[byte & 0x0F]);
        }
    }
    return encoded;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // A '%' without two hex digits after it makes the whole decode fail rather than pass
        // through unchanged.
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
            return std::nullopt;
        }
        // Example: "%2f" gives 2 << 4 | 15 = 0x2F, the byte for '/'.
        decoded.push_back(static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2])));
        i += 2;
    }
    return decoded;
}

std::optional<URL> URL::parse(std::string_view text) {
    // An empty text is no URL. Everything below can rely on valid characters and well-formed
    // escapes.
    if (text.empty() || !hasOnlyURLCharacters(text)) {
        return std::nullopt;
    }
    URL url;
    std::string_view rest = text;

    // The fragment is cut first, at the first '#', so a '?' inside it stays in the fragment:
    // "a?b#c?d" gives the query "b" and the fragment "c?d". An empty but present part, as in "a?",
    // is kept as "".
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), ended by the first ":" before any "/".
    const auto colon = rest.find(':');
    // A colon after a '/' belongs to the path, so "a/b:c" has no scheme. "localhost:8080" does
    // pass, with the scheme "localhost" and the path "8080".
    if (colon != std::string_view::npos && colon > 0 && isAlpha(rest[0]) && rest.substr(0, colon).find('/') == std::string_view::npos) {
        const auto candidate = rest.substr(0, colon);
        bool valid = true;
        for (const char c : candidate) {
            valid = valid && (isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.');
        }
        // A candidate holding any other character is no scheme, and its colon stays in the text
        // that follows.
        if (valid) {
            url.scheme_ = std::string(candidate);
            rest = rest.substr(colon + 1);
        }
    }

    // Only a "//" right after the scheme, or at the very start, opens an authority. The authority
    // runs to the next '/' or to the end.
    if (rest.substr(0, 2) == "//") {
        url.hasAuthority_ = true;
        rest.remove_prefix(2);
        const auto authorityEnd = rest.find('/');
        std::string_view authority = rest.substr(0, authorityEnd);
        rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

        // userinfo holds no "@", so the first "@" ends it and a second one is malformed.
        if (const auto at = authority.find('@'); at != std::string_view::npos) {
            url.userInfo_ = std::string(authority.substr(0, at));
            authority.remove_prefix(at + 1);
            if (authority.find('@') != std::string_view::npos) {
                return std::nullopt;
            }
        }
        std::string_view portPart;
        // A bracketed host is taken whole up to ']', so the colons of an IPv6 literal are never
        // read as the port separator. Only ":port" may follow the bracket.
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            url.host_ = std::string(authority.substr(1, close - 1));
            url.hostIsIPLiteral_ = true;
            const auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') {
                    return std::nullopt;
                }
                portPart = after.substr(1);
            }
        } else {
            // Outside brackets the first colon ends the host, and a bracket in the host itself is
            // refused.
            const auto portColon = authority.find(':');
            const auto hostPart = authority.substr(0, portColon);
            if (hostPart.find_first_of("[]") != std::string_view::npos) {
                return std::nullopt;
            }
            url.host_ = std::string(hostPart);
            if (portColon != std::string_view::npos) {
                portPart = authority.substr(portColon + 1);
            }
        }
        if (!portPart.empty()) {
            // At most five digits keep the int below 100000 before the range check. So "65536" is
            // refused by the check, and a longer run can never overflow.
            if (portPart.size() > 5) {
                return std::nullopt;
            }
            int port = 0;
            for (const char c : portPart) {
                if (!isDigit(c)) {
                    return std::nullopt;
                }
                port = port * 10 + (c - '0');
            }
            if (port > 65535) {
                return std::nullopt;
            }
            url.port_ = port;
            // The digits are kept as written, so "00080" gives the port 80 yet rebuilds as
            // ":00080".
            url.portText_ = std::string(portPart);
        }
    }
    // Brackets may only stand around a host, so one in the path refuses the URL.
    if (rest.find_first_of("[]") != std::string_view::npos) {
        return std::nullopt;
    }
    url.path_ = std::string(rest);
    // The text is kept exactly as given, not rebuilt from the parts, and equality compares this
    // text.
    url.text_ = std::string(text);
    return url;
}

URL URL::appendingPathComponent(std::string_view component) const {
    URL result = *this;
    // A '/' is added unless the path already ends in one. For "b", both "/a" and "/a/" give
    // "/a/b", and an empty path gives "/b".
    if (result.path_.empty() || result.path_.back() != '/') {
        result.path_.push_back('/');
    }
    for (const char c : component) {
        if (isPathSegmentCharacter(c)) {
            result.path_.push_back(c);
        } else {
            // Every other byte is escaped, '/', '?', '#' and '%' among them. So "a/b" is added as
            // "a%2Fb" and stays one segment.
            result.path_ += percentEncode(std::string_view(&c, 1));
        }
    }
    // The text kept by parse() no longer matches the parts, so it is rebuilt from them.
    result.rebuildText();
    return result;
}

std::optional<std::vector<URLQueryItem>> URL::queryItems() const {
    if (!query_) {
        return std::nullopt;
    }
    std::vector<URLQueryItem> items;
    std::string_view rest = *query_;
    // Pairs are taken in order. A '&' at the end leaves nothing after it and adds no item, while
    // "&a" first gives an item with an empty name.
    while (!rest.empty()) {
        const auto ampersand = rest.find('&');
        const std::string_view pair = rest.substr(0, ampersand);
        rest = ampersand == std::string_view::npos ? std::string_view{} : rest.substr(ampersand + 1);
        const auto equals = pair.find('=');
        URLQueryItem item;
        // The text was checked by parse(), so its escapes decode.
        item.name = percentDecode(pair.substr(0, equals)).value_or("");
        // Only a pair with '=' gets a value, so "a" has none and "a=" has the empty value.
        if (equals != std::string_view::npos) {
            item.value = percentDecode(pair.substr(equals + 1)).value_or("");
        }
        items.push_back(std::move(item));
    }
    return items;
}

URL URL::settingQueryItems(const std::vector<URLQueryItem>& items) const {
    URL result = *this;
    std::string query;
    for (const auto& item : items) {
        // An empty list gives an empty but present query, which rebuilds as a lone '?'.
        if (!query.empty()) {
            query.push_back('&');
        }
        query += percentEncode(item.name);
        if (item.value) {
            query += "=" + percentEncode(*item.value);
        }
    }
    result.query_ = std::move(query);
    result.rebuildText();
    return result;
}

// Puts the parts back in the order of the generic syntax. An IP literal gets its brackets back,
// and the port is written from its kept digits.
void URL::rebuildText() {
    std::string text;
    if (scheme_) {
        text += *scheme_ + ":";
    }
    if (hasAuthority_) {
        text += "//";
        if (userInfo_) {
            text += *userInfo_ + "@";
        }
        if (host_) {
            text += hostIsIPLiteral_ ? "[" + *host_ + "]" : *host_;
        }
        if (!portText_.empty()) {
            text += ":" + portText_;
        }
    }
    text += path_;
    if (query_) {
        text += "?" + *query_;
    }
    if (fragment_) {
        text += "#" + *fragment_;
    }
    text_ = std::move(text);
}

} // namespace foundation
