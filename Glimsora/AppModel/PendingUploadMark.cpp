#include "Glimsora/AppModel/PendingUploadMark.hpp"

#include "Platform/Foundation/ContainerFiles.hpp"

#include <nlohmann/json.hpp>

namespace glimsora {

PendingUploadMark::PendingUploadMark(std::filesystem::path folder) : name_(std::move(folder) / fileName) {}

std::optional<std::string> PendingUploadMark::account() const {
    try {
        const nlohmann::json mark = nlohmann::json::parse(foundation::appGroupContainer()->readFile(name_));
        if (mark.is_object() && mark.contains("uid") && mark.at("uid").is_string()) {
            return mark.at("uid").get<std::string>();
        }
    } catch (const std::exception&) {
        // No mark, or one that cannot be read or is not JSON: it names no account.
    }
    return std::nullopt;
}

void PendingUploadMark::set(const std::string& uid) const {
    foundation::appGroupContainer()->writeFileAtomically(name_, nlohmann::json{{"uid", uid}}.dump() + "\n");
}

void PendingUploadMark::clear() const {
    try {
        foundation::appGroupContainer()->removeFile(name_);
    } catch (const std::system_error&) {
        // It stays: the next load uploads the file once more.
    }
}

} // namespace glimsora
