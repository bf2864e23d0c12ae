#pragma once

#include "Glimsora/Desktop/Controls/PressTransaction.hpp"
#include "Glimsora/Desktop/Controls/QtText.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <vector>

namespace glimsora {

class SegmentButton;

// Identifiers of segments and chips are the raw values of the model's enumerations.
template <class Id>
QString choiceId(Id id) {
    return qText(rawValue(id));
}

// A row of equally wide text segments on a tinted track with a white thumb under the selected
// one. It owns no selection: a press is reported through `onSelect` (also for the selected
// segment) and the caller answers with setSelection(); a change that answers a press slides the
// thumb, any other change moves it at once.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    struct Segment {
        QString id;
        QString label;
    };
    using SelectHandler = std::function<void(const QString&)>;

    SegmentedControl(std::vector<Segment> segments, QString selection, SelectHandler onSelect,
                     QWidget* parent = nullptr);

    const std::vector<Segment>& segments() const { return segments_; }
    void setSegments(std::vector<Segment> segments);
    const QString& selection() const { return selection_; }
    void setSelection(const QString& selection);

    SegmentButton* button(int index) const { return buttons_.at(std::size_t(index)); }
    // Where the thumb is drawn now; empty while no segment is selected.
    QRectF thumbRect() const;
    bool isThumbSliding() const { return slide_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildButtons();
    void press(const QString& id);
    QRectF selectedCellRect() const;

    std::vector<Segment> segments_;
    QString selection_;
    SelectHandler onSelect_;
    std::vector<SegmentButton*> buttons_;
    QVariantAnimation slide_{this}; // a child, so that isAnimating finds it
    PressTransaction press_;
};

} // namespace glimsora
