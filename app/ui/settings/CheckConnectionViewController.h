#pragma once

#include "app/core/connectivity/ConnectionChecker.h"
#include "app/models/ScreenModels.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
class SettingsTabViewController;

// The Connection tab: runs the connectivity check step by step and shows each step's verdict,
// offers the fallback mode when only the fallback address gets through, and switches that
// mode off again. The only delegate of its own checker.
class CheckConnectionViewController final : public QWidget, public ConnectionCheckerDelegate {
    Q_OBJECT

public:
    // A null `checker` makes the program's own.
    CheckConnectionViewController(const ScreenModels &models, SettingsTabViewController *tabs,
                                  QWidget *parent = nullptr,
                                  std::unique_ptr<ConnectionChecker> checker = nullptr);
    ~CheckConnectionViewController() override;

    ConnectionChecker &checker() { return *m_checker; }

    // The idle look: no steps, no message, the run button as the fallback mode allows.
    void resetView();
    // Disconnects the tunnel, then, once it is down, switches the fallback mode off and runs
    // the check.
    void runTest();
    void useFallbackAction();
    void resetFallbackAction();
    void showResetButton();
    // An informational sheet on the settings window that closes the window when dismissed.
    void showAlert(const QString &title, const QString &text);
    // Runs the check once when the tab controller asked for it, and disarms the request.
    void runRequestedCheck();

    // ConnectionCheckerDelegate
    void onCheckStart(ConnectionCheckerStep step) override;
    void onCheckEnd(ConnectionCheckerResult result) override;
    void onCheckComplete(ConnectionCheckerStep step, ConnectionCheckerResult result) override;

    QLabel *versionTitleLabel = nullptr;
    QLabel *versionNumberLabel = nullptr;
    QLabel *appNameDataLabel = nullptr;
    QLabel *switchToModeLabel = nullptr;
    QLabel *headerLabel = nullptr;
    QLabel *resetDescriptionLabel = nullptr;
    QLabel *reachabilityTitleLabel = nullptr;
    QLabel *reachabilityResultLabel = nullptr;
    QLabel *internetTitleLabel = nullptr;
    QLabel *internetResultLabel = nullptr;
    QLabel *apiTitleLabel = nullptr;
    QLabel *apiResultLabel = nullptr;
    QLabel *dnsTitleLabel = nullptr;
    QLabel *dnsResultLabel = nullptr;
    QLabel *fallbackTitleLabel = nullptr;
    QLabel *fallbackResultLabel = nullptr;
    QLabel *portTitleLabel = nullptr;
    QLabel *portResultLabel = nullptr;
    QLabel *resultLabel = nullptr;
    QPushButton *fallbackButton = nullptr;
    QPushButton *resetButton = nullptr;
    QPushButton *runTestButton = nullptr;

    QLabel *titleLabel(ConnectionCheckerStep step) const;
    QLabel *resultLabelOf(ConnectionCheckerStep step) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void startChecker();

    ScreenModels m_models;
    SettingsTabViewController *m_tabs;
    std::unique_ptr<ConnectionChecker> m_checker;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
