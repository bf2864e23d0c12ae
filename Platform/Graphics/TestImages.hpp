#pragma once

#include <filesystem>

namespace graphics {

// The face photo that tests use: Debian's python-matplotlib-data ships it.
inline const std::filesystem::path graceHopperPhotoPath = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

} // namespace graphics
