/*
 * Builds the General tab and connects its controls to the login item, the user defaults and the
 * app's actions. The constructor makes the controls, lays them out, connects them and then fills
 * the check boxes through updateCheckmarks, which runs again when the program shows the tab. The
 * boxes mirror values kept elsewhere: updateCheckmarks reads those values, and the click handlers
 * write a box's new state back. m_models.actions and m_tabs may be null, so each handler that
 * needs one of them tests it at the time of the click.
 */
#include "app/ui/settings/GeneralSettingsViewController.h"

#include "app/ui/settings/SettingsControls.h"

#include "app/core/interfaces/StatusbarControl.h"
#include "app/core/settings/LoginItem.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/links/DefaultBrowser.h"
#include "app/models/AppActionsModel.h"
#include "app/ui/settings/SettingsTabViewController.h"
#include "platform/defaults/UserDefaultKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/updater/Updater.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

static const Log generalSettingsViewControllerLog("GeneralSettingsViewController");

namespace {}  // namespace

// The order of the blocks matters: the control fields start as null, and the layout, the
// connections and updateCheckmarks all use them without a test.
GeneralSettingsViewController::GeneralSettingsViewController(const ScreenModels &models,
                                                             SettingsTabViewController *tabs,
                                                             QWidget *parent)
    : SettingsTabChildController(models, tabs, parent) {
    generalSettingsViewControllerLog.trace();
    setObjectName(QStringLiteral("generalTab"));
    setWindowTitle(localizedString("GeneralSettingsViewControllerFirstTitle", "General"));
    const QString name = shownAppName();
    const QString version = shownVersion();

    appNameDataLabel = settingsHeading(this, "appNameDataLabel", name);
    appVersionTitleLabel =
        settingsLabel(this, "appVersionTitleLabel",
                      localizedString("GeneralSettingsViewControllerAppVersion", "Version:"));
    appVersionDataLabel = settingsButton(this, "appVersionDataLabel", version);
    appVersionDataLabel->setFlat(true);
    // Replaces the accessible name that settingsButton took from the title. With version 1.2 and
    // the English text, a screen reader gets "Version: 1.2" instead of a bare number.
    appVersionDataLabel->setAccessibleName(appVersionTitleLabel->text() + ' ' + version);
    termsOfServiceButton = settingsButton(
        this, "termsOfServiceButton",
        localizedString("GeneralSettingsViewControllerTermsOfService", "Terms of Service"));
    privacyPolicyButton = settingsButton(
        this, "privacyPolicyButton",
        localizedString("GeneralSettingsViewControllerPrivacyPolicy", "Privacy Policy"));
    imprintButton = settingsButton(
        this, "imprintButton", localizedString("GeneralSettingsViewControllerImprint", "Imprint"));
    checkForUpdatesButton = settingsButton(
        this, "checkForUpdatesButton",
        localizedString("GeneralSettingsViewControllerCheckForUpdates", "Check for updates ..."));
    reportProblemButton = settingsButton(
        this, "reportProblemButton",
        localizedString("GeneralSettingsViewControllerReportProblem", "Report a problem"));
    knowledgeBaseButton = settingsButton(
        this, "knowledgeBaseButton",
        localizedString("GeneralSettingsViewControllerKnowledgeBase", "Knowledge Base"));
    runAtStartupCheckmark = settingsCheckBox(
        this, "runAtStartupCheckmark",
        localizedString("GeneralSettingsViewControllerRunAtStart", "Run at startup"));
    autoUpdateCheckmark =
        settingsCheckBox(this, "autoUpdateCheckmark",
                         localizedString("GeneralSettingsViewControllerAutoUpdateCheckmark",
                                         "Automatically check for updates"));
    installBetaCheckmark =
        settingsCheckBox(this, "installBetaCheckmark",
                         localizedString("GeneralSettingsViewControllerInstallBetaCheckmark",
                                         "Install beta updates"));
    betaInfoTextLabel =
        settingsLabel(this, "betaInfoTextLabel",
                      localizedString("GeneralSettingsViewControllerBetainfoText",
                                      "Beta versions are released more often. However, "
                                      "new features and improvements are less proven."));
    updateTitleLabel =
        settingsHeading(this, "updateTitleLabel",
                        localizedString("GeneralSettingsViewControllerUpdates", "Updates"));
    supportTitleLabel =
        settingsHeading(this, "supportTitleLabel",
                        localizedString("GeneralSettingsViewControllerSupport", "Support"));
    resetGuiButton = settingsButton(
        this, "resetGuiButton", localizedString("GeneralSettingsViewControllerResetGui", "Reset"));
    resetGuiDescriptionLabel =
        settingsLabel(this, "resetGuiDescriptionLabel",
                      localizedString("GeneralSettingsViewControllerResetDesc",
                                      "Reset the window to the default position and size."));
    // The explaining labels are separate widgets, so their texts are attached to the controls for
    // users who reach these by keyboard or screen reader. Both labels must exist by now.
    resetGuiButton->setAccessibleDescription(resetGuiDescriptionLabel->text());
    installBetaCheckmark->setAccessibleDescription(betaInfoTextLabel->text());

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(versionHeader(appNameDataLabel, appVersionTitleLabel, appVersionDataLabel));
    layout->addWidget(runAtStartupCheckmark);
    layout->addSpacing(8);
    layout->addWidget(updateTitleLabel);
    layout->addWidget(autoUpdateCheckmark);
    layout->addWidget(installBetaCheckmark);
    layout->addWidget(betaInfoTextLabel);
    // The alignment keeps the button at its own width; without it, the column would stretch the
    // button across the tab.
    layout->addWidget(checkForUpdatesButton, 0, Qt::AlignLeft);
    layout->addSpacing(8);
    layout->addWidget(supportTitleLabel);
    auto *support = new QGridLayout();
    support->addWidget(knowledgeBaseButton, 0, 0);
    support->addWidget(reportProblemButton, 0, 1);
    support->addWidget(termsOfServiceButton, 1, 0);
    support->addWidget(privacyPolicyButton, 1, 1);
    support->addWidget(imprintButton, 2, 0);
    layout->addLayout(support);
    layout->addSpacing(8);
    auto *reset = new QHBoxLayout();
    reset->addWidget(resetGuiButton);
    // The stretch gives the description all the width beside the button, and its text wraps within
    // that.
    reset->addWidget(resetGuiDescriptionLabel, 1);
    layout->addLayout(reset);
    // Takes up spare height at the bottom, so the controls stay together at the top of a tall
    // window.
    layout->addStretch();

    // The boxes are connected by clicked, not toggled, because setChecked doesn't emit clicked.
    // updateCheckmarks can therefore set them without running the handlers, which would write the
    // values just read back to the login item and the defaults.
    connect(runAtStartupCheckmark, &QCheckBox::clicked, this,
            &GeneralSettingsViewController::runAtStartupButtonAction);
    connect(autoUpdateCheckmark, &QCheckBox::clicked, this,
            &GeneralSettingsViewController::enableUpdatesButtonAction);
    connect(installBetaCheckmark, &QCheckBox::clicked, this,
            &GeneralSettingsViewController::installBetaUpdatesButtonAction);
    connect(checkForUpdatesButton, &QPushButton::clicked, this,
            &GeneralSettingsViewController::checkForUpdatesAction);
    connect(resetGuiButton, &QPushButton::clicked, this,
            &GeneralSettingsViewController::resetViewAction);
    connect(appVersionDataLabel, &QPushButton::clicked, this,
            &GeneralSettingsViewController::enableDebugAction);
    // These buttons differ only in the page they open, so one loop connects them. The problem
    // report is connected separately because it calls showFeedback instead of opening a page.
    const std::pair<QPushButton *, ApiPage> pages[] = {
        {knowledgeBaseButton, ApiPage::help},
        {termsOfServiceButton, ApiPage::terms},
        {privacyPolicyButton, ApiPage::privacyPolicy},
        {imprintButton, ApiPage::imprint},
    };
    for (const auto &[pageButton, page] : pages) {
        // The page is copied into the lambda, which runs long after the array and the loop
        // variable are gone.
        connect(pageButton, &QPushButton::clicked, this, [this, page = page] {
            generalSettingsViewControllerLog.trace();
            // Tested on each click, not when connecting, so the button stays connected and simply
            // does nothing while there are no actions.
            if (m_models.actions) m_models.actions->browser().openPage(page);
        });
    }
    connect(reportProblemButton, &QPushButton::clicked, this, [this] {
        if (m_models.actions) m_models.actions->showFeedback();
    });
    updateCheckmarks();
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored. The tab wasn't hidden by the program then, so the boxes are left as they are.
void GeneralSettingsViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    generalSettingsViewControllerLog.trace();
    // Values changed while the tab was hidden (the Debug tab's beta box) show again.
    updateCheckmarks();
}

