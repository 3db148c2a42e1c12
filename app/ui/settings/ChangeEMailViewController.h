#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/settings/SheetWindowController.h"

class QCheckBox;
class RoundedTextField;

// The sheet that changes the account's e-mail address. The address is sent as typed: the
// service judges it. With the box ticked the address becomes the user name too, in a second
// request; the sheet says which part the service refused.
class ChangeEMailViewController final : public SheetWindowController {
    Q_OBJECT

public:
    explicit ChangeEMailViewController(const ScreenModels &models, QWidget *parent = nullptr);

    void cancelAction() override;
    void saveAction() override;

    RoundedTextField *emailTextField = nullptr;
    // Shown for an account whose user name is not its e-mail address; when ticked, the new
    // address becomes the user name as well, after the service took the address.
    QCheckBox *alsoChangeUsernameCheckBoxButton = nullptr;

protected:
    QString refusalMessage(UserField field) const override;

private:
    void changeUsername(const QString &email);

    // The address the service took while the sheet is open: Save does not send it again, so
    // a user name refused after it can be tried alone.
    std::optional<QString> m_acceptedEmail;
};
