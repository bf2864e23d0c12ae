#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;

namespace glimsora {

class GlimsoraAppModel;

// The inspector's camera chooser: a pop-up list of the eligible cameras on a small card. It
// stores nothing; it shows the model's choice and reports each pick.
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
    // are still loading, so no pick is possible yet.
    void setState(const std::vector<Camera>& cameras, const std::optional<std::string>& selectedID, bool loading);

    QComboBox& picker() const { return *picker_; }

signals:
    // A listed camera was picked (also the one already chosen).
    void cameraPicked(const std::string& id);

private:
    QComboBox* picker_;
    std::vector<Camera> shown_;
};

// Shows `model`'s cameras and choice in `row` from now on and hands each pick of a camera that is
// still eligible to the model.
void bindToModel(CameraSourceRow& row, GlimsoraAppModel& model);

} // namespace glimsora
