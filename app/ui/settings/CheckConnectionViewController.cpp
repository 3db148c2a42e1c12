/*
 * Runs the connectivity check from the settings window and paints its progress. A run goes from
 * runTest, which waits until the tunnel is down, to startChecker, which turns the fallback mode
 * off, refreshes the checker's addresses and starts it. The checker then reports through
 * onCheckStart, onCheckComplete and onCheckEnd, which reveal the labels of each step and the
 * closing message. The stored fallback setting decides the idle look, so it has to be written
 * before resetView reads it.
 */
#include "app/ui/settings/CheckConnectionViewController.h"

#include "app/ui/settings/SettingsControls.h"

#include "api/client/MarrowvaneApi.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "app/models/SessionModel.h"
#include "app/models/TunnelModel.h"
#include "app/ui/settings/SettingsLooks.h"
#include "app/ui/settings/SettingsTabViewController.h"
#include "platform/log/Log.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

static const Log checkConnectionViewControllerLog("CheckConnectionViewController");

namespace {

// The name goes in after the lookup, so a translation may put %@ wherever its grammar wants it;
// "%@ servers" becomes the app name followed by "servers".
QString withAppName(const char *key, const char *text) {
    return localizedString(key, text).replace(QStringLiteral("%@"), MVConstants::appName());
}

// Reads the setting at each call instead of keeping a copy, so resetView sees a value written just
// before it.
bool fallbackMode() {
    return Settings::shared().useFallbackApi();
}

}  // namespace

CheckConnectionViewController::CheckConnectionViewController(
    const ScreenModels &models, SettingsTabViewController *tabs, QWidget *parent,
    std::unique_ptr<ConnectionChecker> checker)
    : QWidget(parent),
      m_models(models),
      m_tabs(tabs),
      m_checker(checker ? std::move(checker) : std::make_unique<ConnectionChecker>()) {
    checkConnectionViewControllerLog.trace();
    setObjectName(QStringLiteral("connectionTab"));
    // Without a session or its API object the checker keeps the values it was made with;
    // startChecker tries again before each run.
    if (MarrowvaneApi *api = m_models.session ? m_models.session->api() : nullptr) {
        m_checker->api = api;
        m_checker->apiTestDomain = api->apiHost();
        m_checker->fallBackIP = api->fallbackIp();
    }
    // The checker holds a plain pointer back to this tab, which the destructor has to clear.
    m_checker->delegate = this;

    versionTitleLabel =
        settingsLabel(this, "versionTitleLabel",
                      localizedString("CheckConnectionViewControllerVersion", "Version:"));
    versionNumberLabel = settingsLabel(this, "versionNumberLabel", shownVersion());
    appNameDataLabel = settingsLabel(this, "appNameDataLabel", shownAppName());
    resetDescriptionLabel = settingsLabel(
        this, "resetDescriptionLabel",
        localizedString("checker_reset_description",
                        "In order to run the test you have to reset the fallback mode."));
    headerLabel =
        settingsLabel(this, "headerLabel",
                      withAppName("checker_functionality_description",
                                  "The following test will analyze your internet connectivity. "
                                  "It analyzes if your internet connection is working and if "
                                  "the %@ servers are reachable."));
    fallbackButton =
        settingsButton(this, "fallbackButton",
                       localizedString("CheckConnectionViewControllerFallback", "Use fallback"));
    resetButton =
        settingsButton(this, "resetButton",
                       localizedString("CheckConnectionViewControllerReset", "Reset fallback"));
    runTestButton = settingsButton(
        this, "runTestButton", localizedString("CheckConnectionViewControllerRunTest", "Run test"));
    runTestButton->setDefault(true);
    switchToModeLabel =
        settingsLabel(this, "switchToModeLabel",
                      localizedString("CheckConnectionViewControllerSwitchToMode", "Switch to:"));
    reachabilityTitleLabel = settingsLabel(
        this, "reachabilityTitleLabel",
        localizedString("CheckConnectionViewControllerReachability", "Checking reachability..."));
    internetTitleLabel = settingsLabel(this, "internetTitleLabel",
                                       localizedString("CheckConnectionViewControllerInternetTitle",
                                                       "Checking internet connection..."));
    apiTitleLabel = settingsLabel(
        this, "apiTitleLabel",
        withAppName("CheckConnectionViewControllerAPITitle", "Checking connection to %@ API..."));
    dnsTitleLabel =
        settingsLabel(this, "dnsTitleLabel",
                      localizedString("CheckConnectionViewControllerDNSTitle", "Checking DNS..."));
    fallbackTitleLabel = settingsLabel(
        this, "fallbackTitleLabel",
        localizedString("CheckConnectionViewControllerFallBackTitle", "Testing fallback mode..."));
    portTitleLabel = settingsLabel(
        this, "portTitleLabel",
        localizedString("CheckConnectionViewControllerPortTitle", "Testing ports..."));
    reachabilityResultLabel = settingsLabel(this, "reachabilityResultLabel");
    internetResultLabel = settingsLabel(this, "internetResultLabel");
    apiResultLabel = settingsLabel(this, "apiResultLabel");
    dnsResultLabel = settingsLabel(this, "dnsResultLabel");
    fallbackResultLabel = settingsLabel(this, "fallbackResultLabel");
    portResultLabel = settingsLabel(this, "portResultLabel");
    resultLabel = settingsLabel(this, "resultLabel");
    resultLabel->setAccessibleDescription(
        localizedString("CheckConnectionViewControllerResult", "Result"));
    resetButton->setAccessibleDescription(resetDescriptionLabel->text());

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(versionHeader(appNameDataLabel, versionTitleLabel, versionNumberLabel));
    layout->addWidget(headerLabel);
    auto *steps = new QGridLayout();
    int row = 0;
    // Raw values 1 to 6 stand for the six steps, and the optional is dereferenced unchecked, so
    // the bounds must match the enum here and in resetView. Value 1 lands in grid row 0 and value
    // 6 in row 5.
    for (int raw = 1; raw <= 6; ++raw) {
        const ConnectionCheckerStep step = *connectionCheckerStepFromRawValue(raw);
        QLabel *verdict = resultLabelOf(step);
        QFont font = verdict->font();
        font.setBold(true);
        verdict->setFont(font);
        steps->addWidget(titleLabel(step), row, 0);
        steps->addWidget(verdict, row++, 1, Qt::AlignRight);
    }
    // The title column takes the spare width, which keeps the verdicts lined up at the right edge.
    steps->setColumnStretch(0, 1);
    layout->addLayout(steps);
    layout->addWidget(resultLabel);
    layout->addStretch();
    auto *buttons = new QHBoxLayout();
    buttons->addWidget(switchToModeLabel);
    buttons->addWidget(fallbackButton);
    buttons->addWidget(resetButton);
    buttons->addStretch();
    buttons->addWidget(runTestButton);
    layout->addWidget(resetDescriptionLabel);
    layout->addLayout(buttons);

    connect(runTestButton, &QPushButton::clicked, this, &CheckConnectionViewController::runTest);
    connect(fallbackButton, &QPushButton::clicked, this,
            &CheckConnectionViewController::useFallbackAction);
    connect(resetButton, &QPushButton::clicked, this,
            &CheckConnectionViewController::resetFallbackAction);
    // Comes after all labels and buttons exist, because it dereferences them without a check.
    resetView();
}

