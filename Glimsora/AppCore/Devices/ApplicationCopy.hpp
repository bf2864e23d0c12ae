#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

namespace glimsora {

// How far a copy has come, in bytes of file content.
struct CopyProgress {
    std::uintmax_t bytesCopied = 0;
    std::uintmax_t bytesTotal = 0;

    friend bool operator==(const CopyProgress&, const CopyProgress&) = default;
};

// A size as file managers show it: "48.1 MB" (decimal megabytes, one decimal).
std::string sizeText(std::uintmax_t bytes);

// The bytes of file content in `source` (a file, or a folder and everything in it; symbolic
// links count as nothing).
std::uintmax_t contentSize(const std::filesystem::path& source);

// Copies the application `source` (a file or a folder, with its permissions and symbolic links)
// into `folder` under its own name, telling `progress` as it goes (on the calling thread). The
// copy is made beside the destination under a hidden temporary name, compared with the original
// (each file's size and SHA-256), and then exchanged with an earlier copy in one step, so the
// destination always holds a whole copy, the earlier one until the new one is complete; the
// earlier copy is removed afterwards. One move at a time: `folder` is locked while it runs, and
// what interrupted moves of the same application left there is removed first. Gives the
// destination, or the failure's description.
std::variant<std::filesystem::path, std::string> copyApplication(
    const std::filesystem::path& source, const std::filesystem::path& folder,
    const std::function<void(const CopyProgress&)>& progress = {});

} // namespace glimsora
