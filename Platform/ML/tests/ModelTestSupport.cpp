/*
 * Helpers for the model tests. TemporaryFolder gives each test a folder that is removed at scope
 * end. plainManifest derives a float32 multi-array manifest from a writer's serialized graph.
 * writeTestPackage writes the package, and runModel chains these steps to load a model, run it
 * once and collect every output as floats. bundledPackage finds a package among the resource
 * bundle's Models.
 */
#include "ModelTestSupport.hpp"

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/ML/TFLiteModel.hpp"
#include "tools/TFLiteWriter/PackageWriter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace mltest {

TemporaryFolder::TemporaryFolder() {
    // mkdtemp fills in the trailing XXXXXX in place, which is why it gets the string's own buffer;
    // a null return means no folder was made.
    auto pattern = (std::filesystem::temp_directory_path() / "glimsora-ml-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

ml::ModelManifest plainManifest(const modelwriting::TFLiteWriter& writer) {
    const auto bytes = writer.serialize();
    // The manifest is read back from the serialized bytes, so its tensor indices and shapes are
    // the ones the runtime will see.
    const ml::TFLiteModel model(bytes);
    auto arrayOf = [&](std::int32_t index) {
        const auto& shape = model.tensors()[static_cast<std::size_t>(index)].shape;
        return ml::MLMultiArrayConstraint{{shape.begin(), shape.end()}, ml::MLMultiArrayDataType::float32};
    };
    ml::ModelManifest manifest;
    for (const auto index : model.inputs()) {
        ml::ManifestInput input;
        // Feature name and tensor name are the same, which lets runModel's callers key their
        // inputs by tensor name.
        input.name = input.tensor = model.tensors()[static_cast<std::size_t>(index)].name;
        input.multiArray = arrayOf(index);
        manifest.inputs.push_back(input);
    }
    for (const auto index : model.outputs()) {
        ml::ManifestOutput output;
        output.name = output.tensor = model.tensors()[static_cast<std::size_t>(index)].name;
        output.multiArray = arrayOf(index);
        manifest.outputs.push_back(output);
    }
    return manifest;
}

std::filesystem::path writeTestPackage(const std::filesystem::path& folder, const std::string& name,
                                       const ml::ModelManifest& manifest, const modelwriting::TFLiteWriter& writer) {
    modelwriting::writePackage(folder, name, manifest, writer.serialize());
    return folder / (name + ".mlpackage");
}

std::map<std::string, std::vector<float>> runModel(const modelwriting::TFLiteWriter& writer,
                                                   const std::map<std::string, std::vector<float>>& inputs,
                                                   ml::MLComputeUnits units) {
    // The package lives only for this call. Outputs are copied into plain vectors before return,
    // so nothing returned refers to the folder.
    TemporaryFolder folder;
    const auto manifest = plainManifest(writer);
    const auto package = writeTestPackage(folder.path(), "Test", manifest, writer);
    // The model is loaded before any input is checked, so a model refused at load throws
    // MLModelError before the invalid_argument below can arise.
    const auto model = ml::MLModel::load(package, ml::MLModelConfiguration{units});
    std::map<std::string, ml::MLFeatureValue> features;
    for (const auto& input : manifest.inputs) {
        auto array = std::make_shared<ml::MLMultiArray>(input.multiArray.shape, ml::MLMultiArrayDataType::float32);
        // at throws std::out_of_range when the caller gave no values for an input.
        const auto& values = inputs.at(input.name);
        // For example, 16 values for a 4-element input throw invalid_argument, which callers can
        // tell apart from a load failure.
        if (static_cast<std::int64_t>(values.size()) != array->count()) {
            throw std::invalid_argument("wrong number of values for " + input.name);
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            array->setValue(static_cast<std::int64_t>(i), values[i]);
        }
        features.emplace(input.name, ml::MLFeatureValue::multiArray(array));
    }
    const auto result = model->prediction(ml::MLDictionaryFeatureProvider(features));
    std::map<std::string, std::vector<float>> outputs;
    for (const auto& name : result->featureNames()) {
        const auto array = result->featureValue(name)->multiArrayValue();
        auto& values = outputs[name];
        for (std::int64_t i = 0; i < array->count(); ++i) {
            // Every output is read back through value() and narrowed to float, whatever data type
            // it was declared with.
            values.push_back(static_cast<float>(array->value(i)));
        }
    }
    return outputs;
}

std::filesystem::path bundledPackage(const std::string& name) {
    const auto bundle = foundation::Bundle::named("Pallavorn_PallavornCore");
    if (!bundle) {
        throw std::runtime_error("the resource bundle was not found");
    }
    const auto package = bundle->urlForResource(name, "mlpackage", "Models");
    if (!package) {
        throw std::runtime_error("the bundle has no package " + name);
    }
    return *package;
}

} // namespace mltest
