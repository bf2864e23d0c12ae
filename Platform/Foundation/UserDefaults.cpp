/*
 * Reads and writes the user defaults file as one JSON object. Each read parses the file afresh.
 * Each change reads the file, edits it and writes it back whole, under one process-wide lock. Data
 * is stored as Base64 inside an object, and a Boolean as a JSON literal.
 */
#include "Platform/Foundation/UserDefaults.hpp"

#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/Base64.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Log.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace foundation {

namespace {

// Data is kept as {"data": "<Base64>"}; a Boolean as the JSON literal.
constexpr const char* dataMember = "data";

// A function-local static, made on first use and shared by every UserDefaults object, so changes
// are serialised even across different files.
std::mutex& writeMutex() {
    static std::mutex mutex;
    return mutex;
}

nlohmann::json readValues(const std::filesystem::path& file) {
    std::string contents;
    try {
        contents = readFile(file);
    } catch (const std::system_error&) {
        return nlohmann::json::object();
    }
    // With exceptions off, broken JSON gives a discarded value. That value, like an array or a
    // number, reads as the empty object, and the next change replaces it.
    auto values = nlohmann::json::parse(contents, nullptr, /*allow_exceptions=*/false);
    return values.is_object() ? values : nlohmann::json::object();
}

// `change` returns whether it changed anything; an unchanged file is not rewritten.
template <typename Change>
void modify(const std::filesystem::path& file, std::string_view key, Change change) {
    // Reading and writing under one lock keeps two changes in this process from each rewriting the
    // file without the other's key.
    std::lock_guard lock(writeMutex());
    nlohmann::json values = readValues(file);
    if (!change(values)) {
        return;
    }
    try {
        // Only the key and the error are logged, never the value.
        writeFileAtomically(file, values.dump(2) + "\n");
    } catch (const std::system_error& error) {
        Logger("com.durnvexel.glimsora", "defaults")
            .error("Cannot store the user default " + std::string(key) + ": " + error.what());
    }
}

} // namespace

UserDefaults UserDefaults::standard() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME is used; an unset, empty or relative one falls back to
    // ~/.config.
    const std::filesystem::path base = configHome != nullptr && configHome[0] == '/'
                                           ? std::filesystem::path(configHome)
                                           : homeDirectory() / ".config";
    return UserDefaults(base / "glimsora" / fileName);
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<bool> UserDefaults::boolValue(std::string_view key) const {
    const nlohmann::json values = readValues(file_);
    const auto found = values.find(key);
    // A stored 1 or "true" is no Boolean, so it reads as nothing.
    if (found == values.end() || !found->is_boolean()) {
        return std::nullopt;
    }
    return found->get<bool>();
}

std::optional<std::string> UserDefaults::dataValue(std::string_view key) const {
    const nlohmann::json values = readValues(file_);
    const auto found = values.find(key);
    if (found == values.end() || !found->is_object()) {
        return std::nullopt;
    }
    const auto encoded = found->find(dataMember);
    if (encoded == found->end() || !encoded->is_string()) {
        return std::nullopt;
    }
    return base64Decoded(encoded->get_ref<const std::string&>());
}

void UserDefaults::setBool(std::string_view key, bool value) const {
    modify(file_, key, [&](nlohmann::json& values) {
        values[std::string(key)] = value;
        return true;
    });
}

void UserDefaults::setData(std::string_view key, std::string_view bytes) const {
    modify(file_, key, [&](nlohmann::json& values) {
        values[std::string(key)] = nlohmann::json{{dataMember, base64Encoded(bytes)}};
        return true;
    });
}

void UserDefaults::removeObject(std::string_view key) const {
    // Erasing a missing key returns 0, so the file is left unwritten.
    modify(file_, key, [&](nlohmann::json& values) { return values.erase(std::string(key)) > 0; });
}

} // namespace foundation
