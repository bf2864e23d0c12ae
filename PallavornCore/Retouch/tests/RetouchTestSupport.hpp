/*
 * Shared helpers for the retouch tests. They provide settings with every effect off, a photo and
 * its landmarks, a model runner built from the bundled models, texture readback, image comparison,
 * a scoped environment variable, a throwaway copy of the resource bundle and a fake model runner.
 * Function-local statics build the costly objects once per process and share them among tests.
 * BundleCopy depends on ScopedEnvironment to point the bundle lookup at its copy, and it restores
 * that variable before deleting the folder.
 */
#pragma once

#include "PallavornCore/Retouch/FaceLandmarks.hpp"
#include "PallavornCore/Retouch/LibraryBundle.hpp"
#include "PallavornCore/Retouch/RetouchModelRunner.hpp"
#include "PallavornCore/Retouch/RetouchModelRunning.hpp"
#include "PallavornCore/Retouch/RetouchPixelBufferExporter.hpp"
#include "PallavornCore/Retouch/RetouchSettings.hpp"
#include "PallavornCore/Retouch/tests/GraceHopperLandmarks.hpp"
#include "Platform/Compute/Device.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace retouch_test {

// Every effect off.
inline pallavorn::RetouchSettings neutralSettings() {
    // Positional aggregate initialisation, so the order must follow the declaration order of
    // RetouchSettings' fields.
    return {0, 0, 0, 0, 0, 0, 1, 0, pallavorn::RetouchTone::natural, 0, 0, false, false,
            pallavorn::RetouchDebugMode::off};
}

inline const graphics::Image& graceHopperImage() {
    // The JPEG is decoded only on the first call; C++ makes that static's initialisation
    // thread-safe.
    static const graphics::Image image = graphics::readJPEG(graphics::graceHopperPhotoPath);
    return image;
}

inline video::PixelBufferRef graceHopperFrame() {
    // Converted from the cached image on each call.
    return graphics::makeBGRAPixelBuffer(graceHopperImage());
}

inline pallavorn::FaceLandmarks graceHopperFace() {
    // Frame-pixel coordinates, which framePoints returns unscaled.
    return {graceHopperLandmarks(), pallavorn::FaceLandmarkCoordinateSpace::framePixels};
}

// The skin and teeth models of the library bundle, with the hosts' feature names.
inline std::shared_ptr<pallavorn::RetouchModelRunner> bundledModelRunner() {
    // The immediately invoked lambda makes the bundle lookup and the model loading happen only
    // once, on first use, and every caller shares the resulting runner.
    static const auto runner = [] {
        const auto bundle = pallavorn::libraryBundle();
        const auto skin = bundle->urlForResource("RetouchSkin_fp16", "mlpackage", "Models");
        const auto teeth = bundle->urlForResource("RetouchTeeth_fp16", "mlpackage", "Models");
        return std::make_shared<pallavorn::RetouchModelRunner>(
            skin.value(), teeth.value(), ml::MLComputeUnits::all,
            pallavorn::RetouchModelRunner::ModelNames{"data", "cond", "output_0", "data", "output_0"});
    }();
    return runner;
}

// A BGRA texture's pixels as an RGBA image.
inline graphics::Image readTexture(const std::shared_ptr<gpu::Texture>& texture) {
    // One static exporter serves every readback, so its pool is reused while texture sizes stay
    // the same.
    static pallavorn::RetouchPixelBufferExporter exporter(gpu::Device::systemDefault(), 3);
    auto pixelBuffer = exporter.exportTexture(texture);
    return graphics::imageFromPixelBuffer(*pixelBuffer);
}

// Largest difference of any colour channel between two images of one size.
inline int largestDifference(const graphics::Image& a, const graphics::Image& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    int largest = 0;
    // The loop stops at the shorter buffer, so images of different sizes are never read out of
    // range; the size mismatch itself is reported by the EXPECTs above.
    for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
        // Index 3 of every four bytes is alpha in RGBA, so alpha is left out of the comparison.
        if (i % 4 != 3) {
            largest = std::max(largest, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
        }
    }
    return largest;
}

// Sets an environment variable for the scope (unsets it for a null value).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before setenv, because a later setenv can
        // invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        // The third argument, 1, overwrites any existing value.
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it did not exist at construction.
    ~ScopedEnvironment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    // Copying is deleted so each change is undone only once.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; BundleCopy passes a string
    // literal.
    const char* name_;
    std::optional<std::string> old_;
};

// A copy of the library bundle in a temporary folder, found first while the object lives, so a
// test can take files away or change them.
class BundleCopy {
public:
    BundleCopy() {
        const auto original = pallavorn::libraryBundle();
        EXPECT_TRUE(original.has_value()) << "the build's resource bundle was not found";
        // The process id and the per-process counter keep the folders of parallel test processes,
        // and of successive copies within one process, apart.
        folder_ = std::filesystem::temp_directory_path() / ("retouch-bundle-" + std::to_string(getpid()) + "-" +
                                                             std::to_string(counter()++));
        root_ = folder_ / (std::string(pallavorn::libraryBundleName) + ".bundle");
        std::filesystem::create_directories(folder_);
        // The copy is placed under the bundle's own folder name inside folder_, and the
        // environment variable below points at folder_, not at the bundle itself.
        std::filesystem::copy(original->root(), root_, std::filesystem::copy_options::recursive);
        // setenv copies the value, so folder_ only has to live through this call.
        path_.emplace("GLIMSORA_BUNDLE_PATH", folder_.c_str());
    }
    ~BundleCopy() {
        // The variable is restored before the folder is removed, so no lookup after this point
        // finds a deleted path.
        path_.reset();
        std::filesystem::remove_all(folder_);
    }

    const std::filesystem::path& root() const { return root_; }

private:
    // One counter is shared by every BundleCopy in the process and increases with each
    // construction.
    static int& counter() {
        static int value = 0;
        return value;
    }

    std::filesystem::path folder_;
    std::filesystem::path root_;
    // Held in an optional so the variable is set only after the copy exists and can be restored
    // explicitly in the destructor.
    std::optional<ScopedEnvironment> path_;
};

// Returns fields of constant amounts and counts its calls.
class ConstantModelRunner final : public pallavorn::RetouchModelRunning {
public:
    // By default both cells are zeros.
    explicit ConstantModelRunner(std::array<float, 4> skin = {}, std::array<float, 4> teeth = {})
        : skin_(skin), teeth_(teeth) {}

    std::vector<float> runSkin(const video::PixelBufferRef&, const pallavorn::RetouchSettings&) override {
        ++skinCalls;
        return repeat(skin_, pallavorn::skinFieldValueCount);
    }
    std::vector<float> runTeeth(const video::PixelBufferRef&) override {
        ++teethCalls;
        return repeat(teeth_, pallavorn::teethFieldValueCount);
    }

    // Public counters that let a test check how often each model was invoked.
    int skinCalls = 0;
    int teethCalls = 0;

private:
    // Element i takes cell[i % 4]; a count of 10 gives c0 c1 c2 c3 c0 c1 c2 c3 c0 c1, so a count
    // that is not a multiple of four ends part-way through a cell.
    static std::vector<float> repeat(std::array<float, 4> cell, std::size_t count) {
        std::vector<float> field(count);
        for (std::size_t i = 0; i < count; ++i) {
            field[i] = cell[i % 4];
        }
        return field;
    }

    std::array<float, 4> skin_;
    std::array<float, 4> teeth_;
};

} // namespace retouch_test
