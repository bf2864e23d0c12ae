#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace glimsora {

// Copies the application `source` (a file or a folder) into `folder` under its own name. The copy
// is made beside the destination under a hidden temporary name and only then takes the
// destination's place, so an earlier copy there stays whole until the new one is complete.
// Gives the destination, or the failure's description.
std::variant<std::filesystem::path, std::string> copyApplication(const std::filesystem::path& source,
                                                                 const std::filesystem::path& folder);

} // namespace glimsora
