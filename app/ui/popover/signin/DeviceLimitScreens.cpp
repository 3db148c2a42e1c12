/*
 * Implements two screens that interrupt a login, one for the device limit and one for the import
 * notice. Both keep the user name and password of that login and hand them back through a
 * ScreenEvents signal when the main button is clicked; they don't log in themselves.
 * setCredentials must therefore be called before the click, or the signal carries empty strings.
 * The two share noticeLayout for their title, text and spacing.
 */
#include "app/ui/popover/signin/DeviceLimitScreens.h"

#include "app/core/support/LocalizedString.h"
#include "app/links/DefaultBrowser.h"
#include "app/models/AppActionsModel.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/popover/ScreenParts.h"
#include "platform/log/Log.h"

#include <QLabel>
#include <QVBoxLayout>

static const Log deviceLimitScreensLog("MaximumDevicesViewController");

namespace {

// Title and text above, the buttons at the bottom; the buttons are made first, for Tab.
QVBoxLayout *noticeLayout(QWidget &screen, QLabel *&title, QLabel *&description) {
    // Installs the layout on the screen, so it is meant to run once for each. The labels come back
    // through the references to pointers, which are the screen's own members here.
    auto *layout = new QVBoxLayout(&screen);
    layout->setContentsMargins(28, 16, 28, 16);
    layout->setSpacing(12);
    title = ScreenParts::title(QString(), &screen);
    description = ScreenParts::message(QString(), &screen);
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addWidget(description);
    // The last stretch stands before whatever the caller adds, which pushes the buttons to the
    // bottom. Spare height is shared 1 to 2: of 90 pixels 30 go above the title and 60 below the
    // text.
    layout->addStretch(2);
    return layout;
}

}  // namespace

MaximumDevicesViewController::MaximumDevicesViewController(const ScreenModels &models,
                                                           QWidget *parent)
    : QWidget(parent), m_models(models) {
    setObjectName(QStringLiteral("MaximumDevicesViewController"));
    m_actionButton = ScreenParts::mainButton(QString(), this);
    m_actionButton->setDefault(true);
    m_openAccountButton = ScreenParts::linkButton(QString(), this);
    // Sets the two label members as well, so it must come before setupTexts, which writes to them.
    QVBoxLayout *layout = noticeLayout(*this, m_titleLabel, m_descriptionLabel);
    layout->addWidget(m_actionButton);
    // The alignment keeps the link at its own width; without it the layout would stretch it across
    // the screen like the main button.
    layout->addWidget(m_openAccountButton, 0, Qt::AlignHCenter);
    connect(m_actionButton, &QAbstractButton::clicked, this,
            &MaximumDevicesViewController::resetDevicesAction);
    connect(m_openAccountButton, &QAbstractButton::clicked, this,
            &MaximumDevicesViewController::openAccountAction);
    setupTexts();
}

void MaximumDevicesViewController::setCredentials(const QString &username,
                                                  const QString &password) {
    // Held as members until the next call or the end of the screen, because the click that needs
    // them comes later. Setting them changes nothing visible.
    m_username = username;
    m_password = password;
}

void MaximumDevicesViewController::setupTexts() {
    m_titleLabel->setText(localizedString("MaximumDevicesViewControllerMaxDevicesReached",
                                          "Maximum devices reached"));
    m_descriptionLabel->setText(localizedString(
        "MaximumDevicesViewControllerMaxDeviceDescription",
        "The maximum amount of active devices for this account has already been reached. To "
        "activate a new device you first need to remove another."));
    // The buttons were made with empty titles, which left their accessible names empty too; both
    // are set together from one string so that they can't differ.
    const QString reset =
        localizedString("MaximumDevicesViewControllerResetAllDevices", "Reset all devices");
    setStyledTitle(*m_actionButton, reset, ThemeColor::buttonTitle());
    m_actionButton->setAccessibleName(reset);
    const QString open = localizedString("MaximumDevicesViewControllerOpenAccountManagement",
                                         "Open account management");
    setLinkTitle(*m_openAccountButton, open);
    m_openAccountButton->setAccessibleName(open);
    m_actionButton->setButtonColor(ThemeColor::buttonBackground());
}

void MaximumDevicesViewController::resetDevicesAction() {
    deviceLimitScreensLog.trace();
    // Without a ScreenEvents object the click goes nowhere. Otherwise the receiver gets the same
    // credentials that setCredentials stored and decides on the next login.
    if (screenEvents()) emit screenEvents()->devicesResetChosen(m_username, m_password);
}

void MaximumDevicesViewController::openAccountAction() {
    // Emits no event, so the screen stays and the user can come back from the browser and reset
    // the devices or not. The stored credentials are not passed along.
    if (m_models.actions) m_models.actions->browser().openPageAuthenticated(ApiPage::devices);
}

// Needs no models, since its one action is a signal. Its texts are set once, right here, after
// noticeLayout has made the labels.
UserImportViewController::UserImportViewController(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("UserImportViewController"));
    m_actionButton = ScreenParts::mainButton(QString(), this);
    m_actionButton->setDefault(true);
    QVBoxLayout *layout = noticeLayout(*this, m_titleLabel, m_descriptionLabel);
    layout->addWidget(m_actionButton);
    connect(m_actionButton, &QAbstractButton::clicked, this,
            &UserImportViewController::actionButtonClicked);
    m_titleLabel->setText(
        localizedString("UserImportViewControllerWelcomeToQuorlin", "Welcome to Quorlin 5!"));
    m_descriptionLabel->setText(localizedString(
        "UserImportViewControllerGladToSeeDesc",
        "Glad to see you updated to our latest client!\n\nKeep your digital life fully protected "
        "and switch to Quorlin 5 on all your devices as well.\n\nYour credentials no longer work "
        "with older versions of our product!"));
    const QString gotIt = localizedString("UserImportViewControllerGotIt", "Got it!");
    setStyledTitle(*m_actionButton, gotIt, ThemeColor::buttonTitle());
    m_actionButton->setAccessibleName(gotIt);
}

void UserImportViewController::setCredentials(const QString &username, const QString &password) {
    m_username = username;
    m_password = password;
}

void UserImportViewController::actionButtonClicked() {
    // As on the device-limit screen, the stored credentials travel with the signal, and nothing
    // happens without a ScreenEvents object.
    if (screenEvents()) emit screenEvents()->importAcknowledged(m_username, m_password);
}
