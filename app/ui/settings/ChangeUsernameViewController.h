/*
 * Declares the one-field sheet for a new user name, which overrides the base's cancel and save
 * steps and inherits the rest.
 */
#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/settings/SheetWindowController.h"

class RoundedTextField;

// The sheet that changes the account's user name.
class ChangeUsernameViewController final : public SheetWindowController {
    Q_OBJECT

public:
    explicit ChangeUsernameViewController(const ScreenModels &models, QWidget *parent = nullptr);

    void cancelAction() override;
    void saveAction() override;

    RoundedTextField *usernameTextField = nullptr;
};
