#include "app/ui/popover/NoticeScreens.h"

#include "app/core/delegate/AppDelegate.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/ScreenParts.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

static const Log logger("NoticeScreen");

namespace {

QString filled(QString text) {
    return text.replace(QStringLiteral("%@"), MVConstants::appName())
        .replace(MVConstants::appNamePlaceholder(), MVConstants::appName());
}

void styleField(QLineEdit &field, const QString &placeholder) {
    field.setPlaceholderText(placeholder);
    field.setAccessibleName(placeholder);
    field.setFont(AppFonts::font(14, AppFonts::Weight::regular));
    field.setMinimumHeight(36);
}

}  // namespace

// --- NoticeScreen ------------------------------------------------------------------------------

NoticeScreen::NoticeScreen(const QString &title, const QString &message, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->addStretch(2);
    m_titleLabel = ScreenParts::title(title, this);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(16);
    m_messageLabel = ScreenParts::message(message, this);
    m_messageLabel->setVisible(!message.isEmpty());
    layout->addWidget(m_messageLabel);
    layout->addStretch(3);
    m_actionButton = ScreenParts::mainButton(QString(), this);
    m_actionButton->hide();
    layout->addWidget(m_actionButton);
    m_secondaryActionButton = ScreenParts::linkButton(QString(), this);
    m_secondaryActionButton->hide();
    layout->addWidget(m_secondaryActionButton, 0, Qt::AlignHCenter);
}

void NoticeScreen::setAction(const QString &title, std::function<void()> action) {
    m_actionButton->setText(title);
    m_actionButton->setAccessibleName(title);
    m_actionButton->setDefault(true);
    m_actionButton->show();
    connect(m_actionButton, &QAbstractButton::clicked, this, std::move(action));
}

void NoticeScreen::setSecondaryAction(const QString &title, std::function<void()> action) {
    m_secondaryActionButton->setText(title);
    m_secondaryActionButton->setAccessibleName(title);
    m_secondaryActionButton->show();
    connect(m_secondaryActionButton, &QAbstractButton::clicked, this, std::move(action));
}

NoticeScreen *makeNoticeScreen(ContainerScreen screen, [[maybe_unused]] AppDelegate *app) {
    NoticeScreen *notice = nullptr;
    switch (screen) {
        case ContainerScreen::privacy: {
            notice = new NoticeScreen(
                localizedString("privacyTitleLabel", "Your privacy is our goal"),
                filled(localizedString(
                    "privacyMessageShort",
                    "%@ VPN may send anonymous usage data to improve the app. No data about "
                    "your browsing ever leaves your device.")));
            // Either choice ends the consent step for good.
            const auto decide = [notice](bool consent) {
                UserDefaults::standard().set(true, QStringLiteral("trackingConsentStepFinished"));
                UserDefaults::standard().synchronize();
                QPointer<MainContainerViewController> container(notice->mainContainer());
                Settings::shared().applyTrackingConsent(consent, [container] {
                    if (container) {
                        container->updateView();
                    }
                });
            };
            notice->setAction(localizedString("PrivacyViewAgreeButton", "Agree & continue"),
                              [decide] { decide(true); });
            notice->setSecondaryAction(
                localizedString("privacyActionButtonLabel", "I want to opt-out"),
                [decide] { decide(false); });
            break;
        }
        case ContainerScreen::upgradeExpired:
        case ContainerScreen::upgradeRequired:
            notice = new NoticeScreen(
                screen == ContainerScreen::upgradeExpired
                    ? localizedString("UpgradeViewControllerSubscriptionExpired",
                                      "Your subscription has expired")
                    : localizedString("UpgradeViewControllerSubscriptionRequired",
                                      "A subscription is required"),
                localizedString("UpgradeViewControllerMessage",
                                "Upgrade your plan in your account to go on using the VPN."));
            break;
        case ContainerScreen::maximumDevices:
            notice = new NoticeScreen(
                localizedString("MaximumDevicesViewControllerTitle", "Device limit reached"),
                localizedString("MaximumDevicesViewControllerMessage",
                                "Sign out on another device to use this one."));
            break;
        default:
            break;
    }
    return notice;
}

// --- LoginViewController -----------------------------------------------------------------------

LoginViewController::LoginViewController(AppDelegate *app, QWidget *parent)
    : QWidget(parent), m_app(app) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->addStretch(2);
    layout->addWidget(ScreenParts::title(
        localizedString("LoginViewControllerLoginToContinue", "Login to continue"), this));
    layout->addSpacing(20);
    m_usernameField = new QLineEdit(this);
    styleField(*m_usernameField,
               localizedString("LoginViewControllerUserNameEmailPlaceholder", "E-mail / Username"));
    layout->addWidget(m_usernameField);
    m_passwordField = new QLineEdit(this);
    m_passwordField->setEchoMode(QLineEdit::Password);
    styleField(*m_passwordField,
               localizedString("LoginViewControllerPasswordPlaceholderLet", "Password"));
    layout->addWidget(m_passwordField);
    layout->addSpacing(8);
    m_errorLabel =
        ScreenParts::statusLabel(localizedString("LoginViewControllerStatus", "Status"), this);
    layout->addWidget(m_errorLabel);
    layout->addStretch(3);
    m_actionButton = ScreenParts::mainButton(
        localizedString("LoginViewControllerActionButtonLogin", "Login"), this);
    m_actionButton->setDefault(true);
    layout->addWidget(m_actionButton);
    connect(m_actionButton, &QAbstractButton::clicked, this, &LoginViewController::loginAction);
    // Enter in a field reaches the container, which presses the default button: no
    // returnPressed connection, or a login would start twice.
    // A failed login, or a sign-out the service forced, replaced the login screen (the busy
    // screen stood in between): this one shows why.
    if (m_app && m_app->pendingLoginErrorMessage()) {
        showError(*m_app->pendingLoginErrorMessage());
        m_app->setPendingLoginErrorMessage(std::nullopt);
    }
}

void LoginViewController::showError(const QString &message) {
    m_errorLabel->setText(message);
    m_errorLabel->setVisible(!message.isEmpty());
}

void LoginViewController::loginAction() {
    login(m_usernameField->text().trimmed(), m_passwordField->text(), false, false);
}

void LoginViewController::login(const QString &username, const QString &password, bool resetDevices,
                                bool qlImport) {
    if (username.isEmpty() || password.isEmpty()) {
        showError(localizedString("LoginViewControllerUsernameOrPasswordEmpty",
                                  "Username and password are required fields."));
        return;
    }
    if (!m_app) {
        return;
    }
    AppDelegate *app = m_app;
    QPointer<MainContainerViewController> container(mainContainer());
    QPointer<LoginViewController> self(this);
    app->setInActivity(true, false);
    app->performLogin(
        username, password, resetDevices, qlImport,
        [app, container, self](std::optional<User> user, std::optional<ApiError> error) {
            if (user && !error) {
                if (container) {
                    container->showViewFor(*user);
                }
                return;
            }
            const bool wrongCredentials = error && error->loginError() == LoginError::loginRequired;
            const QString message =
                wrongCredentials ? localizedString("LoginViewControllerIncorrectLoginData",
                                                   "Incorrect login data. Please check your "
                                                   "username/password.")
                                 : localizedString("LoginViewControllerLoginErrorTryLater",
                                                   "Error during login. Please try again later.");
            if (self) {
                self->showError(message);
            }
            app->setPendingLoginErrorMessage(message);
            app->setInActivity(false, false);
        });
}
