#pragma once

#include "Glimsora/AppCore/Model/AccountTypes.hpp"

#include <QWidget>

#include <chrono>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace glimsora {

class GlimsoraAppModel;

// The account page of the main window: who is signed in, a button that copies the account's id
// for a support request, the model's current settings or sync problem, a note when the sign-in
// cannot be kept past this run, and sign-out. The keyboard reaches every button; Escape and
// Alt+Left go back as "Back" does.
class AccountView : public QWidget {
    Q_OBJECT

public:
    explicit AccountView(std::chrono::milliseconds copiedNoticeDuration = std::chrono::milliseconds(1500),
                           QWidget* parent = nullptr);

    void setState(const AuthPhase& phase, const QString& message);
    // No secret store keeps the sign-in: says so, and how to keep it next time.
    void setSignInLastsThisRunOnly(bool thisRunOnly);
    bool copiedSupportID() const { return copiedSupportID_; }

signals:
    void backRequested();
    void signOutRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* topBar();
    QWidget* identityRow();
    QWidget* thisRunOnlyNotice();
    void copySupportID();
    void showCopyLabel();

    AuthPhase phase_ = AuthPhase::restoring();
    bool copiedSupportID_ = false;
    std::chrono::milliseconds copiedNoticeDuration_;
    QPushButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QWidget* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QWidget* thisRunOnlyNotice_ = nullptr;
};

// Shows `model`'s account and message on `screen` from now on; back leaves the account screen and
// sign-out signs out.
void bindToModel(AccountView& screen, GlimsoraAppModel& model);

} // namespace glimsora
