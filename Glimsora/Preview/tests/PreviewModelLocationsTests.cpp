/*
 * Checks how model package paths are picked from an ordered list of folders. Each test uses empty
 * .mlpackage directories under a fresh temporary root, so only whether a package is present
 * matters. The retouch pair must come from a single folder that holds both, and when no folder
 * does, a RetouchError is thrown. The face-tracking models are looked up one folder at a time and
 * give nullopt when none is found.
 */
#include "Glimsora/Preview/PreviewModelLocations.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace glimsora;
namespace fs = std::filesystem;

namespace {

class ModelLocationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-preview-models-XXXXXX";
        // mkdtemp replaces the X's in the buffer and returns it; root_ copies the name into a path
        // before the buffer goes out of scope.
        root_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root_); }

    // A folder holding empty packages of the given names.
    fs::path folder(const std::string& name, std::initializer_list<const char*> packages) {
        const fs::path path = root_ / name;
        fs::create_directories(path);
        for (const char* package : packages) {
            fs::create_directories(path / (std::string(package) + ".mlpackage"));
        }
        return path;
    }

    fs::path root_;
};

TEST_F(ModelLocationsTest, TakesTheRetouchPairFromTheFirstFolderThatHoldsBoth) {
    const auto onlyTeeth = folder("first", {"RetouchTeeth_fp16"});
    const auto both = folder("second", {"RetouchSkin_fp16", "RetouchTeeth_fp16"});
    const auto alsoBoth = folder("third", {"RetouchSkin_fp16", "RetouchTeeth_fp16"});
    // The missing folder and the one holding only the teeth model are passed over. The first
    // folder holding both wins, so the third is never used.
    const RetouchModelURLs urls = resolveRetouchModelURLs({root_ / "missing", onlyTeeth, both, alsoBoth});
    EXPECT_EQ(urls.skin, both / "RetouchSkin_fp16.mlpackage");
    EXPECT_EQ(urls.teeth, both / "RetouchTeeth_fp16.mlpackage");
}

TEST_F(ModelLocationsTest, WithoutThePairSetUpFailsWithTheMissingModelsText) {
    const auto onlySkin = folder("first", {"RetouchSkin_fp16"});
    try {
        resolveRetouchModelURLs({onlySkin, root_ / "missing"});
        FAIL() << "no folder holds both models";
    } catch (const pallavorn::RetouchError& error) {
        EXPECT_EQ(error.errorCase(), pallavorn::RetouchError::Case::modelNotConfigured);
        EXPECT_EQ(error.detail(), "Missing RetouchSkin_fp16.mlpackage or RetouchTeeth_fp16.mlpackage.");
    }
}

TEST_F(ModelLocationsTest, FaceTrackingModelsAreLookedUpFolderByFolder) {
    const auto plainMesh = folder("first", {"FaceMeshLandmarker_fp16"});
    const auto bothMeshes = folder("second", {"FaceMeshLandmarker_ane_fp16", "FaceMeshLandmarker_fp16",
                                              "BlazeFaceDetector_ane_fp16"});
    // The first folder with any mesh model wins, even though the next one holds the ane variant;
    // within one folder, the ane variant is preferred.
    EXPECT_EQ(resolveMeshModelURL({plainMesh, bothMeshes}), plainMesh / "FaceMeshLandmarker_fp16.mlpackage");
    EXPECT_EQ(resolveMeshModelURL({bothMeshes}), bothMeshes / "FaceMeshLandmarker_ane_fp16.mlpackage");
    EXPECT_EQ(resolveDetectorModelURL({plainMesh, bothMeshes}), bothMeshes / "BlazeFaceDetector_ane_fp16.mlpackage");
    // No folder holds a detector, so there is no URL.
    EXPECT_EQ(resolveDetectorModelURL({plainMesh}), std::nullopt);
    EXPECT_EQ(resolveMeshModelURL({root_ / "missing"}), std::nullopt);
}

} // namespace
