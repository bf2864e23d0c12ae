#pragma once

#include <filesystem>

namespace modelbuilder {

// Our own skin and teeth models (their outputs mean what PallavornCore/Retouch/
// RetouchFieldContract.hpp says), written as packages "RetouchSkin_fp16" and "RetouchTeeth_fp16".
void writeSkinPackage(const std::filesystem::path& output);
void writeTeethPackage(const std::filesystem::path& output);

} // namespace modelbuilder
