#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace workspace {

// The [Desktop Entry] group of a freedesktop .desktop file: how the desktop lists an
// application.
class DesktopEntry {
public:
    // Nothing when the text has no [Desktop Entry] group.
    static std::optional<DesktopEntry> parse(std::string_view text);

    std::optional<std::string> value(const std::string& key) const;
    // The value of `key` for the locale of the messages (LC_ALL, LC_MESSAGES, LANG), trying
    // key[lang_COUNTRY@MODIFIER], key[lang_COUNTRY], key[lang@MODIFIER], key[lang], then key.
    std::optional<std::string> localizedValue(const std::string& key, std::string_view locale) const;

    // An application the user launches: Type=Application, neither NoDisplay nor Hidden.
    bool isListedApplication() const;
    // The names a running process of this application may carry: the file name of the program
    // that Exec and TryExec start and the window class.
    std::vector<std::string> programNames() const;
    // The program and arguments that Exec starts when no file is given: field codes such as %U
    // stand for nothing, "%%" for a percent sign. Empty without an Exec line.
    std::vector<std::string> execArguments() const;

private:
    std::map<std::string, std::string> values_;
};

// The messages locale of this process ("de_DE.UTF-8"), empty when none is set.
std::string messagesLocale();

} // namespace workspace
