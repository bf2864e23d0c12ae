/*
 * Builds the signed-out screen: a fixed-width card centred on a paper-coloured background. The
 * card holds the mark, the product name with a line under it, one button per AuthProvider and a
 * message label. Each button calls the model's beginSignIn for its provider, and the message label
 * follows the model's authMessage through the authMessageChanged signal. buttons_ keeps the
 * buttons in the order of EnumCases<AuthProvider>::all, so providerButton finds them by that
 * index.
 */
#include "Glimsora/Desktop/Main/AuthStartView.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Theme/ApertureMark.hpp"
#include "Glimsora/Desktop/Theme/BrandButton.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace glimsora {

namespace {

// The width of the card's column: the card's 380 less its padding of 40 on each side.
constexpr int columnWidth = 300;

// Any provider other than google gets the Microsoft title.
QString buttonTitle(AuthProvider provider) {
    return provider == AuthProvider::google ? QStringLiteral("Continue with Google")
                                            : QStringLiteral("Continue with Microsoft");
}

} // namespace

AuthStartView::AuthStartView(GlimsoraAppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // Auto-filled with a Window colour of paper, so the view paints its own background instead of
    // showing its parent's.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, BrandTheme::paper());
    setPalette(background);

    auto* centre = new QVBoxLayout(this);
    centre->setAlignment(Qt::AlignCenter);

    card_ = new CardFrame({20, BrandTheme::card(), BrandTheme::hairline(), {withOpacity(Qt::black, 0.10), 30, {0, 14}}},
                          this);
    // 380 wide with margins of 40 on each side leaves the 300 of columnWidth for the buttons and
    // the message.
    card_->setFixedWidth(380);
    centre->addWidget(card_);

    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(26);
    column->setAlignment(Qt::AlignHCenter);

    auto* header = new QVBoxLayout;
    header->setSpacing(16);
    header->addWidget(new ApertureMark(56, card_), 0, Qt::AlignHCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(makeLabel(QStringLiteral("Glimsora"), BrandTheme::font(26, QFont::DemiBold), BrandTheme::ink(), card_),
                      0, Qt::AlignHCenter);
    titles->addWidget(new Eyebrow(QStringLiteral("Sign in to continue"), BrandTheme::faint(), card_), 0, Qt::AlignHCenter);
    header->addLayout(titles);
    column->addLayout(header);

    auto* providers = new QWidget(card_);
    providers->setFixedWidth(columnWidth);
    auto* buttons = new QVBoxLayout(providers);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    for (const AuthProvider provider : EnumCases<AuthProvider>::all) {
        auto* button = new BrandButton(BrandSecondaryButtonStyle(), buttonTitle(provider), {}, providers);
        // The provider is captured by value, so each button keeps its own; with this as context,
        // the connection ends when the view is destroyed.
        connect(button, &QAbstractButton::clicked, this, [this, provider] { model_.beginSignIn(provider); });
        buttons->addWidget(button);
        buttons_.push_back(button);
    }
    column->addWidget(providers, 0, Qt::AlignHCenter);

    message_ = makeLabel(QString(), BrandTheme::font(12), BrandTheme::mute(), card_);
    message_->setFixedWidth(columnWidth);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignHCenter);
    column->addWidget(message_, 0, Qt::AlignHCenter);

    connect(&model_, &GlimsoraAppModel::authMessageChanged, this, &AuthStartView::showMessage);
    // Run once here so a message the model already holds is shown before any change is signalled.
    showMessage();
}

BrandButton* AuthStartView::providerButton(int index) const {
    // at throws std::out_of_range for an index past the buttons; a negative index converts to a
    // huge size_t and throws as well.
    return buttons_.at(std::size_t(index));
}

void AuthStartView::showMessage() {
    const QString text = QString::fromStdString(model_.authMessage());
    message_->setText(text);
    // A hidden label takes no room in the column, so an empty message leaves no gap under the
    // buttons.
    message_->setVisible(!text.isEmpty());
}

} // namespace glimsora
