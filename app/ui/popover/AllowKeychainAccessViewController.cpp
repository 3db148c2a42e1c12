#include "app/ui/popover/AllowKeychainAccessViewController.h"

#include "api/client/Keychain.h"
#include "app/core/interfaces/StatusbarControl.h"
#include "app/core/support/MVConstants.h"
#include "app/links/DefaultBrowser.h"
#include "app/models/AppActionsModel.h"
#include "app/models/SessionModel.h"
#include "app/models/TunnelModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/popover/NoticeTexts.h"
#include "app/ui/popover/ScreenParts.h"
#include "platform/secretstore/SecretStore.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

AllowKeychainAccessViewController::AllowKeychainAccessViewController(const ScreenModels &models,
                                                                     QWidget *parent)
    : QWidget(parent), m_models(models) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 20);
    layout->addStretch(2);
    m_messageTextView = ScreenParts::message(QString(), this);
    m_messageTextView->setTextFormat(Qt::RichText);
    m_messageTextView->setFont(AppFonts::font(12, AppFonts::Weight::regular));
    layout->addWidget(m_messageTextView);
    layout->addStretch(3);
    const QString title = NoticeTexts::keychainButton();
    m_allowAccessButton = ScreenParts::mainButton(title, this);
    setStyledTitle(*m_allowAccessButton, title, Qt::white);
    m_allowAccessButton->setButtonColor(QColor(0, 0, 0, 38));
    m_allowAccessButton->setDefault(true);
    layout->addWidget(m_allowAccessButton);
    connect(m_allowAccessButton, &QAbstractButton::clicked, this,
            &AllowKeychainAccessViewController::allowAccessAction);
    layout->addSpacing(8);
    const QString faq = NoticeTexts::keychainFaqLink();
    m_openFaqLabel = ScreenParts::linkButton(QString(), this);
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    setStyledTitle(*m_openFaqLabel, faq, Qt::white, Qt::AlignCenter, underline, 11,
                   AppFonts::Weight::thin);
    m_openFaqLabel->setAccessibleName(QString(faq).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    layout->addWidget(m_openFaqLabel, 0, Qt::AlignHCenter);
    connect(m_openFaqLabel, &QAbstractButton::clicked, this,
            &AllowKeychainAccessViewController::openFaqAction);

    m_keyringWatch = new QTimer(this);
    m_keyringWatch->setInterval(1000);
    connect(m_keyringWatch, &QTimer::timeout, this,
            &AllowKeychainAccessViewController::updateKeyringState);
    m_keyringLocked = Keychain::isKeyringLocked();
    m_messageTextView->setText(
        NoticeTexts::withBoldPhrase(NoticeTexts::keychainMessage(m_keyringLocked),
                                    NoticeTexts::keychainBoldPhrase(m_keyringLocked)));
}

void AllowKeychainAccessViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    updateKeyringState();
    m_keyringWatch->start();
}

void AllowKeychainAccessViewController::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_keyringWatch->stop();
}

void AllowKeychainAccessViewController::updateKeyringState() {
    // The store answers with what it saw last and asks the keyring again in the background,
    // so an unlock in the desktop's prompt shows here a moment later.
    if (m_keyringLocked) {
        SecretStore::shared().keyringStatus();
    }
    const bool locked = Keychain::isKeyringLocked();
    if (locked == m_keyringLocked) {
        return;
    }
    m_keyringLocked = locked;
    m_messageTextView->setText(NoticeTexts::withBoldPhrase(
        NoticeTexts::keychainMessage(locked), NoticeTexts::keychainBoldPhrase(locked)));
}

void AllowKeychainAccessViewController::allowAccessAction() {
    if (!m_models.session || !m_models.tunnel) {
        return;
    }
    updateKeyringState();
    if (m_models.session->isWaitingForKeyring()) {
        // The launch could not read the token: the session takes it up once it can.
        m_models.session->retryKeyring();
        return;
    }
    if (m_keyringLocked) {
        // Nothing can be read or cleared yet: the request waits for the unlock.
        SecretStore::shared().keyringStatus();
        return;
    }
    m_models.tunnel->finishKeychainAccess();
    // The keyring asks nothing here (it is unlocked), so the popover keeps its usual closing.
    Keychain::resetRequiresUserInteraction(MVConstants::keychainTokenService());
    if (screenEvents()) emit screenEvents()->keychainAccessAllowed();
}

void AllowKeychainAccessViewController::openFaqAction() {
    if (!m_models.actions) {
        return;
    }
    // The browser takes the focus: the popover stays for when the user comes back.
    m_models.actions->keepPopoverOpenOnce();
    m_models.actions->browser().openPage(ApiPage::faq);
}
