#pragma once

#include "app/ui/settings/SheetWindowController.h"

class QCheckBox;
class RoundedTextField;

// The sheet that changes the account's e-mail address. The address is sent as typed: the
// service judges it.
class ChangeEMailViewController final : public SheetWindowController {
    Q_OBJECT

public:
    explicit ChangeEMailViewController(AppDelegate *app, QWidget *parent = nullptr);

    void cancelAction() override;
    void saveAction() override;

    RoundedTextField *emailTextField = nullptr;
    // Shown for an account whose user name is not its e-mail address; when ticked, the new
    // address becomes the user name as well, after the service took the address.
    QCheckBox *alsoChangeUsernameCheckBoxButton = nullptr;
};
