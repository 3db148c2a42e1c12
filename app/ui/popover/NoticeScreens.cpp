/*
 * Builds the popover's plain notice screens and wires their buttons to the application's
 * connection state. NoticeScreen lays out a title, a message and two buttons that stay hidden
 * until an action is set; makeNoticeScreen chooses the texts and actions for a given container
 * screen. The button handlers change flags on the application or its VPN connection first and then
 * ask the main container to update its view, so the container sees the new state. For the profile
 * and keyring notices, the connect request that was kept is resumed only once neither notice is
 * still due.
 */
#include "app/ui/popover/NoticeScreens.h"

#include "api/client/Keychain.h"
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
#include "vpncore/VpnError.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

static const Log logger("NoticeScreen");

namespace {

// Fills both placeholder forms a text may carry, "%@" and the application-name placeholder. It
// takes the text by value, so the caller's string stays as it was.
QString filled(QString text) {
    return text.replace(QStringLiteral("%@"), MVConstants::appName())
        .replace(MVConstants::appNamePlaceholder(), MVConstants::appName());
}

}  // namespace

// --- NoticeScreen ------------------------------------------------------------------------------

NoticeScreen::NoticeScreen(const QString &title, const QString &message, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    // Spare height is shared 2 to 3 between this stretch and the one below the message: with 100
    // spare pixels, 40 go above the title and 60 between the message and the buttons.
    layout->addStretch(2);
    m_titleLabel = ScreenParts::title(title, this);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(16);
    m_messageLabel = ScreenParts::message(message, this);
    // A hidden widget takes no room in the layout, so an empty message leaves no blank line.
    m_messageLabel->setVisible(!message.isEmpty());
    layout->addWidget(m_messageLabel);
    layout->addStretch(3);
    m_actionButton = ScreenParts::mainButton(QString(), this);
    // Hidden explicitly, so showing the screen doesn't reveal a button without a title or handler;
    // setAction shows it.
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
    // Each call adds another connection and drops none, so set the action once per screen. With
    // the screen as context object, the handler is disconnected when the screen is destroyed.
    connect(m_actionButton, &QAbstractButton::clicked, this, std::move(action));
}

void NoticeScreen::setSecondaryAction(const QString &title, std::function<void()> action) {
    m_secondaryActionButton->setText(title);
    m_secondaryActionButton->setAccessibleName(title);
    m_secondaryActionButton->show();
    connect(m_secondaryActionButton, &QAbstractButton::clicked, this, std::move(action));
}

// Returns a new screen without a parent, which the caller has to take over, or null for a
// container screen that has no notice here. The application may be null: the texts still appear,
// and the handlers skip whatever needs it.
NoticeScreen *makeNoticeScreen(ContainerScreen screen, AppDelegate *app) {
    NoticeScreen *notice = nullptr;
    switch (screen) {
        case ContainerScreen::installVpnProfile:
        case ContainerScreen::allowKeychainAccess: {
            const bool profile = screen == ContainerScreen::installVpnProfile;
            notice = new NoticeScreen(
                profile ? localizedString("InstallVpnProfileTitle", "Allow the VPN configuration")
                        : localizedString("AllowKeychainAccessTitle", "Allow keyring access"),
                filled(profile ? localizedString("InstallVpnProfileMessage",
                                                 "%@ needs a VPN configuration to connect.")
                               : localizedString("AllowKeychainAccessMessage",
                                                 "%@ needs access to its item in your keyring "
                                                 "to connect.")));
            // Until these screens are built in full, Continue does what their buttons do: adds
            // the profile or clears the keyring mark, then resumes the connect request they kept.
            const auto finish = [app, notice] {
                if (!app) return;
                app->vpnConnection().resumeKeptRequest();
                app->setStatusIconState(StatusIconState::normal);
                if (notice && notice->mainContainer()) notice->mainContainer()->updateView();
            };
            notice->setAction(
                localizedString("NoticeContinue", "Continue"), [app, notice, profile, finish] {
                    if (!app) return;
                    auto &manager = app->vpnConnection();
                    if (!profile) {
                        // The flag and the keyring mark are cleared before finish resumes the
                        // request, so the new attempt doesn't start with the old state still set.
                        manager.setShowKeychainAccessView(false);
                        Keychain::resetRequiresUserInteraction(MVConstants::keychainTokenService());
                        finish();
                        return;
                    }
                    manager.vpnConnection().createProfile([app, notice,
                                                           finish](std::optional<VpnError> error) {
                        if (!app) return;
                        // On failure the install flag stays set and the request stays kept, so the
                        // notice remains and Continue can be pressed again.
                        if (error) {
                            logger.error("Could not install vpn profile: " + error->description());
                            return;
                        }
                        app->vpnConnection().setShowVpnProfileInstallView(false);
                        // Keyring access may still be due after the profile is installed. In that
                        // case the view is updated but the request isn't resumed; Continue on the
                        // keyring notice does that through its own finish.
                        if (app->vpnConnection().showKeychainAccessView()) {
                            if (notice && notice->mainContainer()) {
                                notice->mainContainer()->updateView();
                            }
                            return;
                        }
                        finish();
                    });
                });
            break;
        }
        case ContainerScreen::connectionIssue: {
            // The message is read once, when the screen is built, so a later error doesn't change
            // a notice already shown. The general text stands in when no error message is stored.
            notice =
                new NoticeScreen(localizedString("ConnectionIssueTitle", "Connection issue"),
                                 app && app->lastConnectionErrorMessage()
                                     ? *app->lastConnectionErrorMessage()
                                     : localizedString("ConnectionIssueMessage",
                                                       "The service can't be reached right now."));
            notice->setAction(localizedString("ConnectionIssueRetry", "Try again"), [app, notice] {
                if (app) {
                    // Cleared before the view update, so the container no longer finds the issue
                    // set when it updates. Nothing here starts a connection.
                    app->setHasConnectionIssue(false);
                }
                if (notice->mainContainer()) {
                    notice->mainContainer()->updateView();
                }
            });
            break;
        }
        // No action is set, so both buttons stay hidden and the user can only wait or leave the
        // screen by other means.
        case ContainerScreen::killswitch:
            notice = new NoticeScreen(
                localizedString("KillswitchViewControllerTitle", "Connection blocked"),
                filled(localizedString("KillswitchViewControllerMessage",
                                       "%@ is reconnecting. Your traffic stays blocked until "
                                       "the VPN is back.")));
            break;
        default:
            break;
    }
    return notice;
}
