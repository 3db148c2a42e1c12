#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/popover/MainContainerChild.h"
#include "app/ui/popover/ScreenChoice.h"

#include <QVariantMap>
#include <QWidget>
#include <optional>

class QLabel;
class RoundedButton;

// Something run by a button, kept apart from the screen that offers it.
class ActionCommand {
public:
    virtual ~ActionCommand() = default;
    virtual void run() = 0;
};

// Signs the user out: the service forgets the token, the tunnel goes down, the container
// comes back to the login screen. Without a delegate nothing happens.
class ReturnToLoginCommand final : public ActionCommand {
public:
    explicit ReturnToLoginCommand(const ScreenModels &models) : m_models(models) {}
    void run() override;

private:
    ScreenModels m_models;
};

// Opens the purchase page signed in, with the given query parameters, and has the user
// reloaded when the program becomes active again (after the purchase in the browser).
class UpgradeCommand final : public ActionCommand {
public:
    explicit UpgradeCommand(const ScreenModels &models,
                            std::optional<QVariantMap> parameters = std::nullopt)
        : m_models(models), m_parameters(std::move(parameters)) {}
    void run() override;

private:
    ScreenModels m_models;
    std::optional<QVariantMap> m_parameters;
};

// Tells a user whose plan ended, or whose login was refused for payment, that the account
// needs a subscription: upgrade in the browser, or sign out.
class UpgradeViewController : public QWidget, public MainContainerChild {
    Q_OBJECT

public:
    explicit UpgradeViewController(const ScreenModels &models, QWidget *parent = nullptr);

    UpgradeMode mode() const { return m_mode; }
    // Also updates the texts, so the container may set it before the screen shows.
    void setMode(UpgradeMode mode);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    QLabel *blornyImageView() const { return m_blornyImageView; }
    RoundedButton *actionButton() const { return m_actionButton; }
    RoundedButton *returnToLoginButton() const { return m_returnToLoginButton; }

    void setupButtons();
    void updateTexts();
    // The purchase page opens at once; the conversion goes to the attribution service
    // beside it, so a slow or absent service never holds the page back.
    void upgradeAction();
    void returnToLoginAction();

private:
    ScreenModels m_models;
    UpgradeMode m_mode = UpgradeMode::paymentRequired;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    QLabel *m_blornyImageView = nullptr;
    RoundedButton *m_actionButton = nullptr;
    RoundedButton *m_returnToLoginButton = nullptr;
};
