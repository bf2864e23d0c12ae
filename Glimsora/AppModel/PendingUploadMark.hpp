#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace glimsora {

// A small file beside the settings file saying that the file holds settings an account has not
// received yet. It is written before every upload of the file's settings and removed when one
// lands, so a run that ends before its upload lands (a quit that gave up waiting, a sign-out whose
// upload failed) leaves it behind, and the next load uploads the file instead of taking the
// account's older copy.
class PendingUploadMark {
public:
    static constexpr const char* fileName = "config.json.pending-upload";

    // `folder` is the settings file's folder, named inside the shared container.
    explicit PendingUploadMark(std::filesystem::path folder);

    // The uid of the account the settings file's settings are owed to; none without a mark, or
    // with one that cannot be read (which names nobody).
    std::optional<std::string> account() const;
    // Throws std::system_error when the mark cannot be written.
    void set(const std::string& uid) const;
    // A mark that cannot be removed stays: the next load uploads the file once more.
    void clear() const;

private:
    std::filesystem::path name_;
};

} // namespace glimsora
