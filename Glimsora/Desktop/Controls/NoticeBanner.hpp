#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRect>
#include <QTimer>

#include <functional>
#include <optional>

class QLabel;

namespace glimsora {

class SymbolView;

// A tinted strip with a symbol, a bold title, a wrapping explanation and, optionally, an action
// word at its trailing end. An action word too long to leave the texts a readable column beside
// it goes under the explanation instead. With an action the whole strip is one button; without,
// clicks on it do nothing. The texts are shown as given, and the explanation (which may hold a
// command to type elsewhere) can be selected and copied: a drag over it selects, and a click on
// it that selects nothing presses the strip once it is plainly no double-click, which selects a
// word.
class NoticeBanner : public QAbstractButton {
    Q_OBJECT

public:
    NoticeBanner(const QString& icon, const QColor& tint, const QString& title, const QString& detail,
                 const std::optional<QString>& actionTitle, std::function<void()> action,
                 QWidget* parent = nullptr);

    const QColor& tint() const { return tint_; }
    bool hasAction() const { return bool(action_); }
    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }
    // The action word; null when the banner has none.
    QLabel* actionLabel() const { return actionTitle_; }
    SymbolView* iconView() const { return icon_; }

    // Whether the action word sits under the explanation at the banner's width.
    bool actionUnderTexts() const { return placesFor(width()).actionUnderTexts; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tells a click on the explanation from a selection in it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where each part goes at one width, and the height that takes.
    struct Places {
        QRect icon, title, detail, action;
        bool actionUnderTexts = false;
        int height = 0;
    };
    Places placesFor(int width) const;

    QColor tint_;
    std::function<void()> action_;
    SymbolView* icon_;
    QLabel* title_;
    QLabel* detail_;
    QLabel* actionTitle_ = nullptr;
    // Where the last press on the explanation was, and the click on it that waits out a double-click.
    QPoint detailPressedAt_;
    QTimer detailClick_;
};

} // namespace glimsora
