/*
 * Collects the current password and the new one typed twice, checks them locally and sends a
 * single change request. The retyped text serves only the local comparison and is not sent. An
 * input error is shown in the sheet and stops the save before any request.
 */
#include "app/ui/settings/ChangePasswordViewController.h"

#include "app/core/support/LocalizedString.h"
#include "app/ui/controls/RoundedTextField.h"
#include "app/ui/settings/AccountLooks.h"
#include "platform/log/Log.h"

#include <QLabel>
#include <QPushButton>

static const Log changePasswordViewControllerLog("ChangePasswordViewController");

namespace {

// Builds the three fields alike. The placeholder doubles as the accessible name, because the
// fields have no caption labels and a placeholder disappears once text is typed.
RoundedTextField *passwordField(QWidget *parent, const char *name, const QString &placeholder) {
    auto *field = new RoundedTextField(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setDefaultBackgroundColor(QColor(0xe6, 0xe6, 0xe6));
    field->setFocusBackgroundColor(QColor(0xf7, 0xf7, 0xf7));
    return field;
}

}  // namespace

ChangePasswordViewController::ChangePasswordViewController(const ScreenModels &models,
                                                           QWidget *parent)
    : SheetWindowController(models, parent) {
    setObjectName(QStringLiteral("ChangePasswordViewController"));
    titleLabel->setText(
        localizedString("ChangePasswordViewControllerTitleLabel", "Change password"));
    currentPasswordTextField = passwordField(
        this, "currentPasswordTextField",
        localizedString("ChangePasswordViewControllerCurrentPassword", "Current password"));
    newPasswordTextField =
        passwordField(this, "newPasswordTextField",
                      localizedString("ChangePasswordViewControllerNewPassword", "New password"));
    newPasswordRetypeTextField = passwordField(
        this, "newPasswordRetypeTextField",
        localizedString("ChangePasswordViewControllerNewPasswordRetype", "Retype new password"));
    saveButton->setText(localizedString("ChangePasswordViewControllerSaveButton", "save"));
    cancelButton->setText(localizedString("ChangePasswordViewControllerCancelButton", "cancel"));
    setWindowTitle(titleLabel->text());
    // The fields are passed in the order in which passwordChangeError checks them, so the first
    // message concerns the first faulty field.
    layOut({currentPasswordTextField, newPasswordTextField, newPasswordRetypeTextField});
}

void ChangePasswordViewController::saveAction() {
    const QString current = currentPasswordTextField->text();
    const QString changed = newPasswordTextField->text();
    // A returned message means nothing may be sent. Past this point both passwords are non-blank
    // and the new one matches its repetition.
    if (const auto error =
            passwordChangeError(current, changed, newPasswordRetypeTextField->text())) {
        showError(*error);
        return;
    }
    changePasswordViewControllerLog.debug("trying to change the password");
    // The current password goes along with the new one, whereas the e-mail sheet passes no such
    // value. Both are sent untrimmed, so surrounding spaces count as part of the password.
    sendChange(UserField::password, changed, current);
}
