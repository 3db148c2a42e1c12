#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/popover/MainContainerChild.h"

#include <QString>
#include <QWidget>

class QLabel;
class RoundedButton;

// Shown when the service refuses a login because the account's device limit is reached: sign
// in again and have the account's other devices reset, or manage the devices in the browser.
// Holds the refused credentials until the next attempt replaces the screen.
class MaximumDevicesViewController : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    explicit MaximumDevicesViewController(const ScreenModels &models, QWidget *parent = nullptr);

    const QString &username() const { return m_username; }
    void setCredentials(const QString &username, const QString &password);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    RoundedButton *actionButton() const { return m_actionButton; }
    RoundedButton *openAccountButton() const { return m_openAccountButton; }

    void setupTexts();
    void resetDevicesAction();
    void openAccountAction();

private:
    ScreenModels m_models;
    QString m_username;
    QString m_password;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    RoundedButton *m_actionButton = nullptr;
    RoundedButton *m_openAccountButton = nullptr;
};

// Shown when the account comes from the previous client generation: once the user confirms,
// the login is repeated with the import flag.
class UserImportViewController : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    explicit UserImportViewController(QWidget *parent = nullptr);

    const QString &username() const { return m_username; }
    void setCredentials(const QString &username, const QString &password);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    RoundedButton *actionButton() const { return m_actionButton; }

    void actionButtonClicked();

private:
    QString m_username;
    QString m_password;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    RoundedButton *m_actionButton = nullptr;
};
