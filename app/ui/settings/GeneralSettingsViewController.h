#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/settings/SettingsTabChildController.h"

class QCheckBox;
class QLabel;
class QPushButton;

// The General tab: name and version, start at login, the update choices and an update check,
// the service's pages, problem reports, the reset of the detached window, and the hidden
// switch that adds the Debug tab (the version, which is a flat button).
class GeneralSettingsViewController final : public SettingsTabChildController {
    Q_OBJECT

public:
    GeneralSettingsViewController(const ScreenModels &models, SettingsTabViewController *tabs,
                                  QWidget *parent = nullptr);

    // The check boxes read their values again.
    void updateCheckmarks();

    void runAtStartupButtonAction();
    void enableUpdatesButtonAction();
    void installBetaUpdatesButtonAction();
    void checkForUpdatesAction();
    void resetViewAction();
    void enableDebugAction();

    QCheckBox *runAtStartupCheckmark = nullptr;
    QCheckBox *autoUpdateCheckmark = nullptr;
    QCheckBox *installBetaCheckmark = nullptr;
    QPushButton *checkForUpdatesButton = nullptr;
    QPushButton *knowledgeBaseButton = nullptr;
    QPushButton *reportProblemButton = nullptr;
    QPushButton *termsOfServiceButton = nullptr;
    QPushButton *privacyPolicyButton = nullptr;
    QPushButton *imprintButton = nullptr;
    QLabel *betaInfoTextLabel = nullptr;
    QLabel *updateTitleLabel = nullptr;
    QLabel *supportTitleLabel = nullptr;
    QLabel *appNameDataLabel = nullptr;
    // The version, and the hidden debug switch.
    QPushButton *appVersionDataLabel = nullptr;
    QLabel *appVersionTitleLabel = nullptr;
    QPushButton *resetGuiButton = nullptr;
    QLabel *resetGuiDescriptionLabel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
