/*
 * Writes one model package as a folder named <name>.mlpackage. The folder holds the serialized
 * manifest and the raw model bytes, and each file goes through writeFileAtomically with the same
 * options.
 */
#include "tools/TFLiteWriter/PackageWriter.hpp"

#include "Platform/Foundation/FileIO.hpp"

#include <string_view>

namespace modelwriting {

void writePackage(const std::filesystem::path& folder, const std::string& name, const ml::ModelManifest& manifest,
                  const std::vector<std::uint8_t>& model) {
    const auto package = folder / (name + ".mlpackage");
    const foundation::AtomicWriteOptions options{0644, 0755};
    foundation::writeFileAtomically(package / "Manifest.json", manifest.serialize(), options);
    // The string_view wraps the vector's own storage, so the model bytes reach the writer without
    // an extra copy.
    foundation::writeFileAtomically(
        package / "model.tflite", std::string_view(reinterpret_cast<const char*>(model.data()), model.size()), options);
}

} // namespace modelwriting
