/*
 * Runs the e-mail change as one or two requests, the address first and the user name only after
 * the address was accepted. The accepted address is remembered in the sheet, and both the next
 * Save and the choice of refusal message depend on it. Blank input stops before any request, and
 * the sheet ends with changedCode once nothing is left to do.
 */
#include "app/ui/settings/ChangeEMailViewController.h"

#include "api/client/MarrowvaneApi.h"
#include "app/core/support/LocalizedString.h"
#include "app/models/SessionModel.h"
#include "app/ui/controls/RoundedTextField.h"
#include "app/ui/settings/AccountLooks.h"
#include "platform/log/Log.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

static const Log changeEMailViewControllerLog("ChangeEMailViewController");

ChangeEMailViewController::ChangeEMailViewController(const ScreenModels &models, QWidget *parent)
    : SheetWindowController(models, parent) {
    setObjectName(QStringLiteral("ChangeEMailViewController"));
    titleLabel->setText(localizedString("ChangeEmailViewControllerTitleLabel", "Change e-mail"));
    emailTextField = new RoundedTextField(this);
    emailTextField->setObjectName(QStringLiteral("emailTextField"));
    const QString placeholder =
        localizedString("ChangeEmailViewControllerEmailTextPlaceholder", "New e-mail");
    emailTextField->setPlaceholderText(placeholder);
    emailTextField->setAccessibleName(placeholder);
    emailTextField->setDefaultBackgroundColor(QColor(0xe6, 0xe6, 0xe6));
    emailTextField->setFocusBackgroundColor(QColor(0xf7, 0xf7, 0xf7));
    const QString alsoChange = localizedString("ChangeEmailViewControllerAlsoChangeUsername",
                                               "Also use it as my username");
    alsoChangeUsernameCheckBoxButton = new QCheckBox(alsoChange, this);
    alsoChangeUsernameCheckBoxButton->setObjectName(
        QStringLiteral("alsoChangeUsernameCheckBoxButton"));
    alsoChangeUsernameCheckBoxButton->setAccessibleName(alsoChange);
    // Hidden is the starting state; the box appears only if the check at the end of the
    // constructor finds a reason for it.
    alsoChangeUsernameCheckBoxButton->setVisible(false);
    saveButton->setText(localizedString("ChangeEmailViewControllerSaveButton", "save"));
    cancelButton->setText(localizedString("ChangeEmailViewControllerCanvelbutton", "cancel"));
    setWindowTitle(titleLabel->text());
    layOut({emailTextField, alsoChangeUsernameCheckBoxButton});
    const std::optional<User> user = m_models.session && m_models.session->currentUser()
                                         ? std::optional<User>(*m_models.session->currentUser())
                                         : std::nullopt;
    // An account without an e-mail address also counts as different, because an empty optional
    // never equals a user name.
    if (user && user->email != user->username) alsoChangeUsernameCheckBoxButton->setVisible(true);
}

void ChangeEMailViewController::cancelAction() {
    changeEMailViewControllerLog.trace();
    SheetWindowController::cancelAction();
}

void ChangeEMailViewController::saveAction() {
    changeEMailViewControllerLog.trace();
    const QString email = emailTextField->text();
    if (const auto error = emailChangeError(email)) {
        showError(*error);
        return;
    }
    // isVisibleTo asks whether the box is shown within the sheet, regardless of whether the sheet
    // itself is on screen. A box that was never offered thus cannot start a second request.
    const bool alsoUsername = alsoChangeUsernameCheckBoxButton->isVisibleTo(this) &&
                              alsoChangeUsernameCheckBoxButton->isChecked();
    // If an address was accepted but the user name refused, saving the same text again sends just
    // the user name, or ends the sheet once the box is unticked. An edited address no longer
    // matches and is sent as a new change.
    if (m_acceptedEmail == email) {
        // The service has the address already: only the user name can be left to do.
        if (alsoUsername) {
            changeUsername(email);
        } else {
            endSheet(changedCode);
        }
        return;
    }
    changeEMailViewControllerLog.debug("trying to change the email");
    changeEMailViewControllerLog.debug(email);
    // The handler captures copies, since the locals are gone when the answer comes. It therefore
    // acts on the address and the tick as they were at Save, even if the fields changed meanwhile.
    sendChange(UserField::email, email, std::nullopt, [this, email, alsoUsername] {
        m_acceptedEmail = email;
        if (alsoUsername) {
            changeUsername(email);
        } else {
            endSheet(changedCode);
        }
    });
}

void ChangeEMailViewController::changeUsername(const QString &email) {
    changeEMailViewControllerLog.debug("trying to change the username");
    sendChange(UserField::username, email);
}

QString ChangeEMailViewController::refusalMessage(UserField field) const {
    // Both conditions matter: a refused address, even after an earlier one was accepted, still
    // gets the ordinary message.
    if (field == UserField::username && m_acceptedEmail) return emailChangedUsernameNotMessage();
    return SheetWindowController::refusalMessage(field);
}
