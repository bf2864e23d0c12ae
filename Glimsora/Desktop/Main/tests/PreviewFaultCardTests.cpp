// The preview's cards when the camera goes away or a frame fails, over a real model.
#include "Glimsora/Desktop/Main/PreviewPanel.hpp"
#include "Glimsora/Desktop/Main/PreviewSurface.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/Notices/CameraSourceRow.hpp"
#include "Glimsora/Preview/tests/HandCamera.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <QComboBox>
#include <QLabel>

#include <filesystem>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// Gathers the text of every label on the surface's overlay card, or an empty list when no card is
// up, so a test can check the card's whole wording at once.
QStringList cardTexts(const PreviewSurface& surface) {
    QStringList texts;
    if (surface.overlayCard()) {
        for (QLabel* label : surface.overlayCard()->findChildren<QLabel*>()) texts << label->text();
    }
    return texts;
}

} // namespace

// Adds nothing to the fixture; each test builds its own panel over the fixture's signed-in model.
class PreviewFaultCardTests : public DesktopModelFixture {};

TEST_F(PreviewFaultCardTests, AnUnpluggedCameraShowsTheMissingCardUntilItIsBack) {
    // The photo is copied into the test's folder so that the camera's source is a file the test
    // can delete and bring back.
    const auto photo = root_ / "face.jpg";
    std::filesystem::copy_file(graphics::graceHopperPhotoPath, photo);
    // One synthetic camera, 1280x720 at 30 frames a second, that shows the copied photo.
    useCameras(("photo:1280x720@30:" + photo.string()).c_str());
    GlimsoraAppModel& model = signedInModel();
    PreviewPanel panel(model, {});
    panel.resize(900, 700);
    panel.show();
    PreviewSurface* surface = panel.surface();
    // The first frame waits for the face models and the GPU program, hence the long wait.
    ASSERT_TRUE(runEventsUntil([&] { return surface->hasFrame(); }, std::chrono::minutes(4)))
        << model.preview().status().message;

    // Deleting the photo takes the camera away; the card must replace the picture, not sit over a
    // stale frame.
    std::filesystem::remove(photo);
    ASSERT_TRUE(runEventsUntil([&] { return surface->overlayKind() == PreviewOverlayKind::cameraMissing; }))
        << model.preview().status().message;
    EXPECT_EQ(cardTexts(*surface),
              (QStringList{"No camera found", "Connect a camera and the preview resumes automatically."}));
    EXPECT_FALSE(surface->hasFrame());

    // Restoring the file with no other step must bring frames back and clear the card, as the
    // card's text promises.
    std::filesystem::copy_file(graphics::graceHopperPhotoPath, photo);
    EXPECT_TRUE(runEventsUntil([&] { return surface->hasFrame() && surface->overlayKind() == PreviewOverlayKind::none; }))
        << model.preview().status().message;
}

TEST_F(PreviewFaultCardTests, APressOnTheFailureCardOverTheLastFrameDoesNotCompare) {
    std::shared_ptr<preview_test::HandCamera> camera;
    PreviewEngineDependencies preview = PreviewEngineDependencies::standard();
    // The factory keeps the camera it builds, so the test decides which frames arrive and when.
    preview.makeCamera = [&camera](const std::string&, std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate) {
        camera = std::make_shared<preview_test::HandCamera>(std::move(delegate));
        return camera;
    };
    GlimsoraAppModel& model = signedInModel(preview);
    PreviewPanel panel(model, {});
    panel.resize(900, 700);
    panel.show();
    PreviewSurface* surface = panel.surface();
    // The model builds its camera only after it has loaded, so the test waits for the factory
    // before delivering anything.
    ASSERT_TRUE(runEventsUntil([&] { return camera != nullptr; }, std::chrono::minutes(4)));
    // A readable frame first, so there is a last picture for the failure card to lie over.
    camera->deliver(preview_test::solidFrame(40, 90, 200));
    ASSERT_TRUE(runEventsUntil([&] { return surface->hasFrame(); })) << model.preview().status().message;
    // A frame the preview cannot read fails, and the card comes over the last picture.
    camera->deliver(video::PixelBuffer::create(640, 480, video::fourCC("yuvs")).buffer);
    ASSERT_TRUE(runEventsUntil([&] { return surface->overlayKind() == PreviewOverlayKind::failure; }));
    ASSERT_TRUE(surface->hasFrame());

    PreviewCard* card = surface->overlayCard();
    QLabel* title = card->findChildren<QLabel*>().front();
    // The press lands on the card's first label, inside the card.
    QTest::mousePress(title, Qt::LeftButton, {}, title->rect().center());
    EXPECT_FALSE(surface->holdingOriginal()) << "a press on the card started the comparison";
    QTest::mouseRelease(title, Qt::LeftButton, {}, title->rect().center());
    // The same press on the surface's corner, outside the card, must still start the comparison.
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_TRUE(surface->holdingOriginal()) << "a press beside the card compares";
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(12, 12));
}

TEST_F(PreviewFaultCardTests, ACameraShownInPlaceOfTheMissingChoiceIsNamedUnderThePicker) {
    const auto photo = root_ / "face.jpg";
    std::filesystem::copy_file(graphics::graceHopperPhotoPath, photo);
    // Two synthetic cameras: the photo first and a pattern second, which stands in for the first.
    useCameras(("photo:1280x720@30:" + photo.string() + ";pattern:1280x720@30").c_str());
    GlimsoraAppModel& model = signedInModel();
    PreviewPanel panel(model, {});
    CameraSourceRow row;
    bindToModel(row, model);
    panel.show();
    row.show();
    // The photo camera is chosen explicitly, so that losing it leaves a choice with nothing behind
    // it.
    model.changeCamera("synthetic-0-photo");
    ASSERT_TRUE(runEventsUntil([&] { return panel.surface()->hasFrame(); }, std::chrono::minutes(4)))
        << model.preview().status().message;
    ASSERT_EQ(row.picker().currentText(), "Synthetic photo camera 1");
    EXPECT_FALSE(row.standInNote().isVisible());

    // With the photo gone the preview moves to the pattern camera, yet the picker keeps the user's
    // choice and a note names the camera shown.
    std::filesystem::remove(photo);
    ASSERT_TRUE(runEventsUntil([&] { return row.standInNote().isVisible() && panel.surface()->hasFrame(); }))
        << model.preview().status().message;
    EXPECT_EQ(row.standInText().text(), "Not connected. The preview shows \u201cSynthetic pattern camera 2\u201d instead.");
    EXPECT_EQ(row.picker().currentText(), "Synthetic photo camera 1") << "the choice stays";

    // With the photo back, the note goes away and the preview still has a frame.
    std::filesystem::copy_file(graphics::graceHopperPhotoPath, photo);
    EXPECT_TRUE(runEventsUntil([&] { return !row.standInNote().isVisible() && panel.surface()->hasFrame(); }));
}
