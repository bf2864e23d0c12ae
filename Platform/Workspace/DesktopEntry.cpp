/*
 * Parses freedesktop desktop entries: only key-value lines of the [Desktop Entry] group are kept,
 * the first of each key winning, and they are read through value and localizedValue. execWords
 * splits Exec lines into words; execProgram picks the program name from them, and
 * withoutFieldCodes drops field codes for a start with no files. messagesLocale gives the locale
 * that localized lookups take, from the usual variables.
 */
#include "Platform/Workspace/DesktopEntry.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace workspace {

namespace {

std::string_view trimmed(std::string_view text) {
    // Carriage returns are trimmed too, so files with CRLF line ends read the same as with LF.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The words of an Exec line; double-quoted words keep their spaces, and a backslash inside the
// quotes takes the next character as it is.
std::vector<std::string> execWords(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quoted) {
            // Example: a"b written with a backslash before the inner quote gives a"b; outside
            // quotes a backslash is an ordinary character, and one at the very end is kept.
            if (c == '\\' && i + 1 < command.size()) {
                word += command[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            // Setting inWord makes an empty pair "" give an empty word; text right after the
            // closing quote joins the same word, so "a b"c gives a bc.
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            // A run of spaces gives no empty words.
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

// The program that an Exec line starts: its first word, skipping an "env" launcher and its
// VAR=value assignments.
std::optional<std::string> execProgram(std::string_view command) {
    const auto words = execWords(command);
    std::size_t first = 0;
    // "env LANG=C /usr/bin/app --new" gives "app"; a line of only env and assignments gives
    // nothing.
    if (first < words.size() && std::filesystem::path(words[first]).filename() == "env") {
        ++first;
        while (first < words.size() && words[first].find('=') != std::string::npos) ++first;
    }
    if (first >= words.size()) return std::nullopt;
    // Only the file name is kept, so "/usr/bin/app" and "app" name the same program.
    return std::filesystem::path(words[first]).filename().string();
}

// A word of an Exec line with its field codes expanded for a start without files: "%%" is a
// percent sign, every other code stands for nothing; nothing at all when the word was one code.
std::optional<std::string> withoutFieldCodes(const std::string& word) {
    std::string expanded;
    bool hadCode = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // A lone % at the very end of the word is kept as it is.
        if (word[i] != '%' || i + 1 == word.size()) {
            expanded += word[i];
        } else if (word[++i] == '%') {
            expanded += '%';
        } else {
            hadCode = true;
        }
    }
    // "%U" alone gives nothing, so no empty argument is passed; "%%" alone gives "%".
    if (hadCode && expanded.empty()) return std::nullopt;
    return expanded;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    DesktopEntry entry;
    bool inGroup = false;
    bool found = false;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const auto content = trimmed(line);
        if (content.empty() || content.front() == '#') continue;
        if (content.front() == '[') {
            // Any other group header ends the group; a later [Desktop Entry] header opens it
            // again.
            inGroup = content == "[Desktop Entry]";
            found = found || inGroup;
            continue;
        }
        const auto equals = content.find('=');
        // Lines outside the group and lines without "=" are ignored.
        if (!inGroup || equals == std::string_view::npos) continue;
        const std::string key(trimmed(content.substr(0, equals)));
        // The first occurrence of a key counts.
        entry.values_.emplace(key, std::string(trimmed(content.substr(equals + 1))));
    }
    // Text without a [Desktop Entry] header is refused, even if the group it names would have been
    // empty.
    if (!found) return std::nullopt;
    return entry;
}

std::optional<std::string> DesktopEntry::value(const std::string& key) const {
    const auto found = values_.find(key);
    return found == values_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string> DesktopEntry::localizedValue(const std::string& key, std::string_view locale) const {
    // "lang_COUNTRY.ENCODING@MODIFIER": the encoding plays no part in the lookup.
    std::string name(locale.substr(0, locale.find_first_of(".@")));
    const auto at = locale.find('@');
    // The modifier keeps its "@": "sr_RS.UTF-8@latin" gives name "sr_RS" and modifier "@latin".
    const std::string modifier = at == std::string_view::npos ? "" : std::string(locale.substr(at));
    const std::string language = name.substr(0, name.find('_'));
    // For that locale the keys asked are Name[sr_RS@latin], Name[sr_RS], Name[sr@latin], Name[sr]
    // and then Name; an empty locale asks only for the plain key.
    std::vector<std::string> candidates;
    if (!name.empty()) {
        if (!modifier.empty()) candidates.push_back(name + modifier);
        candidates.push_back(name);
        if (!modifier.empty()) candidates.push_back(language + modifier);
        candidates.push_back(language);
    }
    for (const auto& candidate : candidates) {
        if (auto localized = value(key + "[" + candidate + "]")) return localized;
    }
    return value(key);
}

bool DesktopEntry::isListedApplication() const {
    // A missing NoDisplay or Hidden compares unequal to "true", so only an explicit "true" hides
    // the entry; Type must be exactly "Application".
    return value("Type") == "Application" && value("NoDisplay") != "true" && value("Hidden") != "true";
}

std::vector<std::string> DesktopEntry::programNames() const {
    std::vector<std::string> names;
    // Names come in order: Exec's program, then TryExec's, then StartupWMClass as written;
    // duplicates are kept.
    for (const char* key : {"Exec", "TryExec"}) {
        if (const auto command = value(key)) {
            if (auto program = execProgram(*command)) names.push_back(std::move(*program));
        }
    }
    if (auto windowClass = value("StartupWMClass")) names.push_back(std::move(*windowClass));
    return names;
}

std::vector<std::string> DesktopEntry::execArguments() const {
    std::vector<std::string> arguments;
    if (const auto command = value("Exec")) {
        for (const auto& word : execWords(*command)) {
            // Words that were only a field code are dropped entirely.
            if (auto argument = withoutFieldCodes(word)) arguments.push_back(std::move(*argument));
        }
    }
    return arguments;
}

std::string messagesLocale() {
    // LC_ALL overrides LC_MESSAGES, which overrides LANG; a variable that is set but empty counts
    // as unset, and with none the locale is empty.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return {};
}

} // namespace workspace
