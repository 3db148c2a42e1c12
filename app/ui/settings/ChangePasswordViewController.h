#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/settings/SheetWindowController.h"

class RoundedTextField;

// The sheet that changes the account's password; the current password goes along, and the
// service refuses the change when it does not match.
class ChangePasswordViewController final : public SheetWindowController {
    Q_OBJECT

public:
    explicit ChangePasswordViewController(const ScreenModels &models, QWidget *parent = nullptr);

    void saveAction() override;

    RoundedTextField *currentPasswordTextField = nullptr;
    RoundedTextField *newPasswordTextField = nullptr;
    RoundedTextField *newPasswordRetypeTextField = nullptr;
};
