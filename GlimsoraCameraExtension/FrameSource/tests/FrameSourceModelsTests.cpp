/*
 * Checks that the four model packages are found only in the given bundle's Models folder. Package
 * folders under the working directory are ignored. Without a bundle, or with one that has no
 * packages, the skin and teeth pair throws and the other two give none.
 */
#include "GlimsoraCameraExtension/FrameSource/FrameSourceModels.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace pallavorn {
namespace {

namespace fs = std::filesystem;

// resolveModelURLs returns the first two names as a pair. The mesh and detector resolvers look up
// the last two.
constexpr const char* packageNames[] = {"RetouchSkin_fp16", "RetouchTeeth_fp16", "FaceMeshLandmarker_ane_fp16",
                                        "BlazeFaceDetector_ane_fp16"};

// A folder of its own that is the working directory while the test runs.
class InstalledModelLocations : public ::testing::Test {
protected:
    // mkdtemp makes a unique folder. The test then makes it the working directory, so any lookup
    // relative to the working directory would find the decoy packages.
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-models-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        previousDirectory = fs::current_path();
        fs::current_path(root);
    }
    // The old working directory is restored before the folder is removed, so the process does not
    // stay in a deleted folder.
    void TearDown() override {
        fs::current_path(previousDirectory);
        fs::remove_all(root);
    }

    // Only empty .mlpackage folders are made, because the resolvers are checked by path, not by
    // content.
    static void addPackages(const fs::path& folder) {
        for (const char* name : packageNames) {
            fs::create_directories(folder / (std::string(name) + ".mlpackage"));
        }
    }

    fs::path root;
    fs::path previousDirectory;
};

TEST_F(InstalledModelLocations, ModelsComeOnlyFromTheDaemonsOwnBundle) {
    const fs::path own = root / "Own.bundle";
    addPackages(own / "Models");
    // Where a development build once looked too: packages in the working directory.
    addPackages(root / "packages" / "PallavornCore" / "Models");
    addPackages(root / "product" / "packages" / "PallavornCore" / "Models");

    const foundation::Bundle complete(own);
    EXPECT_EQ(FrameSourceModels::resolveModelURLs(complete),
              std::pair(own / "Models" / "RetouchSkin_fp16.mlpackage", own / "Models" / "RetouchTeeth_fp16.mlpackage"));
    EXPECT_EQ(FrameSourceModels::resolveMeshModelURL(complete), own / "Models" / "FaceMeshLandmarker_ane_fp16.mlpackage");
    EXPECT_EQ(FrameSourceModels::resolveDetectorModelURL(complete), own / "Models" / "BlazeFaceDetector_ane_fp16.mlpackage");

    // There are two cases: a bundle folder with no packages, and no bundle at all. The pair is
    // required and throws RetouchError, while the mesh and detector models are optional and give
    // nullopt.
    for (const std::optional<foundation::Bundle>& without : {std::optional(foundation::Bundle(root / "Empty.bundle")),
                                                             std::optional<foundation::Bundle>()}) {
        EXPECT_THROW(FrameSourceModels::resolveModelURLs(without), RetouchError);
        EXPECT_EQ(FrameSourceModels::resolveMeshModelURL(without), std::nullopt);
        EXPECT_EQ(FrameSourceModels::resolveDetectorModelURL(without), std::nullopt);
    }
}

} // namespace
} // namespace pallavorn
