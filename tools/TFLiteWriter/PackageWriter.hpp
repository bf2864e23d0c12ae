#pragma once

#include "Platform/ML/ModelManifest.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace modelwriting {

// Writes "<folder>/<name>.mlpackage" with its Manifest.json and model.tflite, replacing an older
// package of that name.
void writePackage(const std::filesystem::path& folder, const std::string& name, const ml::ModelManifest& manifest,
                  const std::vector<std::uint8_t>& model);

} // namespace modelwriting
