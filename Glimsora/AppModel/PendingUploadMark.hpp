#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace glimsora {

// A small file that older versions kept beside the settings file, saying that the file held
// settings an account had not received yet. The settings file's sync record says so now; the mark
// is still read, so that what it owed is not lost on upgrade, and removed once the record is
// written.
class PendingUploadMark {
public:
    static constexpr const char* fileName = "config.json.pending-upload";

    // `folder` is the settings file's folder, named inside the shared container.
    explicit PendingUploadMark(std::filesystem::path folder);

    // The uid of the account the settings file's settings are owed to; none without a mark, or
    // with one that cannot be read (which names nobody).
    std::optional<std::string> account() const;
    // A mark that cannot be removed stays; the sync record is read in its place all the same.
    void clear() const;

private:
    std::filesystem::path name_;
};

} // namespace glimsora
