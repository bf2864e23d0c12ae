#pragma once

#include <QWidget>

class QLabel;

namespace glimsora {

class BrandButton;
class GlimsoraAppModel;

// What the main window shows while nobody is signed in: one card with the logo, the product
// name, a button per sign-in provider and, under them, the model's sign-in message.
class AuthStartView : public QWidget {
    Q_OBJECT

public:
    explicit AuthStartView(GlimsoraAppModel& model, QWidget* parent = nullptr);

    BrandButton* providerButton(int index) const;
    QLabel* messageLabel() const { return message_; }
    QWidget* card() const { return card_; }

private:
    void showMessage();

    GlimsoraAppModel& model_;
    QWidget* card_;
    std::vector<BrandButton*> buttons_;
    QLabel* message_;
};

} // namespace glimsora