// Sets the boxes without storing anything. The startup box asks LoginItem itself, so it shows the
// actual registration and not a remembered choice. The other two come through Settings, while
// their handlers write to the user defaults under keys of the same names.
void GeneralSettingsViewController::updateCheckmarks() {
    const Settings &settings = Settings::shared();
    runAtStartupCheckmark->setChecked(LoginItem::isEnabled());
    autoUpdateCheckmark->setChecked(settings.checkForUpdates());
    installBetaCheckmark->setChecked(settings.getBetaUpdates());
}

// By the time clicked arrives, the box already has its new state, so isChecked() is what the user
// has just chosen. The box isn't set again here; the next updateCheckmarks shows what LoginItem
// then reports.
void GeneralSettingsViewController::runAtStartupButtonAction() {
    generalSettingsViewControllerLog.trace();
    if (runAtStartupCheckmark->isChecked()) {
        LoginItem::add();
    } else {
        LoginItem::remove();
    }
}

// Stores the new state as a boolean in both directions, so switching off leaves an explicit false
// and doesn't remove the key.
void GeneralSettingsViewController::enableUpdatesButtonAction() {
    generalSettingsViewControllerLog.trace();
    UserDefaults::standard().set(autoUpdateCheckmark->isChecked(),
                                 rawValue(UserDefaultKeys::checkForUpdates));
}

