#pragma once

#include <QLabel>

namespace glimsora {

// A one-line, selectable label that cuts a text too long for its width in the middle, so that
// its start and its end stay visible.
class MiddleElidedLabel : public QLabel {
public:
    explicit MiddleElidedLabel(const QString& text, QWidget* parent = nullptr);

    const QString& fullText() const { return fullText_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString fullText_;
};

} // namespace glimsora
