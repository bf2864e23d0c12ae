#include "Glimsora/AppModel/PendingUploadMark.hpp"

#include "Platform/Foundation/FileIO.hpp"

#include <nlohmann/json.hpp>

namespace glimsora {

namespace {

// The mark holds one uid; anything longer is not one.
constexpr std::size_t maximumMarkSize = 4096;

} // namespace

PendingUploadMark::PendingUploadMark(std::filesystem::path folder) : path_(std::move(folder) / fileName) {}

std::optional<std::string> PendingUploadMark::account() const {
    std::error_code missing;
    if (!std::filesystem::exists(path_, missing)) {
        return std::nullopt;
    }
    try {
        const nlohmann::json mark = nlohmann::json::parse(foundation::readFile(path_, maximumMarkSize));
        const auto uid = mark.find("uid");
        if (mark.is_object() && uid != mark.end() && uid->is_string()) {
            return uid->get<std::string>();
        }
    } catch (const std::exception&) {
        // Unreadable or not JSON: it names no account.
    }
    return std::nullopt;
}

void PendingUploadMark::set(const std::string& uid) const {
    foundation::writeFileAtomically(path_, nlohmann::json{{"uid", uid}}.dump() + "\n");
}

void PendingUploadMark::clear() const {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

} // namespace glimsora
