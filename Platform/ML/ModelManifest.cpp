/*
 * Reads a model package's manifest JSON into ModelManifest, writes it back, and derives the model
 * description from it. parse walks formatVersion, inputs and outputs in that order, and builds
 * each entry through small helpers. Each malformed, unknown or out-of-range field raises
 * MLModelError(invalidPackage) through invalid. A JSON error from a missing key or a wrong type is
 * caught and turned into the same error. serialize writes the same keys in the same layout, and
 * description announces every image input as 32-bit BGRA whatever its channel order.
 */
#include "Platform/ML/ModelManifest.hpp"

#include "Platform/ML/MLModelError.hpp"

#include <nlohmann/json.hpp>

#include <set>

namespace ml {

namespace {

using nlohmann::json;

// Gives every manifest failure one error code, with the reason wrapped, e.g. "The package manifest
// is invalid: a shape's dimension 0 is out of range."
[[noreturn]] void invalid(const std::string& why) {
    throw MLModelError(MLModelError::Code::invalidPackage, "The package manifest is invalid: " + why + ".");
}

// A whole JSON number within [minimum, maximum]; a fraction, an exponent form such as 1e10, or a
// value out of range is refused rather than converted.
std::int64_t integerIn(const json& value, std::int64_t minimum, std::int64_t maximum, const std::string& what) {
    // nlohmann stores non-negative integers as unsigned, and is_number_integer is also true for
    // them, so this branch must come first. Comparing in uint64 keeps 2^63 from wrapping negative:
    // it fails the maximum test and falls through to "out of range". The int64 cast is evaluated
    // only after the value is known to be at most maximum.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(maximum) && static_cast<std::int64_t>(number) >= minimum) {
            return static_cast<std::int64_t>(number);
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= minimum && number <= maximum) {
            return number;
        }
    } else {
        // Floats, strings, booleans, arrays and objects all land here. Because invalid never
        // returns, control reaches the last line only when a number was whole but outside the
        // bounds.
        invalid(what + " " + value.dump() + " is not a whole number");
    }
    invalid(what + " " + value.dump() + " is out of range");
}

// Matches the text against dataTypeName of the three float types only, so any other element type
// of MLMultiArrayDataType is refused.
MLMultiArrayDataType parseDataType(const std::string& name) {
    for (const auto type : {MLMultiArrayDataType::float16, MLMultiArrayDataType::float32, MLMultiArrayDataType::float64}) {
        if (dataTypeName(type) == name) {
            return type;
        }
    }
    invalid("data type \"" + name + "\" is not float16, float32 or float64");
}

MLMultiArrayConstraint parseArray(const json& object) {
    MLMultiArrayConstraint constraint;
    // Each dimension must be at least 1, so no declared shape has zero elements.
    for (const auto& dimension : object.at("shape")) {
        constraint.shape.push_back(integerIn(dimension, 1, maximumElementCount, "a shape's dimension"));
    }
    // Each dimension can be up to 2^24 and still give too large a product: [4096, 4096, 2] has
    // 2^25 elements and is refused. An empty shape counts as one element and passes.
    if (!elementCount(constraint.shape) || *elementCount(constraint.shape) > maximumElementCount) {
        invalid("a shape has more than " + std::to_string(maximumElementCount) + " elements");
    }
    constraint.dataType = parseDataType(object.at("dataType").get<std::string>());
    return constraint;
}

json arrayJson(const MLMultiArrayConstraint& constraint) {
    return {{"shape", constraint.shape}, {"dataType", dataTypeName(constraint.dataType)}};
}