// Like the handler above, this only stores the choice; it starts no update check.
void GeneralSettingsViewController::installBetaUpdatesButtonAction() {
    UserDefaults::standard().set(installBetaCheckmark->isChecked(),
                                 rawValue(UserDefaultKeys::getBetaUpdates));
}

// Asks for a check at once, whatever the state of the automatic update box.
void GeneralSettingsViewController::checkForUpdatesAction() {
    generalSettingsViewControllerLog.trace();
    if (m_models.actions) m_models.actions->checkForUpdate();
}

// Both stored values are removed before the window is expanded, so expandDetachedWindow doesn't
// run while the old position and size are still in the defaults. Without actions the values are
// removed all the same, but no window is expanded.
void GeneralSettingsViewController::resetViewAction() {
    UserDefaults &defaults = UserDefaults::standard();
    defaults.removeObject(rawValue(UserDefaultKeys::windowOrigin));
    defaults.removeObject(rawValue(UserDefaultKeys::windowSize));
    if (m_models.actions) m_models.actions->expandDetachedWindow();
}

// The flag has to be set before updateTabs, so that it is in place when the tabs are worked out
// anew. This handler never clears it, so further clicks leave debug on.
void GeneralSettingsViewController::enableDebugAction() {
    if (!m_tabs) return;
    m_tabs->setIsDebug(true);
    m_tabs->updateTabs();
}
