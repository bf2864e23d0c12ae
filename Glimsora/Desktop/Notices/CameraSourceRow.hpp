#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;

namespace glimsora {

class GlimsoraAppModel;

// The inspector's camera chooser: a pop-up list of the eligible cameras on a small card. It
// stores nothing; it shows the model's choice and reports each pick, and says so when the
// preview shows another camera because the chosen one is not connected.
class CameraSourceRow : public QWidget {
    Q_OBJECT

public:
    // The tag of the placeholder entry; never a camera's identifier.
    static constexpr const char* noSourceID = "__no_source__";

    struct Camera {
        std::string id;
        std::string name;
    };

    explicit CameraSourceRow(QWidget* parent = nullptr);

    // `selectedID`: the model's selected camera, none when it has none. `loading`: the settings
    // are still loading, so no pick is possible yet, and an empty list says that it loads.
    void setState(const std::vector<Camera>& cameras, const std::optional<std::string>& selectedID, bool loading);
    // Names, under the picker, the camera shown in place of the chosen one while that one is not
    // connected; none hides the line.
    void setStandInCamera(const std::optional<std::string>& name);

    QComboBox& picker() const { return *picker_; }
    // The line under the picker; hidden while the chosen camera is the one shown.
    QWidget& standInNote() const { return *standInNote_; }
    QLabel& standInText() const { return *standInText_; }

signals:
    // A listed camera was picked (also the one already chosen).
    void cameraPicked(const std::string& id);

private:
    QComboBox* picker_;
    QWidget* standInNote_;
    QLabel* standInText_;
    std::vector<Camera> shown_;
};

// Shows `model`'s cameras and choice in `row` from now on and hands each pick of a camera that is
// still eligible to the model.
void bindToModel(CameraSourceRow& row, GlimsoraAppModel& model);

} // namespace glimsora