CheckConnectionViewController::~CheckConnectionViewController() {
    // The checker is destroyed only after this body, with the other members, so the link is cut
    // first and no report can reach a half-destroyed tab.
    m_checker->delegate = nullptr;
}

// Gives null only for a value outside the six steps. The callers use the result unchecked, so a
// new step needs a case both here and in resultLabelOf.
QLabel *CheckConnectionViewController::titleLabel(ConnectionCheckerStep step) const {
    switch (step) {
        case ConnectionCheckerStep::reachability:
            return reachabilityTitleLabel;
        case ConnectionCheckerStep::internet:
            return internetTitleLabel;
        case ConnectionCheckerStep::api:
            return apiTitleLabel;
        case ConnectionCheckerStep::dns:
            return dnsTitleLabel;
        case ConnectionCheckerStep::fallback:
            return fallbackTitleLabel;
        case ConnectionCheckerStep::port:
            return portTitleLabel;
    }
    return nullptr;
}

QLabel *CheckConnectionViewController::resultLabelOf(ConnectionCheckerStep step) const {
    switch (step) {
        case ConnectionCheckerStep::reachability:
            return reachabilityResultLabel;
        case ConnectionCheckerStep::internet:
            return internetResultLabel;
        case ConnectionCheckerStep::api:
            return apiResultLabel;
        case ConnectionCheckerStep::dns:
            return dnsResultLabel;
        case ConnectionCheckerStep::fallback:
            return fallbackResultLabel;
        case ConnectionCheckerStep::port:
            return portResultLabel;
    }
    return nullptr;
}

void CheckConnectionViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Skipping them keeps the verdicts of a run on screen.
    if (event->spontaneous()) return;
    checkConnectionViewControllerLog.trace();
    resetView();
    // Follows resetView, which would otherwise wipe what a requested run has just shown, such as
    // the kill switch message.
    runRequestedCheck();
}

void CheckConnectionViewController::runRequestedCheck() {
    if (!m_tabs || !m_tabs->runConnectionCheckOnShow()) return;
    // The request is cleared before the run, so showing the tab again does not start another one.
    m_tabs->setRunConnectionCheckOnShow(false);
    runTest();
}

// Sets whether the run button is enabled but leaves its visibility alone: runTest hides it and
// onCheckEnd shows it again, so a reset in the middle of a run does not bring it back.
void CheckConnectionViewController::resetView() {
    checkConnectionViewControllerLog.trace();
    for (int raw = 1; raw <= 6; ++raw) {
        const ConnectionCheckerStep step = *connectionCheckerStepFromRawValue(raw);
        titleLabel(step)->hide();
        resultLabelOf(step)->hide();
    }
    resultLabel->hide();
    resultLabel->clear();
    fallbackButton->hide();
    // The look depends on the stored mode alone, and one flag drives the reset button, its
    // description and the "Switch to:" label together.
    const CheckIdleLook look = checkIdleLook(fallbackMode());
    runTestButton->setEnabled(look.runTestEnabled);
    resetButton->setVisible(look.resetControlsShown);
    resetDescriptionLabel->setVisible(look.resetControlsShown);
    switchToModeLabel->setVisible(look.resetControlsShown);
}

void CheckConnectionViewController::runTest() {
    checkConnectionViewControllerLog.trace();
    // Hidden for the whole run, so a second click cannot start an overlapping check. The kill
    // switch branch below has to show it again itself, as no onCheckEnd follows there.
    runTestButton->hide();
    // With no tunnel model there is nothing to disconnect or wait for.
    if (!m_models.tunnel) {
        startChecker();
        return;
    }
    // The check starts with a disconnect, which would take the kill switch out, and only the
    // user does that; behind the block every step would fail and blame the network.
    if (m_models.tunnel->isHeldByKillSwitch()) {
        checkConnectionViewControllerLog.warning(
            "no connection check while the kill switch holds the traffic");
        resultLabel->setText(withAppName(
            "CheckConnectionViewControllerHeldByKillSwitch",
            "The kill switch blocks your internet, so the connection can't be checked. Unblock "
            "the connection in the %@ window first, then run the test again."));
        resultLabel->show();
        runTestButton->show();
        return;
    }
    // Probes must not go through the tunnel: the check waits until it is down, whichever
    // comes first of the disconnect's completion and the tunnel's status saying so. A tunnel
    // that is down already (or whose manager is not ready, which never completes) starts it
    // at once.
    const auto isDown = [](VpnConnectionStatus status) {
        return status == VpnConnectionStatus::disconnected ||
               status == VpnConnectionStatus::invalid;
    };
    if (isDown(m_models.tunnel->vpnStatus())) {
        m_models.tunnel->performDisconnect();
        startChecker();
        return;
    }
    // Shared by both callbacks below and doubles as the "not started yet" flag: it holds a live
    // connection until the first of them starts the checker.
    auto watch = std::make_shared<QMetaObject::Connection>();
    // Suppose the status signal comes first: it finds the watch set, disconnects and empties it,
    // then starts the checker. When the completion follows, it finds the watch empty and returns,
    // so the check starts once. The weak pointer covers a completion that arrives after the tab is
    // gone, since that callback is not tied to the tab's lifetime as the signal connection is.
    auto startOnce = [this, alive = std::weak_ptr<bool>(m_alive), watch] {
        if (!alive.lock() || !*watch) return;
        QObject::disconnect(*watch);
        *watch = {};
        startChecker();
    };
    *watch = connect(m_models.tunnel, &TunnelModel::vpnStatusChanged, this,
                     [startOnce, isDown](VpnConnectionStatus status) {
                         if (isDown(status)) startOnce();
                     });
    // Called only after the watch is connected, so a status change or a completion that arrives
    // during this very call still finds it set.
    m_models.tunnel->performDisconnect([startOnce](auto) { startOnce(); });
}

void CheckConnectionViewController::startChecker() {
    // Clears the last run's steps and message too, through resetView, so the new run starts on an
    // empty list.
    resetFallbackAction();
    // The facade may have come, or its environment changed, since the tab was made.
    if (MarrowvaneApi *api = m_models.session ? m_models.session->api() : nullptr) {
        m_checker->api = api;
        m_checker->apiTestDomain = api->apiHost();
        m_checker->fallBackIP = api->fallbackIp();
    }
    // Only the first step is started from here; this class learns of progress through the delegate
    // calls.
    m_checker->checkReachability();
}

