#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/settings/SettingsTabChildController.h"

#include <QPointer>
#include <functional>

struct AccountLook;
class QDialog;
class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;

// The Account tab: the signed-in account as the service reports it (user name, e-mail, plan,
// the date the plan ends or renews, the devices against the plan's limit), the sheets that
// change the password and the e-mail address, and the service's account page. It keeps no
// account data: every fill reads the facade's current user, and showing the tab fetches the
// user again.
class AccountSettingsViewController final : public SettingsTabChildController {
    Q_OBJECT

public:
    AccountSettingsViewController(const ScreenModels &models, SettingsTabViewController *tabs,
                                  QWidget *parent = nullptr);

    void updateUserData();
    // Shows the account (or the error view) as the look has it.
    void showLook(const AccountLook &look);
    void changePasswordAction();
    void changeEmailAction();
    // Shows the sheet in a panel on the tab's window; the handler gets the code the sheet ends
    // with, and the tab fetches the user after each change the service takes. Without a window
    // nothing is shown and the handler never runs.
    void showSheet(QWidget *sheet, std::function<void(int response)> onCompletion = {});
    void manageAccountAction();
    void referFriendButtonAction();

    QWidget *userDataView = nullptr;
    QWidget *errorView = nullptr;
    QLabel *errorLabel = nullptr;
    QPushButton *logoutButton = nullptr;
    QPushButton *manageAccountButton = nullptr;
    QPushButton *changePasswordButton = nullptr;
    QPushButton *changeEmailButton = nullptr;
    QPushButton *learnMoreButton = nullptr;
    QTextEdit *referFriendMessageLabel = nullptr;
    QFrame *referFriendBox = nullptr;
    QLabel *appNameDataLabel = nullptr;
    QLabel *appVersionDataLabel = nullptr;
    QLabel *usernameDataLabel = nullptr;
    QLabel *passwordDataLabel = nullptr;
    QLabel *useremailDataLabel = nullptr;
    QLabel *planNameDataLabel = nullptr;
    QLabel *planExpiredDateDataLabel = nullptr;
    QLabel *activeDeviceDataLabel = nullptr;
    QLabel *appVersionTitleLabel = nullptr;
    QLabel *usernameTitleLabel = nullptr;
    QLabel *passwordTitleLabel = nullptr;
    QLabel *useremailTitleLabel = nullptr;
    QLabel *planNameTitleLabel = nullptr;
    QLabel *planExpiredDateTitleLabel = nullptr;
    QLabel *planRebilledDateTitleLabel = nullptr;
    QLabel *activeDeviceTitleLabel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    // A sheet goes with the window: after a logout it has no account left to change.
    void hideEvent(QHideEvent *event) override;

private:
    // Fetches the user and fills the tab again when the service brings one.
    void fetchUser();

    QPointer<QDialog> m_sheetPanel;
};
