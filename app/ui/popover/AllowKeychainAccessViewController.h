#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/popover/MainContainerChild.h"

#include <QWidget>

class QLabel;
class QTimer;
class RoundedButton;

// Shown when a connect needs the user's leave for the token item in the keyring. The button
// clears the item's mark and lets the kept connect request go on. While the keyring is locked
// the screen says how to unlock it instead, follows the keyring until it is unlocked, and the
// button only tries again.
class AllowKeychainAccessViewController : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    explicit AllowKeychainAccessViewController(const ScreenModels &models,
                                               QWidget *parent = nullptr);

    QLabel *messageTextView() const { return m_messageTextView; }
    RoundedButton *allowAccessButton() const { return m_allowAccessButton; }
    RoundedButton *openFaqLabel() const { return m_openFaqLabel; }
    bool showsLockedKeyring() const { return m_keyringLocked; }

    void allowAccessAction();
    void openFaqAction();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The text for the keyring's state as last seen; asks the keyring again while locked.
    void updateKeyringState();

    ScreenModels m_models;
    QLabel *m_messageTextView = nullptr;
    RoundedButton *m_allowAccessButton = nullptr;
    RoundedButton *m_openFaqLabel = nullptr;
    QTimer *m_keyringWatch = nullptr;
    bool m_keyringLocked = false;
};