// Stores the mode first, then drops the tunnel's connection issue flag and swaps the buttons.
// Dismissing the alert also closes the settings window.
void CheckConnectionViewController::useFallbackAction() {
    checkConnectionViewControllerLog.trace();
    Settings::shared().setUseFallbackApi(true);
    if (m_models.tunnel) m_models.tunnel->setHasConnectionIssue(false);
    showResetButton();
    showAlert(
        localizedString("checker_alert_title", "Fallback mode is enabled."),
        localizedString("checker_alert_description", "You can disable it with the reset button."));
}

void CheckConnectionViewController::resetFallbackAction() {
    checkConnectionViewControllerLog.trace();
    // Written before resetView, which reads it back; in the other order the tab would show the
    // idle look of the old mode.
    Settings::shared().setUseFallbackApi(false);
    resetView();
}

// Unlike resetView, this leaves the verdicts and the message in place, so the user still sees why
// the fallback was offered. The run button stays disabled until the mode is reset.
void CheckConnectionViewController::showResetButton() {
    checkConnectionViewControllerLog.trace();
    switchToModeLabel->show();
    fallbackButton->hide();
    resetButton->show();
    resetDescriptionLabel->show();
    runTestButton->setEnabled(false);
}

void CheckConnectionViewController::showAlert(const QString &title, const QString &text) {
    checkConnectionViewControllerLog.trace();
    QWidget *shown = window();
    // A tab with no window around it is its own window(), and then there is nothing to attach the
    // sheet to or to close afterwards, so the alert is skipped.
    if (!shown || shown == this || !shown->isVisible()) return;
    auto *alert =
        new QMessageBox(QMessageBox::Information, title, text, QMessageBox::NoButton, shown);
    alert->setObjectName(QStringLiteral("fallbackAlert"));
    alert->setInformativeText(text);
    // Replaces the text given to the constructor: the title becomes the main line and the text
    // moves to the smaller informative part.
    alert->setText(title);
    alert->addButton(localizedString("checker_button_ok", "OK"), QMessageBox::AcceptRole);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // With the window as context the connection ends when the window is destroyed, so the captured
    // pointer is valid whenever this runs.
    connect(alert, &QMessageBox::finished, shown, [shown] { shown->close(); });
    // Returns at once instead of blocking; the box deletes itself on close.
    alert->open();
}

// Shows the title alone, which reads as "in progress" until onCheckComplete adds the verdict
// beside it.
void CheckConnectionViewController::onCheckStart(ConnectionCheckerStep step) {
    titleLabel(step)->show();
}

void CheckConnectionViewController::onCheckComplete(ConnectionCheckerStep step,
                                                    ConnectionCheckerResult result) {
    const CheckStepLook look =
        checkStepLook(step, result, dnsFailureHost(Settings::shared().environment()));
    QLabel *verdict = resultLabelOf(step);
    // Only ever shown here, so a later step cannot take the offer back; resetView and
    // showResetButton hide it.
    if (look.showFallbackButton) fallbackButton->show();
    verdict->setText(look.verdict);
    QPalette palette = verdict->palette();
    palette.setColor(QPalette::WindowText, look.colour);
    verdict->setPalette(palette);
    // Joins title and verdict, because a bare verdict read aloud would not say which step it
    // belongs to.
    verdict->setAccessibleName(titleLabel(step)->text() + ' ' + look.verdict);
    verdict->show();
    // A step without text leaves the message of an earlier step standing.
    if (!look.resultText.isEmpty()) {
        resultLabel->setText(look.resultText);
        resultLabel->show();
    }
}

void CheckConnectionViewController::onCheckEnd(ConnectionCheckerResult result) {
    runTestButton->show();
    // After a failure the message set by onCheckComplete stays as the outcome.
    if (result != ConnectionCheckerResult::success) return;
    resultLabel->setText(
        localizedString("checker_result_internet_ok", "All tests passed. You're ready to go!"));
    resultLabel->show();
    if (!m_models.session || !m_models.tunnel) return;
    // Signs in with the stored credentials only when no user is signed in, so a running session is
    // not disturbed. This and the flag below are skipped together if either model is null.
    if (!m_models.session->currentUser()) m_models.session->loginWithKeychainData();
    m_models.tunnel->setHasConnectionIssue(false);
}