ImageInputFormat parseImage(const json& object) {
    ImageInputFormat format;
    // Width and height are bounded to 1..8192. valueRange is read as given, with no check on its
    // order.
    format.width = static_cast<int>(integerIn(object.at("width"), 1, 8192, "an image width"));
    format.height = static_cast<int>(integerIn(object.at("height"), 1, 8192, "an image height"));
    const auto order = object.at("channelOrder").get<std::string>();
    if (order != "RGB" && order != "BGR") {
        invalid("channel order \"" + order + "\" is not RGB or BGR");
    }
    format.channelOrder = order == "RGB" ? ImageInputFormat::ChannelOrder::rgb : ImageInputFormat::ChannelOrder::bgr;
    format.valueRange = object.at("valueRange").get<std::array<float, 2>>();
    return format;
}

FaceMeshAssembly::Part parsePart(const json& object) {
    const json& landmarks = object.at("rotationLandmarks");
    // Exactly two entries. Each is limited to 0..2^20 so the cast to int cannot lose bits.
    if (!landmarks.is_array() || landmarks.size() != 2) {
        invalid("rotation landmarks must be two numbers");
    }
    constexpr std::int64_t largestLandmark = 1 << 20;
    return {object.at("tensor").get<std::string>(),
            {static_cast<int>(integerIn(landmarks[0], 0, largestLandmark, "a rotation landmark")),
             static_cast<int>(integerIn(landmarks[1], 0, largestLandmark, "a rotation landmark"))}};
}

// Only the "faceMeshWithIris" kind is known. The refinements and irises lists may have any length,
// including none, because no count is checked here.
FaceMeshAssembly parseFaceMesh(const json& object) {
    if (object.at("kind").get<std::string>() != "faceMeshWithIris") {
        invalid("assembly \"" + object.at("kind").get<std::string>() + "\" is unknown");
    }
    FaceMeshAssembly assembly;
    assembly.meshTensor = object.at("mesh").get<std::string>();
    for (const auto& part : object.at("refinements")) {
        assembly.refinements.push_back(parsePart(part));
    }
    for (const auto& part : object.at("irises")) {
        assembly.irises.push_back(parsePart(part));
    }
    assembly.imageInput = object.at("imageInput").get<std::string>();
    return assembly;
}

json partJson(const FaceMeshAssembly::Part& part) {
    return {{"tensor", part.tensor}, {"rotationLandmarks", part.rotationLandmarks}};
}

} // namespace

std::optional<std::int64_t> elementCount(const std::vector<std::int64_t>& shape) {
    std::int64_t count = 1;
    for (const auto dimension : shape) {
        // The builtin stores the wrapped product and returns true on overflow. [2^32, 2^32]
        // therefore gives nothing. A zero dimension gives 0.
        if (dimension < 0 || __builtin_mul_overflow(count, dimension, &count)) {
            return std::nullopt;
        }
    }
    return count;
}

ModelManifest ModelManifest::parse(const std::string& text) {
    ModelManifest manifest;
    try {
        const auto root = json::parse(text);
        const json& version = root.at("formatVersion");
        // The version must be a whole JSON number equal to kFormatVersion; 1.0 is a float and is
        // refused.
        if (!version.is_number_integer() || version.get<std::int64_t>() != kFormatVersion) {
            invalid("format version " + version.dump() + " is not " + std::to_string(kFormatVersion));
        }
        // One set serves inputs and outputs together, so an input and an output may not share a
        // name either.
        std::set<std::string> names;
        for (const auto& entry : root.at("inputs")) {
            ManifestInput input;
            input.name = entry.at("name").get<std::string>();
            input.tensor = entry.at("tensor").get<std::string>();
            const auto type = entry.at("type").get<std::string>();
            // Only the image case sets the type; a multi-array input keeps the struct's default
            // type.
            if (type == "image") {
                input.type = MLFeatureType::image;
                input.image = parseImage(entry.at("image"));
            } else if (type == "multiArray") {
                // shape and dataType sit on the entry itself, not in a nested object.
                input.multiArray = parseArray(entry);
            } else {
                invalid("input type \"" + type + "\" is not image or multiArray");
            }
            if (!names.insert(input.name).second) {
                invalid("the name \"" + input.name + "\" is used twice");
            }
            manifest.inputs.push_back(std::move(input));
        }
        for (const auto& entry : root.at("outputs")) {
            ManifestOutput output;
            output.name = entry.at("name").get<std::string>();
            output.multiArray = parseArray(entry);
            // An "assembly" key takes the place of "tensor": in that case "tensor" is never read
            // and the output's tensor stays empty.
            if (entry.contains("assembly")) {
                output.faceMesh = parseFaceMesh(entry.at("assembly"));
            } else {
                output.tensor = entry.at("tensor").get<std::string>();
            }
            if (!names.insert(output.name).second) {
                invalid("the name \"" + output.name + "\" is used twice");
            }
            manifest.outputs.push_back(std::move(output));
        }
    } catch (const json::exception& error) {
        // Carries the library's message, e.g. for a missing key or a wrong value type, under the
        // invalidPackage code.
        invalid(error.what());
    }
    // Checked after parsing, so an empty "inputs" or "outputs" array is refused here.
    if (manifest.inputs.empty() || manifest.outputs.empty()) {
        invalid("a model needs at least one input and one output");
    }
    return manifest;
}

