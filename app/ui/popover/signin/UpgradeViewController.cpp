/*
 * Shows the upgrade screen and runs its two ways out. The mode is the only state that changes what
 * is shown: setMode stores it and updateTexts fetches the matching look from SignInRules. Each
 * button leads to a slot that builds a short-lived command from the screen's models and runs it at
 * once. The commands check the models they need first, so a screen without them still displays but
 * its buttons do less or nothing.
 */
#include "app/ui/popover/signin/UpgradeViewController.h"

#include "app/core/interfaces/AttributionService.h"
#include "app/links/DefaultBrowser.h"
#include "app/models/AppActionsModel.h"
#include "app/models/SessionModel.h"
#include "app/tracking/InstallAttribution.h"
#include "app/ui/controls/Images.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/popover/ScreenParts.h"
#include "app/ui/popover/signin/SignInRules.h"
#include "platform/log/Log.h"

#include <QLabel>
#include <QVBoxLayout>

static const Log upgradeViewControllerLog("UpgradeViewController");

// Needs both a session and its API object; if either is null, the click is logged and nothing else
// happens.
void ReturnToLoginCommand::run() {
    upgradeViewControllerLog.trace();
    if (m_models.session && m_models.session->api()) m_models.session->logout();
}

// Both models are required before anything starts, so the page is not opened when no session
// exists to reload the user afterwards.
void UpgradeCommand::run() {
    upgradeViewControllerLog.trace();
    if (!m_models.actions || !m_models.session) return;
    m_models.actions->browser().openPageAuthenticated(ApiPage::upgrade, m_parameters);
    m_models.session->reloadUserLater();
}

UpgradeViewController::UpgradeViewController(const ScreenModels &models, QWidget *parent)
    : QWidget(parent), m_models(models) {
    setObjectName(QStringLiteral("UpgradeViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 16, 28, 16);
    layout->setSpacing(10);
    // Creation order is the Tab order: the upgrade button first.
    m_actionButton = ScreenParts::mainButton(SignInRules::upgradeButtonTitle(), this);
    m_actionButton->setDefault(true);
    m_returnToLoginButton = ScreenParts::linkButton(SignInRules::returnToLoginTitle(), this);
    m_blornyImageView = new QLabel(this);
    m_blornyImageView->setAlignment(Qt::AlignCenter);
    // Title and description start empty; setupButtons at the end fills them through updateTexts,
    // for the mode the screen starts with.
    m_titleLabel = ScreenParts::title(QString(), this);
    m_descriptionLabel = ScreenParts::message(QString(), this);
    // Spare height is shared 1 to 2 between this stretch and the one above the buttons: of 90
    // spare pixels, 30 go above the image and 60 below the description.
    layout->addStretch(1);
    layout->addWidget(m_blornyImageView);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_descriptionLabel);
    layout->addStretch(2);
    layout->addWidget(m_actionButton);
    layout->addWidget(m_returnToLoginButton, 0, Qt::AlignHCenter);
    connect(m_actionButton, &QAbstractButton::clicked, this, &UpgradeViewController::upgradeAction);
    connect(m_returnToLoginButton, &QAbstractButton::clicked, this,
            &UpgradeViewController::returnToLoginAction);
    // Has to come after all the widgets exist, since it and updateTexts dereference them without a
    // check.
    setupButtons();
}

void UpgradeViewController::setMode(UpgradeMode mode) {
    m_mode = mode;
    updateTexts();
}

void UpgradeViewController::setupButtons() {
    setStyledTitle(*m_actionButton, SignInRules::upgradeButtonTitle(), ThemeColor::buttonTitle());
    m_actionButton->setButtonColor(ThemeColor::lightButtonBackground());
    setLinkTitle(*m_returnToLoginButton, SignInRules::returnToLoginTitle());
    m_returnToLoginButton->show();
    updateTexts();
}

// The only place where the mode reaches the widgets, so it must run after each change of m_mode.
// The image is requested for the pixel ratio the widget has at this moment.
void UpgradeViewController::updateTexts() {
    const SignInRules::UpgradeLook look = SignInRules::upgradeLook(m_mode);
    m_blornyImageView->setPixmap(
        Images::pixmap(look.imageName, QSize(96, 96), devicePixelRatioF()));
    m_titleLabel->setText(look.title);
    m_descriptionLabel->setText(look.description);
}

void UpgradeViewController::upgradeAction() {
    upgradeViewControllerLog.trace();
    UpgradeCommand(m_models).run();
    // Checked again here because UpgradeCommand returns silently when a model is null. The
    // conversion point follows the mode, for example "subscription expired screen" for an expired
    // plan.
    if (m_models.actions) {
        m_models.actions->attribution().reportConversion(
            SignInRules::upgradeLook(m_mode).conversionPoint);
    }
}

void UpgradeViewController::returnToLoginAction() {
    ReturnToLoginCommand(m_models).run();
}
