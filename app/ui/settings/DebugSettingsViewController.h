#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/settings/SettingsTabChildController.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The Debug tab, for testers: the service environment, beta updates, the in-memory log of
// this run, reset all (sign out, forget the keyring item, the VPN profile and every setting,
// then quit) and a test crash.
class DebugSettingsViewController final : public SettingsTabChildController {
    Q_OBJECT

public:
    DebugSettingsViewController(const ScreenModels &models, SettingsTabViewController *tabs,
                                QWidget *parent = nullptr);

    // Fills the environment pop-up and selects the stored environment.
    void setupApiButton();
    void apiEnvironmentChangedAction();
    void installBetaUpdatesAction();
    void resetAllButtonAction();
    // Ends the process with a fatal error, so that the crash reporter keeps a report.
    [[noreturn]] static void crashAppAction();

    // How long reset all waits before it quits, in milliseconds.
    static constexpr int resetAllQuitDelayMs = 1000;

    QComboBox *apiButton = nullptr;
    QLabel *appNameDataLabel = nullptr;
    QLabel *appVersionDataLabel = nullptr;
    QLabel *appVersionTitleLabel = nullptr;
    QCheckBox *installBetaUpdatesButton = nullptr;
    QPlainTextEdit *debugLogTextView = nullptr;
    QPushButton *resetAllButton = nullptr;
    QPushButton *crashButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};
