#include "Glimsora/Desktop/Controls/SelectableText.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleHints>

namespace glimsora {

namespace {

// Drops the label's selection as a left press (without Shift, which extends it) arrives, so that
// the press starts a selection of its own.
class SelectionAnew : public QObject {
public:
    explicit SelectionAnew(QLabel& label) : QObject(&label), label_(label) { label.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &label_) return false;
        if (event->type() == QEvent::MouseButtonDblClick) {
            doubleClicked_.start();
        } else if (event->type() == QEvent::MouseButtonPress) {
            const auto* press = static_cast<QMouseEvent*>(event);
            // The third press of a triple-click selects the paragraph of the word the double-click selected.
            const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
            const bool thirdClick = doubleClicked_.isValid() && !doubleClicked_.hasExpired(interval);
            if (press->button() == Qt::LeftButton && !(press->modifiers() & Qt::ShiftModifier) && !thirdClick &&
                label_.hasSelectedText()) {
                label_.setSelection(0, 0);
            }
        }
        return false;
    }

private:
    QLabel& label_;
    QElapsedTimer doubleClicked_;
};

} // namespace

void makeTextSelectable(QLabel& label) {
    label.setTextInteractionFlags(label.textInteractionFlags() | Qt::TextSelectableByMouse);
    new SelectionAnew(label);
}

} // namespace glimsora
