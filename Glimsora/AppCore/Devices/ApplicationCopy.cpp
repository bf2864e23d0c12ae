#include "Glimsora/AppCore/Devices/ApplicationCopy.hpp"

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/UUID.hpp"

#include <system_error>

namespace glimsora {

namespace fs = std::filesystem;

std::variant<fs::path, std::string> copyApplication(const fs::path& source, const fs::path& folder) {
    const fs::path destination = folder / source.filename();
    const std::string suffix = "-" + foundation::makeUUIDString();
    const fs::path staging = folder / ("." + source.filename().string() + ".partial" + suffix);
    const fs::path previous = folder / ("." + source.filename().string() + ".previous" + suffix);
    std::error_code ignored;
    try {
        foundation::createDirectories(folder, 0755);
        fs::copy(source, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        if (fs::is_directory(destination) && !fs::is_symlink(destination)) {
            // A folder cannot be renamed over another: set the old one aside first, put it back
            // if the new one cannot take its place.
            fs::rename(destination, previous);
            try {
                fs::rename(staging, destination);
            } catch (const fs::filesystem_error&) {
                fs::rename(previous, destination, ignored);
                throw;
            }
            fs::remove_all(previous, ignored);
        } else {
            fs::rename(staging, destination);
        }
    } catch (const std::system_error& error) {
        fs::remove_all(staging, ignored);
        return std::string(error.code().message());
    }
    return destination;
}

} // namespace glimsora
