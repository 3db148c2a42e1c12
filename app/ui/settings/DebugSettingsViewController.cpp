/*
 * Shows tester settings and the run's log, and carries out the reset of the whole app. Controls
 * write their value to the stored settings as soon as the user changes them, while showEvent reads
 * the beta choice and the log afresh. The reset closes the window, signs out and removes the token
 * and VPN profile, wipes the settings and quits after a delay. That last step is tied to an object
 * that outlives the tab.
 */
#include "app/ui/settings/DebugSettingsViewController.h"

#include "api/client/Keychain.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "app/models/AppActionsModel.h"
#include "app/models/SessionModel.h"
#include "app/models/TunnelModel.h"
#include "app/ui/settings/SettingsControls.h"
#include "app/ui/settings/SettingsLooks.h"
#include "app/ui/settings/SettingsTabViewController.h"
#include "platform/defaults/UserDefaultKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

static const Log debugSettingsViewControllerLog("DebugSettingsViewController");

DebugSettingsViewController::DebugSettingsViewController(const ScreenModels &models,
                                                         SettingsTabViewController *tabs,
                                                         QWidget *parent)
    : SettingsTabChildController(models, tabs, parent) {
    debugSettingsViewControllerLog.trace();
    setObjectName(QStringLiteral("debugTab"));
    appNameDataLabel = new QLabel(shownAppName(), this);
    appVersionDataLabel = new QLabel(shownVersion(), this);
    appVersionTitleLabel =
        new QLabel(localizedString("DebugSettingsViewControllerAppVersion", "Version:"), this);
    apiButton = new QComboBox(this);
    apiButton->setObjectName(QStringLiteral("apiButton"));
    apiButton->setAccessibleName(
        localizedString("DebugSettingsViewControllerEnvironment", "Environment"));
    installBetaUpdatesButton =
        new QCheckBox(localizedString("GeneralSettingsViewControllerInstallBetaCheckmark",
                                      "Install beta updates"),
                      this);
    installBetaUpdatesButton->setObjectName(QStringLiteral("installBetaUpdatesButton"));
    installBetaUpdatesButton->setAccessibleName(installBetaUpdatesButton->text());
    debugLogTextView = new QPlainTextEdit(this);
    debugLogTextView->setObjectName(QStringLiteral("debugLogTextView"));
    debugLogTextView->setReadOnly(true);
    debugLogTextView->setLineWrapMode(QPlainTextEdit::NoWrap);
    debugLogTextView->setAccessibleName(localizedString("DebugSettingsViewControllerLog", "Log"));
    resetAllButton = new QPushButton(
        localizedString("DebugSettingsViewControllerResetAll", "Reset all and quit"), this);
    resetAllButton->setObjectName(QStringLiteral("resetAllButton"));
    resetAllButton->setAccessibleName(resetAllButton->text());
    crashButton =
        new QPushButton(localizedString("DebugSettingsViewControllerCrash", "Test crash"), this);
    crashButton->setObjectName(QStringLiteral("crashButton"));
    crashButton->setAccessibleName(crashButton->text());

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(versionHeader(appNameDataLabel, appVersionTitleLabel, appVersionDataLabel));
    auto *form = new QFormLayout();
    form->addRow(apiButton->accessibleName() + ':', apiButton);
    layout->addLayout(form);
    layout->addWidget(installBetaUpdatesButton);
    layout->addWidget(debugLogTextView, 1);
    auto *buttons = new QHBoxLayout();
    buttons->addWidget(resetAllButton);
    buttons->addStretch();
    buttons->addWidget(crashButton);
    layout->addLayout(buttons);

    setupApiButton();
    // activated fires only on a choice by the user, so the selection made in setupApiButton does
    // not write the environment back.
    connect(apiButton, &QComboBox::activated, this,
            &DebugSettingsViewController::apiEnvironmentChangedAction);
    // clicked, unlike toggled, stays silent when showEvent calls setChecked, so showing the tab
    // stores nothing.
    connect(installBetaUpdatesButton, &QCheckBox::clicked, this,
            &DebugSettingsViewController::installBetaUpdatesAction);
    connect(resetAllButton, &QPushButton::clicked, this,
            &DebugSettingsViewController::resetAllButtonAction);
    connect(crashButton, &QPushButton::clicked, this, [] { crashAppAction(); });
}

void DebugSettingsViewController::setupApiButton() {
    // Emptied first, so a repeated call does not list the environments twice.
    apiButton->clear();
    apiButton->addItems(environmentMenuTitles());
    apiButton->setCurrentText(environmentTitle(Settings::shared().environment()));
}

void DebugSettingsViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    debugSettingsViewControllerLog.trace();
    installBetaUpdatesButton->setChecked(Settings::shared().getBetaUpdates());
    // A snapshot: lines logged later appear the next time the tab is shown. Without the actions
    // model the view is empty.
    debugLogTextView->setPlainText(m_models.actions ? m_models.actions->logText() : QString());
}

void DebugSettingsViewController::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // The log is not kept while nobody looks at it.
    if (!event->spontaneous()) debugLogTextView->clear();
}

void DebugSettingsViewController::apiEnvironmentChangedAction() {
    // The index is -1 when nothing is selected, and then there is no title to map back to an
    // environment.
    if (apiButton->currentIndex() < 0) return;
    Settings::shared().setEnvironment(environmentForTitle(apiButton->currentText()));
}

void DebugSettingsViewController::installBetaUpdatesAction() {
    UserDefaults::standard().set(installBetaUpdatesButton->isChecked(),
                                 rawValue(UserDefaultKeys::getBetaUpdates));
}

void DebugSettingsViewController::resetAllButtonAction() {
    debugSettingsViewControllerLog.trace();
    // A tab that is its own window is left open.
    if (QWidget *shown = window(); shown && shown != this) shown->close();
    // Sign-out, token and profile are handled only when both models exist; the settings are wiped
    // and the app quits either way.
    if (m_models.session && m_models.tunnel) {
        m_models.session->logout();
        // The sign-out above forgets the token only when the service answers, which may be
        // after the quit: the keyring item goes now.
        Keychain::deleteItem(MVConstants::keychainTokenService());
        m_models.tunnel->removeProfile();
    }
    // Follows the sign-out and the profile removal, so those two calls are made while the settings
    // are still in place.
    Settings::shared().resetAll();
    AppActionsModel *app = m_models.actions;
    // The wait of 1000 ms gives the sign-out and the profile removal a chance to get through,
    // without a promise that they do. The timer hangs on the actions model or the application and
    // captures nothing of this tab, so it still fires if the tab goes away with its window.
    QTimer::singleShot(resetAllQuitDelayMs,
                       app ? static_cast<QObject *>(app) : QCoreApplication::instance(), [app] {
                           if (app) {
                               app->quit();
                           } else {
                               QCoreApplication::quit();
                           }
                       });
}

void DebugSettingsViewController::crashAppAction() {
    // Written to stderr before the abort, as abort ends the process without running destructors or
    // exit handlers.
    std::fputs("Fatal error: This is a test crash\n", stderr);
    std::abort();
}
