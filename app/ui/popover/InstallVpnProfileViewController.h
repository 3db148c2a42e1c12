#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/popover/MainContainerChild.h"

#include <QWidget>

class QLabel;
class RoundedButton;

// Shown when a connect needs the client's VPN profile, which is not in the system's VPN
// service yet: the button adds it. Afterwards the keyring screen follows when the token item
// needs the user too; otherwise the kept connect request goes on and the main screen returns.
class InstallVpnProfileViewController : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    explicit InstallVpnProfileViewController(const ScreenModels &models, QWidget *parent = nullptr);

    QLabel *messageTextView() const { return m_messageTextView; }
    RoundedButton *installProfileButton() const { return m_installProfileButton; }

    void installProfileAction();

private:
    ScreenModels m_models;
    QLabel *m_messageTextView = nullptr;
    RoundedButton *m_installProfileButton = nullptr;
};
