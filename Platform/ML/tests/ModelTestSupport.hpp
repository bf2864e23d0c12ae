#pragma once

#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/ModelManifest.hpp"
#include "tools/TFLiteWriter/TFLiteWriter.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mltest {

// A folder under the system's temporary folder, removed with its contents at the end of scope.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The manifest that presents every graph input and output of `writer` under its tensor name as
// a float32 multi-array of the tensor's shape.
ml::ModelManifest plainManifest(const modelwriting::TFLiteWriter& writer);

// Writes "<folder>/<name>.mlpackage" from a writer and a manifest; returns its path.
std::filesystem::path writeTestPackage(const std::filesystem::path& folder, const std::string& name,
                                       const ml::ModelManifest& manifest, const modelwriting::TFLiteWriter& writer);

// Runs the writer's model once with its plain manifest: each input tensor by name gets the given
// values; returns every output's values by name. MLModelError passes through.
std::map<std::string, std::vector<float>> runModel(const modelwriting::TFLiteWriter& writer,
                                                   const std::map<std::string, std::vector<float>>& inputs,
                                                   ml::MLComputeUnits units = ml::MLComputeUnits::cpuOnly);

// The bundle's package of that name: "<bundle>/Models/<name>.mlpackage".
std::filesystem::path bundledPackage(const std::string& name);

} // namespace mltest
