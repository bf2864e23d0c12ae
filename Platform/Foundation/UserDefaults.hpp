#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// The application's user defaults: a few typed values under text keys, kept in one JSON file that
// is rewritten atomically on every change (mode 0600 in a 0700 folder). A Boolean reads back as a
// Boolean and data as data, so "is this key a Boolean" can be told apart from "is it missing".
// Every operation reads the file afresh, so several objects on one file agree; changes made
// through any of them in this process are serialised. A missing or damaged file reads as empty.
class UserDefaults {
public:
    static constexpr const char* fileName = "user-defaults.json";

    // The defaults of the application: "glimsora/user-defaults.json" in $XDG_CONFIG_HOME, else
    // in ~/.config; the location is worked out when this is called.
    static UserDefaults standard();

    explicit UserDefaults(std::filesystem::path file);

    const std::filesystem::path& fileURL() const { return file_; }

    // Nothing when the key is missing or holds a value of another type.
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::string> dataValue(std::string_view key) const;

    // A failed write is logged (without the value) and leaves the file as it was. The object only
    // names the file, so these are const.
    void setBool(std::string_view key, bool value) const;
    void setData(std::string_view key, std::string_view bytes) const;
    void removeObject(std::string_view key) const;

private:
    std::filesystem::path file_;
};

} // namespace foundation