std::string ModelManifest::serialize() const {
    // Mirrors parse. Image inputs get an "image" object and no shape; assembled outputs get
    // "assembly" and no "tensor", so parse reads the text back into the same choices.
    json inputsJson = json::array();
    for (const auto& input : inputs) {
        json entry = {{"name", input.name}, {"tensor", input.tensor}};
        if (input.type == MLFeatureType::image) {
            entry["type"] = "image";
            entry["image"] = {{"width", input.image.width},
                              {"height", input.image.height},
                              {"channelOrder", input.image.channelOrder == ImageInputFormat::ChannelOrder::rgb ? "RGB" : "BGR"},
                              {"valueRange", input.image.valueRange}};
        } else {
            entry["type"] = "multiArray";
            entry.update(arrayJson(input.multiArray));
        }
        inputsJson.push_back(entry);
    }
    json outputsJson = json::array();
    for (const auto& output : outputs) {
        json entry = {{"name", output.name}};
        entry.update(arrayJson(output.multiArray));
        if (output.faceMesh) {
            json refinements = json::array();
            json irises = json::array();
            for (const auto& part : output.faceMesh->refinements) {
                refinements.push_back(partJson(part));
            }
            for (const auto& part : output.faceMesh->irises) {
                irises.push_back(partJson(part));
            }
            entry["assembly"] = {{"kind", "faceMeshWithIris"},
                                 {"mesh", output.faceMesh->meshTensor},
                                 {"refinements", refinements},
                                 {"irises", irises},
                                 {"imageInput", output.faceMesh->imageInput}};
        } else {
            entry["tensor"] = output.tensor;
        }
        outputsJson.push_back(entry);
    }
    const json root = {{"formatVersion", kFormatVersion}, {"inputs", inputsJson}, {"outputs", outputsJson}};
    // Two-space indentation with a trailing newline.
    return root.dump(2) + "\n";
}

// Image inputs are announced at the manifest's width and height in BGRA. Every output is announced
// as a multi-array with the manifest's constraint.
MLModelDescription ModelManifest::description() const {
    MLModelDescription description;
    for (const auto& input : inputs) {
        MLFeatureDescription feature{input.name, input.type, std::nullopt, std::nullopt};
        if (input.type == MLFeatureType::image) {
            feature.imageConstraint = MLImageConstraint{input.image.width, input.image.height, video::kPixelFormat32BGRA};
        } else {
            feature.multiArrayConstraint = input.multiArray;
        }
        description.inputDescriptions.push_back(std::move(feature));
    }
    for (const auto& output : outputs) {
        description.outputDescriptions.push_back({output.name, MLFeatureType::multiArray, std::nullopt, output.multiArray});
    }
    return description;
}

} // namespace ml
