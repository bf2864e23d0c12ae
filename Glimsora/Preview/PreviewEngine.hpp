#pragma once

#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"
#include "Glimsora/Preview/PreviewEngineCore.hpp"
#include "Glimsora/Preview/PreviewTypes.hpp"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace glimsora {

// The live preview of the chosen camera, retouched by the same library as the virtual camera.
// The application model drives it on the main thread; the window observes `status`, `frame`
// and `standInCamera`, which are assigned only on the main thread (queued there, also from the main
// thread) in the order the engine published them, each assignment followed by its signal.
class PreviewEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(glimsora::PreviewStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(std::optional<glimsora::PreviewFrame> frame READ frame NOTIFY frameChanged)
    Q_PROPERTY(std::optional<std::string> standInCamera READ standInCamera NOTIFY standInCameraChanged)

public:
    explicit PreviewEngine(PreviewEngineDependencies dependencies = PreviewEngineDependencies::standard(),
                           QObject* parent = nullptr);
    // An engine whose `lockObserver` steps in where it lets go of its locks.
    static std::unique_ptr<PreviewEngine> makeForTesting(PreviewEngineDependencies dependencies,
                                                         std::shared_ptr<PreviewLockObserver> lockObserver);
    ~PreviewEngine() override;

    const PreviewStatus& status() const { return status_; }
    const std::optional<PreviewFrame>& frame() const { return frame_; }
    // The name of the camera shown in place of the chosen one, which is not connected (the library
    // opens another camera then, as the virtual camera does); none while the chosen one is shown.
    const std::optional<std::string>& standInCamera() const { return standInCamera_; }

    // Starts (or restarts) the preview of `cameraID`; without a camera it only says so and a
    // running preview keeps running.
    void start(const std::optional<std::string>& cameraID, const FilterSettings& filter);
    void updateSettings(const FilterSettings& filter);
    // Clamped to 0...1.
    void updatePerspectiveStrength(float strength);
    // Pauses or stops the preview, showing `message` ("Preview paused", "Preview stopped").
    void stop(const std::string& message);
    // The user switched the preview off.
    void recordPreviewOff(const FilterSettings& filter, const std::optional<std::string>& cameraID);

signals:
    void statusChanged();
    void frameChanged();
    void standInCameraChanged();

private:
    PreviewEngine(PreviewEngineDependencies dependencies, std::shared_ptr<PreviewLockObserver> lockObserver,
                  QObject* parent);

    PreviewStatus status_;
    std::optional<PreviewFrame> frame_;
    std::optional<std::string> standInCamera_;
    std::shared_ptr<PreviewEngineCore> core_;
};

} // namespace glimsora
