#include "Glimsora/Desktop/Main/CameraControlView.hpp"

#include "Glimsora/Desktop/Main/ControlRailPanel.hpp"
#include "Glimsora/Desktop/Main/PreviewPanel.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace glimsora {

namespace {

constexpr int inspectorWidth = 372;

// The inspector's column: the sidebar colour behind it and, over its leading edge, the divider
// and the shadow, which take no clicks.
class InspectorColumn : public QWidget {
public:
    explicit InspectorColumn(QWidget* parent) : QWidget(parent) {
        setFixedWidth(inspectorWidth);
        setAutoFillBackground(true);
        QPalette background = palette();
        background.setColor(QPalette::Window, BrandTheme::sidebar());
        setPalette(background);
    }

    void setEdge(QWidget* edge) { edge_ = edge; }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (edge_) edge_->setGeometry(0, 0, 8, height());
    }

private:
    QWidget* edge_ = nullptr;
};

class InspectorEdge : public QWidget {
public:
    explicit InspectorEdge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, 1, height()), BrandTheme::hairline());
        QLinearGradient shadow(1, 0, 8, 0);
        shadow.setColorAt(0, withOpacity(Qt::black, 0.05));
        shadow.setColorAt(1, Qt::transparent);
        painter.fillRect(QRect(1, 0, 7, height()), shadow);
    }
};

} // namespace

CameraControlView::CameraControlView(GlimsoraAppModel& model, const WorkspaceParts& parts, QWidget* parent)
    : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, BrandTheme::paper());
    setPalette(background);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    preview_ = new PreviewPanel(model, parts, this);
    row->addWidget(preview_, 1);

    auto* column = new InspectorColumn(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    inspector_ = new InspectorPanel(model, parts, column);
    columnLayout->addWidget(inspector_);
    auto* edge = new InspectorEdge(column);
    edge->raise();
    column->setEdge(edge);
    row->addWidget(column);
}

void CameraControlView::resizeEvent(QResizeEvent* event) {
    // A window kept smaller than its minimum by a small screen gives the preview what the
    // inspector leaves; held at its own minimum, the preview would run under the inspector.
    preview_->setMinimumWidth(std::clamp(width() - inspectorWidth, 0, previewMinimumWidth));
    QWidget::resizeEvent(event);
}

} // namespace glimsora
