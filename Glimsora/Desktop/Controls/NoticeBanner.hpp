#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

class QLabel;

namespace glimsora {

class SymbolView;

// A tinted strip with a symbol, a bold title, a wrapping explanation and, optionally, an action
// word at its trailing end. With an action the whole strip is one button; without, clicks on it
// do nothing. The texts are shown as given.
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
    std::function<void()> action_;
    SymbolView* icon_;
    QLabel* title_;
    QLabel* detail_;
    QLabel* actionTitle_ = nullptr;
};

} // namespace glimsora
