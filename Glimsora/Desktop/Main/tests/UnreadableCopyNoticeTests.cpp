// An account's copy that could not be read is said where the settings are changed: the next
// change replaces the copy whole, so the user must read it before making one.
#include "Glimsora/Desktop/Controls/TonePicker.hpp"
#include "Glimsora/Desktop/Main/ControlRailHeader.hpp"
#include "Glimsora/Desktop/Main/ControlRailPanel.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"

#include <QLabel>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// Notice the model reports when the account's cloud copy could not be read; the help label and the
// model message are compared to it exactly.
constexpr const char* cloudCopyUnreadable = "Using local settings. The copy in the cloud could not be read.";

class UnreadableCopyNoticeFaults : public DesktopModelFixture {};

TEST_F(UnreadableCopyNoticeFaults, TheHeaderSaysItUnderAnyCameraStatus) {
    const QString notice = QString::fromLatin1(cloudCopyUnreadable);
    // Each pair gives whether the camera is active and its condition; the notice must show as help
    // under all five.
    const std::pair<bool, CameraCondition> cameras[] = {
        {false, CameraCondition::on},
        {true, CameraCondition::on},
        {false, CameraCondition::needsApproval},
        {false, CameraCondition::notInstalled},
        {false, CameraCondition::installing},
    };
    for (const auto& [active, camera] : cameras) {
        // The same status is built with the notice and with an empty message, and both must share
        // their main text. So the notice goes only into help and never replaces the camera's
        // status.
        const InspectorHeaderStatus status = inspectorHeaderStatus(cloudCopyUnreadable, SaveState::saved, false,
                                                                   LoadState::ready, AccountSync::inStep, active, camera);
        EXPECT_EQ(status.help, notice) << status.text.toStdString();
        EXPECT_EQ(status.text,
                  inspectorHeaderStatus("", SaveState::saved, false, LoadState::ready, AccountSync::inStep, active, camera)
                      .text)
            << "the camera's status stays";
    }
}

TEST_F(UnreadableCopyNoticeFaults, TheControlRailSaysItUntilTheNextChangeReplacesTheCopy) {
    SettingsStore().save(usersSettings());
    // The cloud document's settings field holds a string the model cannot use. The model falls
    // back to the local settings and reports the notice checked below.
    documents().setDocumentFields("local-user", {{"uid", {{"stringValue", "local-user"}}},
                                                 {"settings", {{"stringValue", "{\"filter\": {}}"}}}});
    GlimsoraAppModel& model = signedInModel();
    model.setPreviewEnabled(false);
    ASSERT_EQ(model.message(), cloudCopyUnreadable);
    InspectorPanel inspector(model, {});
    inspector.resize(372, 900);
    inspector.show();
    QApplication::processEvents();
    const QLabel* help = inspector.header()->helpLabel();
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->text(), cloudCopyUnreadable);

    // One tone change triggers a save. Once saved, the help hides and the document's settings
    // field equals the encoding of the model's whole settings.
    QTest::mouseClick(inspector.tonePicker()->chip(1), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return model.saveState() == SaveState::saved; }));
    EXPECT_FALSE(help->isVisible()) << help->text().toStdString();
    EXPECT_EQ(documents().documentFields("local-user")->at("settings"), firestore::firestoreValue(model.settings()))
        << "the change replaced the copy whole";
}

} // namespace
