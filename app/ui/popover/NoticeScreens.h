#pragma once

#include "app/ui/popover/MainContainerChild.h"
#include "app/ui/popover/ScreenChoice.h"

#include <QString>
#include <QWidget>
#include <functional>

class AppDelegate;
class QLabel;
class QLineEdit;
class RoundedButton;

// A screen of the popover that says one thing and offers at most two actions: the screens
// whose full form comes later (privacy consent, upgrade, device limit).
class NoticeScreen : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    NoticeScreen(const QString &title, const QString &message, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *messageLabel() const { return m_messageLabel; }
    RoundedButton *actionButton() const { return m_actionButton; }
    RoundedButton *secondaryActionButton() const { return m_secondaryActionButton; }

    void setAction(const QString &title, std::function<void()> action);
    void setSecondaryAction(const QString &title, std::function<void()> action);

private:
    QLabel *m_titleLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    RoundedButton *m_actionButton = nullptr;
    RoundedButton *m_secondaryActionButton = nullptr;
};

// The notice screen of a container screen, with its actions wired to the application.
NoticeScreen *makeNoticeScreen(ContainerScreen screen, AppDelegate *app);

// The login screen in its simple form: user name, password, and the login action; failures
// show in its status line. Sign-up and the password reset come later.
class LoginViewController : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    explicit LoginViewController(AppDelegate *app, QWidget *parent = nullptr);

    QLineEdit *usernameField() const { return m_usernameField; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QLabel *errorLabel() const { return m_errorLabel; }
    RoundedButton *actionButton() const { return m_actionButton; }

    // Empty fields are refused with a message; otherwise the application logs in, busy
    // meanwhile, and a failure is shown here.
    void login(const QString &username, const QString &password, bool resetDevices, bool qlImport);
    void showError(const QString &message);

private:
    void loginAction();

    AppDelegate *m_app;
    QLineEdit *m_usernameField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QLabel *m_errorLabel = nullptr;
    RoundedButton *m_actionButton = nullptr;
};
