#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// HTTP header fields in the order they were set or received. Names are compared without regard to
// ASCII case, as HTTP requires: value("retry-after") finds "Retry-After".
class HTTPHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    HTTPHeaderFields() = default;
    HTTPHeaderFields(std::initializer_list<Field> fields);

    // The value of the first field named `name`.
    std::optional<std::string> value(std::string_view name) const;
    // Replaces every field named `name` with one field of that value.
    void set(std::string_view name, std::string_view value);
    // Adds a field, keeping any earlier one of the same name.
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

    friend bool operator==(const HTTPHeaderFields&, const HTTPHeaderFields&) = default;

private:
    std::vector<Field> fields_;
};

} // namespace net
