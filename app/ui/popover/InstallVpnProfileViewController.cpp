/*
 * Explains that the VPN profile is needed and asks the tunnel model to install it when the button
 * is pressed. The answer comes back through a callback: a failure is logged and makes the button
 * usable again, a success is passed on as the profileInstalled signal. The screen itself switches
 * to no other screen, it only reports through the shared ScreenEvents object.
 */
#include "app/ui/popover/InstallVpnProfileViewController.h"

#include "app/models/TunnelModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/popover/NoticeTexts.h"
#include "app/ui/popover/ScreenParts.h"
#include "platform/log/Log.h"
#include "vpncore/VpnError.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

static const Log installVpnProfileViewControllerLog("InstallVpnProfileViewController");

InstallVpnProfileViewController::InstallVpnProfileViewController(const ScreenModels &models,
                                                                 QWidget *parent)
    : QWidget(parent), m_models(models) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->addStretch(2);
    m_messageTextView = ScreenParts::message(QString(), this);
    // The message carries a phrase set in bold, which a plain text label would not render.
    m_messageTextView->setTextFormat(Qt::RichText);
    m_messageTextView->setFont(AppFonts::font(12, AppFonts::Weight::regular));
    m_messageTextView->setText(NoticeTexts::withBoldPhrase(
        NoticeTexts::installProfileMessage(), NoticeTexts::installProfileBoldPhrase()));
    layout->addWidget(m_messageTextView);
    layout->addStretch(3);
    const QString title = NoticeTexts::installProfileButton();
    m_installProfileButton = ScreenParts::mainButton(title, this);
    setStyledTitle(*m_installProfileButton, title, Qt::white);
    m_installProfileButton->setButtonColor(QColor(0, 0, 0, 38));
    m_installProfileButton->setDefault(true);
    layout->addWidget(m_installProfileButton);
    connect(m_installProfileButton, &QAbstractButton::clicked, this,
            &InstallVpnProfileViewController::installProfileAction);
}

void InstallVpnProfileViewController::installProfileAction() {
    if (!m_models.tunnel) {
        return;
    }
    // Adding the profile to charon brings up no dialog of the desktop, so the popover is not
    // told to refuse a close: it would refuse the user's next one instead.
    // A second press while the first is under way adds nothing twice.
    m_installProfileButton->setEnabled(false);
    // The callback may run after this screen is gone. A QPointer turns null when its object is
    // destroyed, so the button is touched only while the screen still exists.
    QPointer<InstallVpnProfileViewController> self(this);
    // Fetched now and held apart from the screen, so that a success is still reported when the
    // screen has been destroyed in the meantime.
    QPointer<ScreenEvents> events(screenEvents());
    m_models.tunnel->installProfile([self, events](std::optional<VpnError> error) {
        // An empty optional means success. With an error the signal is not sent, and enabling the
        // button lets the user try again.
        if (error) {
            installVpnProfileViewControllerLog.error("Could not install vpn profile: " +
                                                     error->description());
            if (self) {
                self->m_installProfileButton->setEnabled(true);
            }
            return;
        }
        // The button stays disabled on this path, as only a failure calls for another press.
        if (events) emit events->profileInstalled();
    });
}
