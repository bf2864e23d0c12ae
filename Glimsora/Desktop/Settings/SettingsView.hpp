#pragma once

#include "Glimsora/AppCore/Model/AccountTypes.hpp"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace glimsora {

class CommandCopy;

// What the Settings window shows, read from the model and the extension manager.
struct SettingsViewState {
    AuthPhase authPhase = AuthPhase::restoring();
    bool previewEnabled = true;
    bool hasCamera = false;
    QString extensionStatus;
    // The command that the status tells the user to run in a terminal; empty when it tells none.
    QString extensionCommand{};
};

// The Settings window: the account with sign-out, the preview switch and start button, the
// camera's install and uninstall, the settings file and the camera's installation status (with
// the command it gives to copy).
class SettingsView : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(QWidget* parent = nullptr);

    void setState(const SettingsViewState& state);

signals:
    void signOutRequested();
    void previewSwitched(bool enabled);
    void startPreviewRequested();
    void installRequested();
    void uninstallRequested();
    void revealSettingsRequested();

protected:
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* accountSection();
    QWidget* cameraSection();
    QWidget* virtualCameraSection();
    QWidget* advancedSection();
    void showAccount(const AuthPhase& phase);

    QVBoxLayout* accountRows_ = nullptr;
    QCheckBox* previewSwitch_ = nullptr;
    QPushButton* startPreview_ = nullptr;
    QLabel* status_ = nullptr;
    CommandCopy* statusCommand_ = nullptr;
    std::optional<AuthPhase> shownPhase_;
};

} // namespace glimsora
