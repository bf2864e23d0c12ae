#pragma once

#include <QWidget>

class QVBoxLayout;

namespace glimsora {

class GlimsoraAppModel;

// The inspector's extension notice: the banner for the camera's installation state, the progress
// of a move into ~/Applications, or nothing (hidden, so it leaves no gap) while there is nothing
// to ask of the user.
class ExtensionNoticeView : public QWidget {
public:
    explicit ExtensionNoticeView(GlimsoraAppModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    GlimsoraAppModel& model_;
    QVBoxLayout* layout_;
};

} // namespace glimsora
