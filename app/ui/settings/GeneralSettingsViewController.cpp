#include "app/ui/settings/GeneralSettingsViewController.h"

#include "app/common/DefaultBrowser.h"
#include "app/core/delegate/AppDelegate.h"
#include "app/core/delegate/AppSeams.h"
#include "app/core/settings/LoginItem.h"
#include "app/core/settings/UserDefaultKeys.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "app/ui/settings/SettingsTabViewController.h"
#include "app/ui/statusbar/Statusbar.h"
#include "platform/bundle/Bundle.h"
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

static const Log logger("GeneralSettingsViewController");

namespace {

QPushButton *button(QWidget *parent, const char *name, const QString &title) {
    auto *made = new QPushButton(title, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setAccessibleName(title);
    return made;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &title) {
    auto *made = new QCheckBox(title, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setAccessibleName(title);
    return made;
}

QLabel *label(QWidget *parent, const char *name, const QString &text) {
    auto *made = new QLabel(text, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setWordWrap(true);
    return made;
}

QLabel *heading(QWidget *parent, const char *name, const QString &text) {
    QLabel *made = label(parent, name, text);
    QFont font = made->font();
    font.setBold(true);
    made->setFont(font);
    return made;
}

}  // namespace

GeneralSettingsViewController::GeneralSettingsViewController(AppDelegate *app,
                                                             SettingsTabViewController *tabs,
                                                             QWidget *parent)
    : SettingsTabChildController(app, tabs, parent) {
    logger.trace();
    setObjectName(QStringLiteral("generalTab"));
    setWindowTitle(localizedString("GeneralSettingsViewControllerFirstTitle", "General"));
    const QString name = Bundle::name().isEmpty() ? MVConstants::appName() : Bundle::name();
    const QString version =
        Bundle::version().isEmpty() ? QStringLiteral("unknown") : Bundle::version();

    appNameDataLabel = heading(this, "appNameDataLabel", name);
    appVersionTitleLabel =
        label(this, "appVersionTitleLabel",
              localizedString("GeneralSettingsViewControllerAppVersion", "Version:"));
    appVersionDataLabel = button(this, "appVersionDataLabel", version);
    appVersionDataLabel->setFlat(true);
    appVersionDataLabel->setAccessibleName(appVersionTitleLabel->text() + ' ' + version);
    termsOfServiceButton =
        button(this, "termsOfServiceButton",
               localizedString("GeneralSettingsViewControllerTermsOfService", "Terms of Service"));
    privacyPolicyButton =
        button(this, "privacyPolicyButton",
               localizedString("GeneralSettingsViewControllerPrivacyPolicy", "Privacy Policy"));
    imprintButton = button(this, "imprintButton",
                           localizedString("GeneralSettingsViewControllerImprint", "Imprint"));
    checkForUpdatesButton = button(
        this, "checkForUpdatesButton",
        localizedString("GeneralSettingsViewControllerCheckForUpdates", "Check for updates ..."));
    reportProblemButton =
        button(this, "reportProblemButton",
               localizedString("GeneralSettingsViewControllerReportProblem", "Report a problem"));
    knowledgeBaseButton =
        button(this, "knowledgeBaseButton",
               localizedString("GeneralSettingsViewControllerKnowledgeBase", "Knowledge Base"));
    runAtStartupCheckmark =
        checkBox(this, "runAtStartupCheckmark",
                 localizedString("GeneralSettingsViewControllerRunAtStart", "Run at startup"));
    autoUpdateCheckmark =
        checkBox(this, "autoUpdateCheckmark",
                 localizedString("GeneralSettingsViewControllerAutoUpdateCheckmark",
                                 "Automatically check for updates"));
    installBetaCheckmark =
        checkBox(this, "installBetaCheckmark",
                 localizedString("GeneralSettingsViewControllerInstallBetaCheckmark",
                                 "Install beta updates"));
    betaInfoTextLabel = label(this, "betaInfoTextLabel",
                              localizedString("GeneralSettingsViewControllerBetainfoText",
                                              "Beta versions are released more often. However, "
                                              "new features and improvements are less proven."));
    updateTitleLabel = heading(this, "updateTitleLabel",
                               localizedString("GeneralSettingsViewControllerUpdates", "Updates"));
    supportTitleLabel = heading(this, "supportTitleLabel",
                                localizedString("GeneralSettingsViewControllerSupport", "Support"));
    resetGuiButton = button(this, "resetGuiButton",
                            localizedString("GeneralSettingsViewControllerResetGui", "Reset"));
    resetGuiDescriptionLabel =
        label(this, "resetGuiDescriptionLabel",
              localizedString("GeneralSettingsViewControllerResetDesc",
                              "Reset the window to the default position and size."));
    resetGuiButton->setAccessibleDescription(resetGuiDescriptionLabel->text());
    installBetaCheckmark->setAccessibleDescription(betaInfoTextLabel->text());

    auto *layout = new QVBoxLayout(this);
    auto *identity = new QHBoxLayout();
    identity->addWidget(appNameDataLabel);
    identity->addStretch();
    identity->addWidget(appVersionTitleLabel);
    identity->addWidget(appVersionDataLabel);
    layout->addLayout(identity);
    layout->addWidget(runAtStartupCheckmark);
    layout->addSpacing(8);
    layout->addWidget(updateTitleLabel);
    layout->addWidget(autoUpdateCheckmark);
    layout->addWidget(installBetaCheckmark);
    layout->addWidget(betaInfoTextLabel);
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
    reset->addWidget(resetGuiDescriptionLabel, 1);
    layout->addLayout(reset);
    layout->addStretch();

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
    const std::pair<QPushButton *, ApiPage> pages[] = {
        {knowledgeBaseButton, ApiPage::help},
        {termsOfServiceButton, ApiPage::terms},
        {privacyPolicyButton, ApiPage::privacyPolicy},
        {imprintButton, ApiPage::imprint},
    };
    for (const auto &[pageButton, page] : pages) {
        connect(pageButton, &QPushButton::clicked, this, [this, page = page] {
            logger.trace();
            if (m_app) m_app->seams().browser().openPage(page);
        });
    }
    connect(reportProblemButton, &QPushButton::clicked, this, [this] {
        if (m_app) m_app->showFeedbackDialog();
    });
    updateCheckmarks();
}

void GeneralSettingsViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    logger.trace();
    // Values changed while the tab was hidden (the Debug tab's beta box) show again.
    updateCheckmarks();
}

void GeneralSettingsViewController::updateCheckmarks() {
    UserDefaults &defaults = UserDefaults::standard();
    runAtStartupCheckmark->setChecked(LoginItem::isEnabled());
    autoUpdateCheckmark->setChecked(
        defaults.boolForKey(rawValue(UserDefaultKeys::checkForUpdates)));
    installBetaCheckmark->setChecked(
        defaults.boolForKey(rawValue(UserDefaultKeys::getBetaUpdates)));
}

void GeneralSettingsViewController::runAtStartupButtonAction() {
    logger.trace();
    if (runAtStartupCheckmark->isChecked()) {
        LoginItem::add();
    } else {
        LoginItem::remove();
    }
}

void GeneralSettingsViewController::enableUpdatesButtonAction() {
    logger.trace();
    UserDefaults::standard().set(autoUpdateCheckmark->isChecked(),
                                 rawValue(UserDefaultKeys::checkForUpdates));
}

void GeneralSettingsViewController::installBetaUpdatesButtonAction() {
    UserDefaults::standard().set(installBetaCheckmark->isChecked(),
                                 rawValue(UserDefaultKeys::getBetaUpdates));
}

void GeneralSettingsViewController::checkForUpdatesAction() {
    logger.trace();
    if (m_app && m_app->updater()) m_app->updater()->checkForUpdates();
}

void GeneralSettingsViewController::resetViewAction() {
    UserDefaults &defaults = UserDefaults::standard();
    defaults.removeObject(rawValue(UserDefaultKeys::windowOrigin));
    defaults.removeObject(rawValue(UserDefaultKeys::windowSize));
    auto *statusbar = m_app ? dynamic_cast<Statusbar *>(m_app->appStatusbar()) : nullptr;
    if (statusbar && statusbar->detachedContainer()) {
        Statusbar::expandDetached(*statusbar->detachedContainer());
    }
}

void GeneralSettingsViewController::enableDebugAction() {
    if (!m_tabs) return;
    m_tabs->setIsDebug(true);
    m_tabs->updateTabs();
}
