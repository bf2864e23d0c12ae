/*
 * Tests the step that turns model output arrays into float vectors, and the runner that feeds a
 * frame and a skin condition to the two retouch models. The tests outside the fixture build
 * MLMultiArrays by hand in half, single and double precision, dense and strided, and check
 * isDense, storageOffset and copyFloats against them. The fixture writes tiny TFLite packages
 * whose one pad operator copies the condition (or a constant) into an output of a chosen count, so
 * the values that runSkin and runTeeth return can be checked one by one. SetUp gives each fixture
 * test its own temporary folder, and TearDown removes it with every package and compiled model
 * written there.
 */
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/RetouchModelRunner.hpp"
#include "Platform/ML/Float16.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "tools/TFLiteWriter/PackageWriter.hpp"
#include "tools/TFLiteWriter/TFLiteWriter.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

namespace {

using pallavorn::RetouchError;
using pallavorn::RetouchModelRunner;
using ml::MLMultiArray;
using ml::MLMultiArrayDataType;

// These are the names the fixture's manifests use: "data" for each image input, "cond" for the
// skin condition and "output_0" for each output. Tests copy this set and change one field to point
// at a name the package lacks.
const RetouchModelRunner::ModelNames packagedNames{"data", "cond", "output_0", "data", "output_0"};

// Only the first three values come from the arguments. The rest are the same for every call, so
// two skin conditions differ only by these strengths.
pallavorn::RetouchSettings strengths(float clearSkin, float eyeBags, float wrinkles) {
    return {clearSkin, eyeBags, wrinkles, 0, 0, 0, 1, 0, pallavorn::RetouchTone::natural, 0, 0, false, false,
            pallavorn::RetouchDebugMode::off};
}

// Runs the callable and returns the detail text of the RetouchError it throws, also checking that
// the error's case is modelOutputShape. If nothing is thrown it records a failure and returns an
// empty string, so the caller's comparison of the message fails too. Any other exception type
// passes through and fails the test.
std::string modelOutputShapeMessage(const std::function<void()>& run) {
    try {
        run();
    } catch (const RetouchError& error) {
        EXPECT_EQ(error.errorCase(), RetouchError::Case::modelOutputShape);
        return error.detail();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

// Dimensions of size one may have any stride and still count as dense, as in the strides 9, 9
// case. An empty shape is dense. Rows padded past their length, channels-last order and
// column-major order are not dense.
TEST(Float16BufferConversionTest, DenseMeansRowMajorIgnoringSizeOneDimensions) {
    const struct {
        std::vector<std::int64_t> shape, strides;
        bool dense;
    } cases[] = {
        {{1, 2, 3, 4}, {24, 12, 4, 1}, true},
        {{1, 2, 3, 4}, {24, 1, 8, 2}, false}, // channels last
        {{1, 4, 1, 1}, {4, 1, 9, 9}, true},
        {{}, {}, true},
        {{2, 3}, {3, 1}, true},
        {{2, 3}, {4, 1}, false}, // padded rows
        {{2, 3}, {1, 2}, false}, // column-major
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pallavorn::Float16BufferConversion::isDense(c.shape, c.strides), c.dense);
    }
}

// Half floats of every kind: zero, subnormals, normals, the largest, infinities and NaN.
const std::uint16_t halfSamples[] = {0x0000, 0x8000, 0x0001, 0x03ff, 0x0400, 0x3c00, 0xc000,
                                     0x7bff, 0x7c00, 0xfc00, 0x7e00, 0x7c01, 0x3555, 0xbbff,
                                     0x1234, 0x4567, 0x5678, 0x0200, 0x83ff, 0x2a2a, 0x6b6b, 0x7000, 0x0a0a, 0x1111};

// Both arrays hold the same logical values: the dense one at byte 2 * i, the channels-last one at
// storageOffset(i) for its strides. For index 5, element (0, 0, 1, 1) of shape {1, 2, 3, 4}, the
// strides {24, 1, 8, 2} give 8 + 2 = 10. copyFloats must therefore return logical row-major order
// for both layouts.
TEST(CopyFloatsTest, HalfFloatsReadTheSameDenseOrStrided) {
    const std::vector<std::int64_t> shape{1, 2, 3, 4};
    MLMultiArray dense(shape, MLMultiArrayDataType::float16);
    MLMultiArray channelsLast(shape, MLMultiArrayDataType::float16, {24, 1, 8, 2});
    for (std::int64_t i = 0; i < 24; ++i) {
        const std::uint16_t half = halfSamples[i];
        std::memcpy(static_cast<std::byte*>(dense.dataPointer()) + 2 * i, &half, 2);
        const auto offset = RetouchModelRunner::storageOffset(i, shape, channelsLast.strides());
        std::memcpy(static_cast<std::byte*>(channelsLast.dataPointer()) + 2 * offset, &half, 2);
    }
    for (const auto* array : {&dense, &channelsLast}) {
        const auto floats = RetouchModelRunner::copyFloats(*array);
        ASSERT_EQ(floats.size(), 24u);
        for (std::size_t i = 0; i < 24; ++i) {
            // The floats are compared as bit patterns, so NaNs match (NaN never equals NaN under
            // ==) and a negative zero is told apart from a positive one.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(floats[i]), std::bit_cast<std::uint32_t>(ml::halfToFloat(halfSamples[i])))
                << "element " << i;
        }
        EXPECT_EQ(floats[2], std::ldexp(1.0f, -24)); // subnormals normalised
        EXPECT_TRUE(std::isinf(floats[8]) && std::isinf(floats[9]) && floats[9] < 0);
        EXPECT_TRUE(std::isnan(floats[10]) && std::isnan(floats[11]));
    }
}

// setValue stores 1.5 * i - 2 at logical index i, so the expected vector runs from -2 at i = 0 to
// 5.5 at i = 5. The column-major strides {1, 2} and the padded-row strides {5, 1} must not change
// that order.
TEST(CopyFloatsTest, SingleAndDoubleFloatsFollowTheirStrides) {
    for (const auto type : {MLMultiArrayDataType::float32, MLMultiArrayDataType::float64}) {
        // A [2, 3] array stored column-major, and one with padded rows.
        for (const std::vector<std::int64_t>& strides : {std::vector<std::int64_t>{1, 2}, std::vector<std::int64_t>{5, 1}}) {
            MLMultiArray array({2, 3}, type, strides);
            for (std::int64_t i = 0; i < 6; ++i) {
                array.setValue(i, 1.5 * static_cast<double>(i) - 2.0);
            }
            EXPECT_EQ(RetouchModelRunner::copyFloats(array), (std::vector<float>{-2.0f, -0.5f, 1.0f, 2.5f, 4.0f, 5.5f}));
        }
    }
    // A double outside float range narrows to infinity instead of raising an error.
    MLMultiArray narrowed({1}, MLMultiArrayDataType::float64);
    narrowed.setValue(0, 1e300);
    EXPECT_TRUE(std::isinf(RetouchModelRunner::copyFloats(narrowed)[0]));
}

// An empty shape holds exactly one element, the product of no dimensions, and copyFloats returns
// it. A shape with a zero dimension yields an empty vector for every float type.
TEST(CopyFloatsTest, EmptyShapesAndEmptyArrays) {
    MLMultiArray scalar({}, MLMultiArrayDataType::float16);
    const std::uint16_t two = 0x4000;
    std::memcpy(scalar.dataPointer(), &two, 2);
    EXPECT_EQ(RetouchModelRunner::copyFloats(scalar), std::vector<float>{2.0f});
    for (const auto type : {MLMultiArrayDataType::float16, MLMultiArrayDataType::float32, MLMultiArrayDataType::float64}) {
        EXPECT_TRUE(RetouchModelRunner::copyFloats(MLMultiArray({4, 0}, type)).empty());
    }
}

// Integer element types are refused with a modelOutputShape error, not converted.
TEST(CopyFloatsTest, IntegerArraysAreRefused) {
    const MLMultiArray integers({1, 4}, MLMultiArrayDataType::int32);
    EXPECT_EQ(modelOutputShapeMessage([&] { RetouchModelRunner::copyFloats(integers); }),
              "Unsupported MLMultiArray data type 131104.");
}

// Packages standing in for the skin and teeth models: the output is the skin condition (or a
// constant) padded with zeros to `count` values, so a test sees what the runner fed in.
class RetouchModelRunnerTest : public testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable array and
    // not a string literal. Each test then writes into a folder of its own.
    void SetUp() override {
        char pattern[] = "/tmp/retouch-runner-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The graph pads the four source values at the end of the last dimension with count - 4 zeros,
    // so the output tensor is {1, 1, 1, count}. For count 10240 that is the four values followed
    // by 10236 zeros. The image input is declared but no operator reads it. The manifest's output
    // shape and type may differ from the tensor's, which is how tests check that the runner goes
    // by element count. count must be at least 4, or the padding turns negative.
    std::filesystem::path package(const std::string& name, bool withCondition, std::int64_t count,
                                  std::vector<std::int64_t> outputShape,
                                  MLMultiArrayDataType outputType = MLMultiArrayDataType::float16) {
        using modelwriting::TFLiteWriter;
        TFLiteWriter writer;
        const int image = writer.addTensor("image", {1, 2, 2, 3});
        int source = 0;
        if (withCondition) {
            source = writer.addTensor("cond", {1, 1, 1, 4});
        } else {
            const std::vector<float> marker = {0.5f, 0.25f, 0.125f, 1.0f};
            source = writer.addConstant("marker", {1, 1, 1, 4}, marker);
        }
        // One before/after pair per dimension of the {1, 1, 1, 4} source: only the "after" of the
        // last dimension is nonzero.
        const std::vector<std::int32_t> paddings = {0, 0, 0, 0, 0, 0, 0, static_cast<std::int32_t>(count - 4)};
        const int padding = writer.addInt32Constant("paddings", {4, 2}, paddings);
        const int output = writer.addTensor("field", {1, 1, 1, static_cast<std::int32_t>(count)});
        writer.addOperator(ml::tflite::BuiltinOperator::pad, {source, padding}, {output});
        writer.setGraphInputs(withCondition ? std::vector<std::int32_t>{image, source} : std::vector<std::int32_t>{image});
        writer.setGraphOutputs({output});

        ml::ModelManifest manifest;
        ml::ManifestInput data;
        data.name = "data";
        data.tensor = "image";
        data.type = ml::MLFeatureType::image;
        // These sizes match the buffers the tests pass: 320 by 512 for the skin model, which takes
        // a condition, and 128 by 128 for the teeth model, which does not.
        data.image = {withCondition ? 320 : 128, withCondition ? 512 : 128, ml::ImageInputFormat::ChannelOrder::rgb, {0, 1}};
        manifest.inputs.push_back(data);
        if (withCondition) {
            ml::ManifestInput cond;
            cond.name = "cond";
            cond.tensor = "cond";
            // The declared shape {1, 4, 1, 1} holds the same four values as the graph's {1, 1, 1,
            // 4} tensor.
            cond.multiArray = {{1, 4, 1, 1}, MLMultiArrayDataType::float32};
            manifest.inputs.push_back(cond);
        }
        ml::ManifestOutput field;
        field.name = "output_0";
        field.tensor = "field";
        field.multiArray = {std::move(outputShape), outputType};
        manifest.outputs.push_back(field);
        modelwriting::writePackage(folder_, name, manifest, writer.serialize());
        return folder_ / (name + ".mlpackage");
    }

    // The pixel values do not matter, because the pad graph ignores the image input.
    static video::PixelBufferRef buffer(int width, int height) {
        return video::PixelBuffer::create(width, height, video::kPixelFormat32BGRA).buffer;
    }

    std::filesystem::path folder_;
};

// The manifest shapes multiply out to the counts: 64 * 40 * 4 = 10240 for skin and 128 * 128 * 4 =
// 65536 for teeth.
TEST_F(RetouchModelRunnerTest, TheSkinConditionCarriesTheStrengthsInItsOrder) {
    RetouchModelRunner runner(package("Skin", true, 10240, {1, 64, 40, 4}), package("Teeth", false, 65536, {1, 128, 128, 4}),
                              ml::MLComputeUnits::all, packagedNames);
    const auto skin = runner.runSkin(buffer(320, 512), strengths(0.7f, 0.4f, 0.2f));
    ASSERT_EQ(skin.size(), 10240u);
    // Through a half-float output, so compared at half precision.
    EXPECT_NEAR(skin[0], 0.7f, 1e-3f);
    EXPECT_NEAR(skin[1], 0.4f, 1e-3f);
    EXPECT_NEAR(skin[2], 0.2f, 1e-3f);
    // The fourth slot of the condition repeats the wrinkles strength.
    EXPECT_NEAR(skin[3], 0.2f, 1e-3f);
    EXPECT_EQ(skin[4], 0.0f);
    const auto teeth = runner.runTeeth(buffer(128, 128));
    ASSERT_EQ(teeth.size(), 65536u);
    // The teeth model has no condition input, so its output starts with the constant marker. Its
    // values survive half precision exactly, hence EXPECT_EQ.
    EXPECT_EQ(teeth[0], 0.5f);
    EXPECT_EQ(teeth[3], 1.0f);
}

// Flat and two-dimensional manifest shapes are both accepted, as long as the element count
// matches. A count one short is refused with a message giving both the count found and the count
// expected.
TEST_F(RetouchModelRunnerTest, OutputCountsDecideWhateverTheShape) {
    const auto teeth = package("Teeth", false, 65536, {65536});
    for (const auto& shape : {std::vector<std::int64_t>{10240}, std::vector<std::int64_t>{1, 10240}}) {
        RetouchModelRunner runner(package("Skin", true, 10240, shape, MLMultiArrayDataType::float32), teeth,
                                  ml::MLComputeUnits::cpuOnly, packagedNames);
        EXPECT_EQ(runner.runSkin(buffer(320, 512), strengths(1, 1, 1)).size(), 10240u);
    }
    RetouchModelRunner shortSkin(package("Skin", true, 10239, {10239}), package("Teeth", false, 65535, {65535}),
                                 ml::MLComputeUnits::cpuOnly, packagedNames);
    EXPECT_EQ(modelOutputShapeMessage([&] { shortSkin.runSkin(buffer(320, 512), strengths(1, 1, 1)); }),
              "Skin output count 10239, expected 10240.");
    EXPECT_EQ(modelOutputShapeMessage([&] { shortSkin.runTeeth(buffer(128, 128)); }),
              "Teeth output count 65535, expected 65536.");
}

// An output name the model does not produce is reported as "not an MLMultiArray", with the name
// that was asked for.
TEST_F(RetouchModelRunnerTest, AMissingOutputIsNotAMultiArray) {
    auto names = packagedNames;
    names.skinOutput = "field";
    names.teethOutput = "mask";
    RetouchModelRunner runner(package("Skin", true, 10240, {10240}), package("Teeth", false, 65536, {65536}),
                              ml::MLComputeUnits::cpuOnly, names);
    EXPECT_EQ(modelOutputShapeMessage([&] { runner.runSkin(buffer(320, 512), strengths(1, 1, 1)); }),
              "Skin output field was not an MLMultiArray.");
    EXPECT_EQ(modelOutputShapeMessage([&] { runner.runTeeth(buffer(128, 128)); }),
              "Teeth output mask was not an MLMultiArray.");
}

// A package that cannot be loaded fails the constructor with MLModelError code io, not a
// RetouchError. A wrong condition input name still constructs and fails only at prediction, as
// does an RGBA buffer given to the teeth model.
TEST_F(RetouchModelRunnerTest, LoadingErrorsAndPredictionErrorsPassThrough) {
    const auto skin = package("Skin", true, 10240, {10240});
    try {
        RetouchModelRunner runner(skin, folder_ / "Missing.mlpackage", ml::MLComputeUnits::all, packagedNames);
        ADD_FAILURE() << "a runner exists without its teeth model";
    } catch (const ml::MLModelError& error) {
        EXPECT_EQ(error.code(), ml::MLModelError::Code::io);
    }
    auto names = packagedNames;
    names.skinCondInput = "strengths";
    RetouchModelRunner runner(skin, package("Teeth", false, 65536, {65536}), ml::MLComputeUnits::all, names);
    EXPECT_THROW(runner.runSkin(buffer(320, 512), strengths(1, 1, 1)), ml::MLModelError);
    EXPECT_THROW(runner.runTeeth(video::PixelBuffer::create(128, 128, video::kPixelFormat32RGBA).buffer), ml::MLModelError);
}

TEST_F(RetouchModelRunnerTest, ACompiledModelLoadsAsItIs) {
    // The compiled models, moved into the test's folder so that they go with it.
    auto compiled = [&](const std::filesystem::path& package, const char* folder) {
        // The compiled .mlmodelc is moved from its parent folder into the test folder, so TearDown
        // removes it.
        const auto model = ml::MLModel::compileModel(package);
        std::filesystem::rename(model.parent_path(), folder_ / folder);
        return folder_ / folder / model.filename();
    };
    const auto skin = compiled(package("Skin", true, 10240, {10240}), "compiled-skin");
    const auto teeth = compiled(package("Teeth", false, 65536, {65536}), "compiled-teeth");
    ASSERT_EQ(skin.extension(), ".mlmodelc");
    RetouchModelRunner runner(skin, teeth, ml::MLComputeUnits::cpuOnly, packagedNames);
    EXPECT_NEAR(runner.runSkin(buffer(320, 512), strengths(0.5f, 0, 0))[0], 0.5f, 1e-3f);
    // Loading a compiled model leaves it where it is.
    EXPECT_TRUE(std::filesystem::exists(skin / "model.tflite"));
}

} // namespace
