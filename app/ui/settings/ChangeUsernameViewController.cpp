/*
 * Builds a one-field sheet on the shared sheet base and turns the typed text into a change of user
 * name. The constructor sets the texts of the title and buttons that the base has already made,
 * then adds the field and hands it to layOut. On save, the text either stops at a validation error
 * or goes on to sendChange.
 */
#include "app/ui/settings/ChangeUsernameViewController.h"

#include "app/core/support/LocalizedString.h"
#include "app/ui/controls/RoundedTextField.h"
#include "app/ui/settings/AccountLooks.h"
#include "platform/log/Log.h"

#include <QLabel>
#include <QPushButton>

static const Log changeUsernameViewControllerLog("ChangeUsernameViewController");

ChangeUsernameViewController::ChangeUsernameViewController(const ScreenModels &models,
                                                           QWidget *parent)
    : SheetWindowController(models, parent) {
    setObjectName(QStringLiteral("ChangeUsernameViewController"));
    titleLabel->setText(
        localizedString("ChangeUsernameViewControllerTitleLabel", "Change username"));
    usernameTextField = new RoundedTextField(this);
    usernameTextField->setObjectName(QStringLiteral("usernameTextField"));
    const QString placeholder =
        localizedString("ChangeUsernameViewControllerUserNamePlaceHolder", "New username");
    usernameTextField->setPlaceholderText(placeholder);
    // A placeholder is no lasting label once text is typed, so the same words also name the field
    // for screen readers.
    usernameTextField->setAccessibleName(placeholder);
    usernameTextField->setDefaultBackgroundColor(QColor(0xe6, 0xe6, 0xe6));
    usernameTextField->setFocusBackgroundColor(QColor(0xf7, 0xf7, 0xf7));
    saveButton->setText(localizedString("ChangeUsernameViewControllerSaveButton", "save"));
    cancelButton->setText(localizedString("ChangeUsernameViewControllerCancelButton", "cancel"));
    setWindowTitle(titleLabel->text());
    // Goes last, since the list copies the pointer, which is null until the field is made.
    layOut({usernameTextField});
}

void ChangeUsernameViewController::cancelAction() {
    changeUsernameViewControllerLog.trace();
    SheetWindowController::cancelAction();
}

void ChangeUsernameViewController::saveAction() {
    changeUsernameViewControllerLog.trace();
    const QString username = usernameTextField->text();
    // A value here means the name is refused, and the early return keeps it from being sent.
    if (const auto error = usernameChangeError(username)) {
        showError(*error);
        return;
    }
    changeUsernameViewControllerLog.debug("trying to change the username");
    changeUsernameViewControllerLog.debug(username);
    sendChange(UserField::username, username);
}
