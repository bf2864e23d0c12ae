#include "Platform/Net/HTTPHeaderFields.hpp"

#include "Platform/Foundation/AsciiText.hpp"

#include <algorithm>

namespace net {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && foundation::asciiLowercased(a) == foundation::asciiLowercased(b);
}

} // namespace

HTTPHeaderFields::HTTPHeaderFields(std::initializer_list<Field> fields) : fields_(fields) {}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    const auto found = std::find_if(fields_.begin(), fields_.end(),
                                    [&](const Field& field) { return sameName(field.first, name); });
    if (found == fields_.end()) return std::nullopt;
    return found->second;
}

void HTTPHeaderFields::set(std::string_view name, std::string_view value) {
    remove(name);
    add(name, value);
}

void HTTPHeaderFields::add(std::string_view name, std::string_view value) {
    fields_.emplace_back(std::string(name), std::string(value));
}

void HTTPHeaderFields::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& field) { return sameName(field.first, name); });
}

} // namespace net
