/*
 * Tests the model runtime end to end. Each test builds a small graph with the writer, packages it
 * with a manifest in a temporary folder, then loads, describes or runs it, and checks failures by
 * error code and message. imageModel and imageManifest form a shared fixture: a graph computing
 * relu(x + 1) on a 1 x 2 x 2 x 3 tensor, and a manifest that exposes x as a 4 x 4 BGR image input
 * "photo" and y as a 12-element output "out". Tests change one field of that fixture at a time.
 * The last test narrows the process's processor affinity, measures threadCount, and restores the
 * affinity before asserting.
 */
#include "ModelTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/ModelBinding.hpp"

#include <nlohmann/json.hpp>

#include <sched.h>

#include <gtest/gtest.h>

namespace {

using ml::MLModel;
using ml::MLModelError;
using modelwriting::TFLiteWriter;

// y = relu(x + 1) on [1, 2, 2, 3], with x an image input.
TFLiteWriter imageModel() {
    TFLiteWriter writer;
    const int x = writer.addTensor("x", {1, 2, 2, 3});
    const std::vector<float> one = {1.0f};
    // A one-element constant, so the add broadcasts it over all 12 elements of x; the relu is
    // fused into the add through its options, not added as a separate operator.
    const int c = writer.addConstant("one", {1}, one);
    const int y = writer.addTensor("y", {1, 2, 2, 3});
    writer.addOperator(ml::tflite::BuiltinOperator::add, {x, c}, {y}, modelwriting::addOptions(modelwriting::Activation::relu));
    writer.setGraphInputs({x});
    writer.setGraphOutputs({y});
    return writer;
}

ml::ModelManifest imageManifest(ml::MLMultiArrayDataType outputType = ml::MLMultiArrayDataType::float32) {
    ml::ModelManifest manifest;
    ml::ManifestInput input;
    input.name = "photo";
    input.tensor = "x";
    input.type = ml::MLFeatureType::image;
    // The 4 x 4 here is what the description reports as the image constraint, while tensor x is 2
    // x 2, so every image is resized; {-1, 1} is the range each 0..255 channel value is mapped
    // onto.
    input.image = {4, 4, ml::ImageInputFormat::ChannelOrder::bgr, {-1.0f, 1.0f}};
    manifest.inputs = {input};
    ml::ManifestOutput output;
    output.name = "out";
    output.tensor = "y";
    // 12 is 1 x 2 x 2 x 3, the element count of tensor y; the output-size test swaps in 10 to
    // break exactly this match.
    output.multiArray = {{1, 12}, outputType};
    manifest.outputs = {output};
    return manifest;
}

// Every pixel gets the same colour with alpha 255; rows are addressed through bytesPerRow rather
// than 4 x width because a row may hold more bytes than its pixels.
video::PixelBufferRef solidBGRA(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    auto buffer = video::PixelBuffer::create(width, height, video::kPixelFormat32BGRA).buffer;
    // The lock is held for all the writes and released when it leaves scope, before the buffer is
    // returned.
    video::PixelBufferLock lock(*buffer);
    for (int y = 0; y < height; ++y) {
        auto* row = lock.data<std::uint8_t>() + static_cast<std::size_t>(y) * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            row[4 * x] = b;
            row[4 * x + 1] = g;
            row[4 * x + 2] = r;
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

TEST(MLModelTest, APackageDescribesItsFeaturesAndConvertsImagesAsItsManifestSays) {
    mltest::TemporaryFolder folder;
    const auto package = mltest::writeTestPackage(folder.path(), "Image", imageManifest(), imageModel());
    const auto model = MLModel::load(package, {});
    const auto& description = model->modelDescription();
    ASSERT_EQ(description.inputDescriptions.size(), 1u);
    EXPECT_EQ(description.inputDescriptions[0].name, "photo");
    EXPECT_EQ(description.inputDescriptions[0].type, ml::MLFeatureType::image);
    // The constraint carries the manifest's 4 x 4 and a BGRA pixel format, not the tensor's 2 x 2
    // shape.
    EXPECT_EQ(description.inputDescriptions[0].imageConstraint, (ml::MLImageConstraint{4, 4, video::kPixelFormat32BGRA}));
    ASSERT_EQ(description.outputDescriptions.size(), 1u);
    EXPECT_EQ(description.outputDescriptions[0].multiArrayConstraint->shape, (std::vector<std::int64_t>{1, 12}));

    // Any size is resized to the tensor's 2 x 2; BGR order, 0..255 onto -1..1, then + 1.
    for (const int size : {2, 4, 7}) {
        // Sizes 2, 4 and 7 cover an image smaller than, equal to and not a multiple of the
        // declared 4 x 4. Because the colour is uniform, every resized pixel has the same value.
        const auto result = model->prediction(
            ml::MLDictionaryFeatureProvider({{"photo", ml::MLFeatureValue::image(solidBGRA(size, size, 0, 51, 255))}}));
        const auto array = result->featureValue("out")->multiArrayValue();
        ASSERT_EQ(array->shape(), (std::vector<std::int64_t>{1, 12}));
        // The output keeps x's channel-last layout, so each step of 3 visits one of the 4 pixels,
        // and its blue, green and red follow in that order.
        for (std::int64_t i = 0; i < 12; i += 3) {
            EXPECT_NEAR(array->value(i), 0.0, 1e-5) << size;     // blue 0 -> -1, + 1
            EXPECT_NEAR(array->value(i + 1), 0.4, 1e-5) << size; // green 51 -> -0.6, + 1
            EXPECT_NEAR(array->value(i + 2), 2.0, 1e-5) << size; // red 255 -> 1, + 1
        }
    }
}

TEST(MLModelTest, OutputsArriveInTheDeclaredDataType) {
    mltest::TemporaryFolder folder;
    const auto package = mltest::writeTestPackage(folder.path(), "Half", imageManifest(ml::MLMultiArrayDataType::float16),
                                                  imageModel());
    const auto model = MLModel::load(package, {});
    const auto result = model->prediction(
        ml::MLDictionaryFeatureProvider({{"photo", ml::MLFeatureValue::image(solidBGRA(4, 4, 0, 51, 255))}}));
    const auto array = result->featureValue("out")->multiArrayValue();
    EXPECT_EQ(array->dataType(), ml::MLMultiArrayDataType::float16);
    // Index 1 is the first pixel's green channel, 0.4. The looser 1e-3 tolerance allows for 0.4
    // not being exact in half precision.
    EXPECT_NEAR(array->value(1), 0.4, 1e-3);
}

// Each case must be refused with featureType: a feature name the model lacks, a multi-array where
// an image is declared, an RGBA buffer where BGRA is required, and a 0 x 0 buffer.
TEST(MLModelTest, InputsThatDoNotFitAreRefused) {
    mltest::TemporaryFolder folder;
    const auto model = MLModel::load(mltest::writeTestPackage(folder.path(), "Image", imageManifest(), imageModel()), {});
    // The array has exactly tensor x's shape, so the second case can fail only on its feature
    // type, not on its shape.
    auto array = std::make_shared<ml::MLMultiArray>(std::vector<std::int64_t>{1, 2, 2, 3}, ml::MLMultiArrayDataType::float32);
    const std::vector<std::pair<const char*, ml::MLDictionaryFeatureProvider>> cases = {
        {"missing", ml::MLDictionaryFeatureProvider({{"other", ml::MLFeatureValue::multiArray(array)}})},
        {"an array for an image", ml::MLDictionaryFeatureProvider({{"photo", ml::MLFeatureValue::multiArray(array)}})},
        {"not BGRA", ml::MLDictionaryFeatureProvider({{"photo", ml::MLFeatureValue::image(
                                                                   video::PixelBuffer::create(4, 4, video::kPixelFormat32RGBA).buffer)}})},
        {"empty", ml::MLDictionaryFeatureProvider({{"photo", ml::MLFeatureValue::image(
                                                               video::PixelBuffer::create(0, 0, video::kPixelFormat32BGRA).buffer)}})},
    };
    for (const auto& [name, input] : cases) {
        try {
            model->prediction(input);
            // ADD_FAILURE records the failure and carries on, so the remaining cases still run.
            ADD_FAILURE() << name << " was accepted";
        } catch (const MLModelError& error) {
            EXPECT_EQ(error.code(), MLModelError::Code::featureType) << name;
        }
    }
}

// Each mismatch is checked through both compileModel and load; both must raise invalidPackage with
// the same message.
TEST(MLModelTest, PackagesThatDoNotFitTheirModelFailWithTheRuntimesError) {
    mltest::TemporaryFolder folder;
    auto wrongOutputSize = imageManifest();
    // 10 declared elements against y's 12.
    wrongOutputSize.outputs[0].multiArray.shape = {1, 10};
    auto missingTensor = imageManifest();
    missingTensor.outputs[0].tensor = "nothing";
    auto notAnImage = imageManifest();
    // Points the image input at a tensor name that is not among the model's graph inputs, though
    // the name does occur in the model.
    notAnImage.inputs[0].tensor = "one_dequantize";
    const struct {
        const char* name;
        ml::ModelManifest manifest;
        const char* message;
    } cases[] = {
        {"wrong output size", wrongOutputSize,
         "The package does not fit its model: output out declares 10 elements; tensor y has 12."},
        {"missing tensor", missingTensor, "The package does not fit its model: tensor nothing is not an output of the model."},
        {"input tensor inside the graph", notAnImage,
         "The package does not fit its model: tensor one_dequantize is not an input of the model."},
    };
    for (const auto& c : cases) {
        const auto package = mltest::writeTestPackage(folder.path(), c.name, c.manifest, imageModel());
        for (const bool compileOnly : {true, false}) {
            try {
                if (compileOnly) {
                    MLModel::compileModel(package);
                } else {
                    MLModel::load(package, {});
                }
                ADD_FAILURE() << c.name << " loaded";
            } catch (const MLModelError& error) {
                EXPECT_EQ(error.code(), MLModelError::Code::invalidPackage) << c.name;
                EXPECT_STREQ(error.what(), c.message);
            }
        }
    }
}

TEST(MLModelTest, UnreadablePackagesFailWithTheRuntimesError) {
    mltest::TemporaryFolder folder;
    const auto package = mltest::writeTestPackage(folder.path(), "Broken", imageManifest(), imageModel());
    // The valid manifest text is kept so that the data-type case can change just one word of an
    // otherwise correct manifest.
    const auto manifestText = foundation::readFile(package / "Manifest.json");
    const struct {
        const char* name;
        std::string manifest;
        MLModelError::Code code;
    } cases[] = {
        {"not JSON", "{", MLModelError::Code::invalidPackage},
        {"another format version", "{\"formatVersion\": 2, \"inputs\": [], \"outputs\": []}", MLModelError::Code::invalidPackage},
        {"an unknown data type", std::string(manifestText).replace(manifestText.find("float32"), 7, "int8"),
         MLModelError::Code::invalidPackage},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same Manifest.json, so no case depends on what an earlier one
        // left behind.
        foundation::writeFileAtomically(package / "Manifest.json", c.manifest);
        try {
            MLModel::load(package, {});
            ADD_FAILURE() << c.name << " loaded";
        } catch (const MLModelError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name << ": " << error.what();
        }
    }
    try {
        // A path with no package at all gives io, unlike the invalidPackage of a package that
        // exists but is malformed.
        MLModel::load(folder.path() / "Missing.mlpackage", {});
        ADD_FAILURE() << "a missing package loaded";
    } catch (const MLModelError& error) {
        EXPECT_EQ(error.code(), MLModelError::Code::io);
    }
}

// The parser must refuse numbers that cannot be held exactly, instead of truncating or wrapping
// them. For example, 4294967424 is 2^32 + 128, which would wrap to 128 if narrowed to 32 bits.
// Four dimensions of 2^24 multiply to 2^96, past 64 bits. 4096 x 8192 is 33554432 elements, past
// the element limit. A format version of 1.0 is refused even though it is whole-valued.
TEST(ModelManifestTest, NumbersThatDoNotFitAreRefusedRatherThanConverted) {
    using nlohmann::json;
    // Starting from the serialized fixture means every case differs from a valid manifest in one
    // node only.
    const json valid = json::parse(imageManifest().serialize());
    const json meshOutput = {{"kind", "faceMeshWithIris"},
                             {"mesh", "y"},
                             {"refinements", {{{"tensor", "y"}, {"rotationLandmarks", {1e20, 2}}}}},
                             {"irises", json::array()},
                             {"imageInput", "photo"}};
    json notAPair = meshOutput;
    notAPair["refinements"][0]["rotationLandmarks"] = {1};
    const struct {
        const char* name;
        const char* pointer;
        json value;
    } cases[] = {
        {"a width of 1e10", "/inputs/0/image/width", 1e10},
        {"a width of 2^32 + 128", "/inputs/0/image/width", 4294967424ULL},
        {"a width with a fraction", "/inputs/0/image/width", 4.5},
        {"a negative height", "/inputs/0/image/height", -4},
        {"a format version of 1e300", "/formatVersion", 1e300},
        {"a format version of 1.0", "/formatVersion", 1.0},
        {"a dimension of 1e20", "/outputs/0/shape/1", 1e20},
        {"a shape past 64 bits", "/outputs/0/shape", {16777216, 16777216, 16777216, 16777216}},
        {"a shape past the element limit", "/outputs/0/shape", {4096, 8192}},
        {"rotation landmarks of 1e20", "/outputs/0/assembly", meshOutput},
        {"rotation landmarks that are not a pair", "/outputs/0/assembly", notAPair},
    };
    for (const auto& c : cases) {
        json manifest = valid;
        // Assigning through a JSON pointer replaces that single node; for /outputs/0/assembly it
        // adds the key.
        manifest[json::json_pointer(c.pointer)] = c.value;
        try {
            ml::ModelManifest::parse(manifest.dump());
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const MLModelError& error) {
            EXPECT_EQ(error.code(), MLModelError::Code::invalidPackage) << c.name;
        }
    }
    // The unmodified document still parses, which shows that every refusal above comes from the
    // replaced value.
    EXPECT_EQ(ml::ModelManifest::parse(valid.dump()).inputs[0].image.width, 4);
}

// Three dimensions of 2^32 multiply to 2^96. Taken modulo 2^64 that is 0, so a wrapped product
// would slip past a size check; binding must detect the overflow instead.
TEST(ModelManifestTest, AShapeWhoseElementsOverflowDoesNotBind) {
    auto manifest = imageManifest();
    manifest.outputs[0].multiArray.shape = {1LL << 32, 1LL << 32, 1LL << 32};
    try {
        ml::ModelBinding(manifest, imageModel().serialize());
        ADD_FAILURE() << "the shape was bound";
    } catch (const MLModelError& error) {
        EXPECT_EQ(error.code(), MLModelError::Code::invalidPackage);
        EXPECT_STREQ(error.what(), "The package does not fit its model: the shape [4294967296, 4294967296, "
                                   "4294967296] has too many elements.");
    }
}

TEST(MLModelTest, CompiledModelsLoadDirectlyAndCompilingLeavesTheCallerTheFolder) {
    mltest::TemporaryFolder folder;
    const auto package = mltest::writeTestPackage(folder.path(), "Image", imageManifest(), imageModel());
    // compileModel returns the compiled model inside a temporary parent folder that the caller
    // then owns.
    const auto temporary = MLModel::compileModel(package);
    EXPECT_EQ(temporary.filename(), "Image.mlmodelc");
    // The caller's to keep: moved into the test's folder so that it goes with it.
    std::filesystem::rename(temporary.parent_path(), folder.path() / "compiled");
    const auto compiled = folder.path() / "compiled" / "Image.mlmodelc";
    EXPECT_TRUE(std::filesystem::exists(compiled / "model.tflite"));
    // A compiled model is read as it is: removing the package does not matter.
    std::filesystem::remove_all(package);
    // The configuration passed to load is kept and reported back unchanged.
    const auto model = MLModel::load(compiled, {ml::MLComputeUnits::cpuOnly});
    EXPECT_EQ(model->configuration().computeUnits, ml::MLComputeUnits::cpuOnly);
    // Loading reads the compiled folder in place and leaves it there.
    EXPECT_TRUE(std::filesystem::exists(compiled));
}

} // namespace

// A process narrowed to fewer processors (a container, `taskset`) runs its models on as many
// threads as it may use; cpuOnly stays on the caller's thread.
TEST(MLModelConfigurationTest, ThreadsFollowTheProcessorsTheProcessMayUse) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
    int first = 0;
    // Finds the lowest processor the process may use; a running process's affinity mask always has
    // at least one set.
    while (!CPU_ISSET(first, &original)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    // Both counts are taken while the process is pinned to a single processor.
    const std::size_t narrowed = ml::threadCount(ml::MLComputeUnits::all);
    const std::size_t single = ml::threadCount(ml::MLComputeUnits::cpuOnly);
    // The original affinity is restored before any expectation runs, so later tests use the full
    // set again.
    ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);
    EXPECT_EQ(narrowed, 1u);
    EXPECT_EQ(single, 1u);
    // With the full set, the count is the number of allowed processors, capped at kMaximumThreads.
    EXPECT_EQ(ml::threadCount(ml::MLComputeUnits::all),
              std::min<std::size_t>(std::size_t(CPU_COUNT(&original)), ml::kMaximumThreads));
}
