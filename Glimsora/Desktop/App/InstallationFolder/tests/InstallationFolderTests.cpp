// The build's installation folder, the one the archive packs, as a user receives it.

#include "Platform/Foundation/FileIO.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const fs::path models = fs::path(GLIMSORA_INSTALLATION) / "share/glimsora/Pallavorn_PallavornCore.bundle/Models";

} // namespace

// MediaPipe's face models travel with the text of their licence, which names each of them.
TEST(InstallationFolder, CarriesTheFaceModelsLicenceBesideThem) {
    const std::string licence = foundation::readFile(models / "MediaPipe-LICENSE.txt");
    for (const char* package : {"BlazeFaceDetector_ane_fp16.mlpackage", "FaceMeshLandmarker_fp16.mlpackage"}) {
        EXPECT_TRUE(fs::exists(models / package / "model.tflite")) << package;
        EXPECT_NE(licence.find(std::string(package) + "/model.tflite"), std::string::npos) << package;
    }
    EXPECT_NE(licence.find("Apache License\n                           Version 2.0, January 2004"), std::string::npos);
    EXPECT_NE(licence.find("END OF TERMS AND CONDITIONS"), std::string::npos) << "the whole text";
}
