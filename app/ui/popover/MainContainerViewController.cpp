/*
 * Fills a fixed-size popover with a gear bar and, below it, one screen at a time. updateView takes
 * a snapshot of the models, lets containerScreen turn it into a screen kind, and hands that to
 * showScreen, which refreshes the shown widget or has makeScreen build a new one for
 * showViewController to swap in. Screens report back through the shared ScreenEvents object, and
 * those signals lead to the next screen without the old screen knowing its successor. The
 * session's screenChoiceChanged and the ScreenEvents signals are followed for the container's
 * whole life; the other observers live only between viewDidAppear and viewDidDisappear.
 */
#include "app/ui/popover/MainContainerViewController.h"

#include "api/client/MarrowvaneApi.h"
#include "api/model/ClientVersion.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "app/models/AppActionsModel.h"
#include "app/models/SessionModel.h"
#include "app/models/TunnelModel.h"
#include "app/ui/controls/Backgrounds.h"
#include "app/ui/controls/Images.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/popover/ActivityScreenViewController.h"
#include "app/ui/popover/AllowKeychainAccessViewController.h"
#include "app/ui/popover/ConnectionIssueViewController.h"
#include "app/ui/popover/InstallVpnProfileViewController.h"
#include "app/ui/popover/KillswitchViewController.h"
#include "app/ui/popover/MainMenu.h"
#include "app/ui/popover/MainViewController.h"
#include "app/ui/popover/ScreenEvents.h"
#include "app/ui/popover/ScreenParts.h"
#include "app/ui/popover/UpdateViewController.h"
#include "app/ui/popover/signin/DeviceLimitScreens.h"
#include "app/ui/popover/signin/LoginViewController.h"
#include "app/ui/popover/signin/PrivacyViewController.h"
#include "app/ui/popover/signin/UpgradeViewController.h"
#include "platform/defaults/UserDefaultKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/runtime/NotificationCenter.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const Log mainContainerViewControllerLog("MainContainerViewController");

// An unknown bundle version, a null api or a status not yet received all give false, so missing
// data doesn't lead to the update screen. The comparison is strict: a client exactly at the
// minimum version is not outdated.
bool clientOutdated(const MarrowvaneApi *api) {
    const std::optional<ClientVersion> bundle = ClientVersion::bundleVersion();
    return bundle && api && api->currentStatus() && *bundle < api->currentStatus()->minVersion.mac;
}

}  // namespace

// Builds the frame only. No screen exists until the first updateView or show call, so
// shownScreen() is null right after construction.
MainContainerViewController::MainContainerViewController(const ScreenModels &models,
                                                         QWidget *parent)
    : QWidget(parent), m_models(models) {
    setObjectName(QStringLiteral("MainContainerViewController"));
    setAccessibleName(MVConstants::appName());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *backdrop = new MainContainerView(this);
    outer->addWidget(backdrop);
    auto *layout = new QVBoxLayout(backdrop);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The gear stands in one column with the main screen's detached-window button below it:
    // the same size, the same distance from the right edge as that button keeps in its corner.
    constexpr int cornerMargin = 4;
    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(10, cornerMargin, cornerMargin, 0);
    auto *feedback = ScreenParts::linkButton(QString(), backdrop);
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    const QString feedbackTitle =
        localizedString("MainContainerViewControllerSendBetaFeedback", "Send BETA feedback");
    setStyledTitle(*feedback, feedbackTitle, Qt::white, Qt::AlignRight, underline, 11,
                   AppFonts::Weight::thin);
    // The link was created with an empty text, so the accessible name is given separately from the
    // styled title.
    feedback->setAccessibleName(feedbackTitle);
    feedback->hide();
    connect(feedback, &QAbstractButton::clicked, this,
            &MainContainerViewController::sendBetaFeedbackAction);
    m_sendBetaFeddbackButton = feedback;
    bar->addWidget(feedback);
    // The stretch keeps the gear at the right edge whether the feedback link is visible or hidden.
    bar->addStretch(1);
    auto *settings = new QToolButton(backdrop);
    settings->setIcon(Images::icon(QStringLiteral("ic_settings")));
    settings->setIconSize(QSize(20, 20));
    settings->setFixedSize(28, 28);
    settings->setAutoRaise(true);
    settings->setCursor(Qt::PointingHandCursor);
    // The gear has an icon and no text, so this name is what a screen reader can announce.
    settings->setAccessibleName(localizedString("MainContainerViewControllerSettings", "Settings"));
    connect(settings, &QAbstractButton::clicked, this,
            &MainContainerViewController::toggleSettings);
    m_settingsButton = settings;
    bar->addWidget(settings);
    layout->addLayout(bar);

    m_containerView = new QWidget(backdrop);
    // showViewController adds and removes screens through this layout, so the container widget
    // must have one before the first screen is shown.
    auto *content = new QVBoxLayout(m_containerView);
    content->setContentsMargins(0, 0, 0, 0);
    // Stretch factor 1 gives the screen area all the height the bar leaves.
    layout->addWidget(m_containerView, 1);

    m_settingsMenu = new MainMenu(m_models, MainMenuPlace::gear, this);

    setFixedSize(ScreenParts::screenWidth, ScreenParts::screenHeight);
    // Must exist before followScreenEvents connects to it and before any screen is shown, because
    // showViewController hands this pointer to each screen that is a MainContainerChild.
    m_screenEvents = new ScreenEvents(this);
    followScreenEvents();
    // Shown or not: a choice made while hidden is the one the popover opens on.
    if (m_models.session) {
        // This connection is deliberately kept out of m_observers, so viewDidDisappear does not
        // drop it.
        connect(m_models.session, &SessionModel::screenChoiceChanged, this,
                &MainContainerViewController::updateView);
    }
}

// Called once, from the constructor; a second call would double the connections and show each next
// screen twice. Nothing here depends on visibility, so a login that finishes while the popover is
// hidden still moves on to its next screen. The handlers run inside the reporting screen's own
// signal, which is why a replaced screen must not be deleted at once.
void MainContainerViewController::followScreenEvents() {
    ScreenEvents *events = m_screenEvents;
    // The signal brings the user along, so the screen is chosen from that user and not from a new
    // containerState snapshot.
    connect(events, &ScreenEvents::loggedIn, this, &MainContainerViewController::showViewFor);
    connect(events, &ScreenEvents::paymentRequired, this,
            [this] { showUpgradeView(UpgradeMode::paymentRequired); });
    connect(events, &ScreenEvents::deviceLimitReached, this,
            &MainContainerViewController::showMaximumDevicesView);
    connect(events, &ScreenEvents::importNeeded, this,
            &MainContainerViewController::showCustomUserImportWarningView);
    // The two repeated logins differ only in their flags: here resetDevices is true and qlImport
    // false, while importAcknowledged below passes them the other way round.
    connect(events, &ScreenEvents::devicesResetChosen, this,
            [this](const QString &username, const QString &password) {
                showLoginView(username, password, true, false);
            });
    connect(events, &ScreenEvents::importAcknowledged, this,
            [this](const QString &username, const QString &password) {
                showLoginView(username, password, false, true);
            });
    // containerState reads the stored consent flag anew on each call, so a plain updateView is
    // enough to move past the consent step once the flag is stored.
    connect(events, &ScreenEvents::consentGiven, this, &MainContainerViewController::updateView);
    connect(events, &ScreenEvents::disconnectedForKillswitch, this,
            &MainContainerViewController::updateView);
    connect(events, &ScreenEvents::profileInstalled, this,
            &MainContainerViewController::showScreenAfterProfile);
    connect(events, &ScreenEvents::keychainAccessAllowed, this,
            &MainContainerViewController::finishUserStep);
}

// Installing the profile may leave one more step: if the tunnel model still asks for keychain
// access, that screen comes first and its keychainAccessAllowed signal leads to finishUserStep
// instead.
void MainContainerViewController::showScreenAfterProfile() {
    if (m_models.tunnel && m_models.tunnel->showKeychainAccessView()) {
        showAllowKeychainAccessView();
        return;
    }
    finishUserStep();
}

// Shows the main screen directly rather than through updateView. The kept request is resumed
// first, so the main screen is built or refreshed after the tunnel model has taken it up again.
// Without a tunnel model the current screen stays.
void MainContainerViewController::finishUserStep() {
    if (!m_models.tunnel) {
        return;
    }
    m_models.tunnel->resumeKeptRequest();
    showMainView();
}

// Qt drops signal connections with the object by itself, but the NotificationCenter observer is
// not a Qt connection and has to be removed by its id.
MainContainerViewController::~MainContainerViewController() {
    viewDidDisappear();
}

// Copies what the screen choice needs into a plain value, so containerScreen can decide without
// touching the models. Both the session and the tunnel model must be set, since they are
// dereferenced unchecked; updateView tests them before calling.
ContainerState MainContainerViewController::containerState() const {
    ContainerState state;
    state.consentStepFinished =
        UserDefaults::standard().boolForKey(rawValue(UserDefaultKeys::trackingConsentStepFinished));
    const TunnelModel &tunnel = *m_models.tunnel;
    state.showVpnProfileInstallView = tunnel.showVpnProfileInstallView();
    state.showKeychainAccessView = tunnel.showKeychainAccessView();
    state.inActivity = m_models.session->inActivity();
    state.hasConnectionIssue = tunnel.hasConnectionIssue();
    state.isAutoReconnecting = tunnel.isAutoReconnecting();
    state.isBlockingTraffic = tunnel.blockMayHold();
    state.isUnblocking = tunnel.isUnblocking();
    state.userIsConnecting = tunnel.isConnectRequestRunning();
    state.vpnStatus = tunnel.vpnStatus();
    const MarrowvaneApi *api = m_models.session->api();
    const User *user = m_models.session->currentUser();
    state.hasUser = user != nullptr;
    // Without a user there is no subscription to read, and the three fields below keep the
    // defaults of ContainerState.
    if (state.hasUser) {
        const Subscription &subscription = user->subscription;
        state.clientOutdated = clientOutdated(api);
        state.lockClient = subscription.hasFeature(FeatureId::lockClient);
        state.hasLastBillingId = subscription.lastBillingId.has_value();
    }
    return state;
}

// Safe to call repeatedly for the same state: a main or blocked-connection screen already on show
// is refreshed in place, while other kinds are built again. Does nothing unless both models are
// set.
void MainContainerViewController::updateView() {
    mainContainerViewControllerLog.trace();
    if (!m_models.session || !m_models.tunnel) {
        return;
    }
    const ContainerState state = containerState();
    const ContainerScreen screen = containerScreen(state);
    switch (screen) {
        case ContainerScreen::activity:
            updateStatusbarIcon();
            showActivityView();
            return;
        case ContainerScreen::login:
            updateStatusbarIcon();
            showLoginView(std::nullopt, std::nullopt, false, false);
            return;
        case ContainerScreen::main:
        case ContainerScreen::update:
        case ContainerScreen::upgradeExpired:
        case ContainerScreen::upgradeRequired:
            // While the system reconnects on its own with nothing blocked (charon refused the
            // block, say), the icon keeps the warning the reconnect gave it.
            if (!state.isAutoReconnecting || state.userIsConnecting ||
                state.vpnStatus == VpnConnectionStatus::connected) {
                // For example, during an automatic reconnect with userIsConnecting false the icon
                // is left alone until vpnStatus becomes connected; a connect request by the user
                // updates it straight away.
                updateStatusbarIcon();
            }
            // The user is dereferenced unchecked, so containerScreen may return these four kinds
            // only when state.hasUser is true. showViewFor then decides among them again from the
            // user's subscription.
            showViewFor(*m_models.session->currentUser());
            return;
        // The remaining kinds leave the status icon as it is. isRecordedAsCurrent decides whether
        // the screen also becomes currentViewController.
        default:
            showScreen(screen, isRecordedAsCurrent(screen));
            return;
    }
}

// Shared by updateView and the loggedIn signal. It weighs only the client version and the
// subscription, not the consent, profile or tunnel state that containerState gathers.
void MainContainerViewController::showViewFor(const User &user) {
    mainContainerViewControllerLog.trace();
    if (m_models.session) {
        // Ends the activity state before the screen is chosen, because containerState reads it and
        // a later updateView would otherwise still see activity.
        m_models.session->setInActivity(false, true);
    }
    const MarrowvaneApi *api = m_models.session ? m_models.session->api() : nullptr;
    const Subscription &subscription = user.subscription;
    const ContainerScreen screen =
        userScreen(clientOutdated(api), subscription.hasFeature(FeatureId::lockClient),
                   subscription.lastBillingId.has_value());
    showScreen(screen, true);
}

void MainContainerViewController::showLoginView(const std::optional<QString> &username,
                                                const std::optional<QString> &password,
                                                bool resetDevices, bool qlImport) {
    mainContainerViewControllerLog.trace();
    // A callback is passed on each call, so showScreen builds a new login screen even when one is
    // already shown.
    showScreen(ContainerScreen::login, true,
               [username, password, resetDevices, qlImport](QWidget *child) {
                   auto *login = qobject_cast<LoginViewController *>(child);
                   if (!login) {
                       return;
                   }
                   mainContainerViewControllerLog.verbose(QStringLiteral("showLoginView callback"));
                   if (username && password) {
                       // Once the screen is in place: the busy screen the login brings must
                       // replace it, not be replaced by it.
                       QMetaObject::invokeMethod(
                           login,
                           [login, username, password, resetDevices, qlImport] {
                               // The login screen is the context object of this queued call, so if
                               // it is destroyed before the call is delivered, the call is dropped
                               // and the pointer is not used.
                               login->login(*username, *password, resetDevices, qlImport);
                           },
                           Qt::QueuedConnection);
                   }
               });
}

void MainContainerViewController::showMainView() {
    showScreen(ContainerScreen::main, true);
}
void MainContainerViewController::showActivityView() {
    // Not saved as current: the activity screen is a passing state, and currentViewController
    // should not point to it.
    showScreen(ContainerScreen::activity, false);
}
void MainContainerViewController::showUpgradeView(UpgradeMode mode) {
    // Only two kinds exist for the upgrade modes. For paymentRequired the kind is upgradeRequired,
    // makeScreen first sets subscriptionRequired, and the callback then replaces that with
    // paymentRequired before the screen is shown.
    showScreen(mode == UpgradeMode::subscriptionExpired ? ContainerScreen::upgradeExpired
                                                        : ContainerScreen::upgradeRequired,
               true, [mode](QWidget *child) {
                   if (auto *upgrade = qobject_cast<UpgradeViewController *>(child)) {
                       upgrade->setMode(mode);
                   }
               });
}
void MainContainerViewController::showUpdateView() {
    showScreen(ContainerScreen::update, true);
}
void MainContainerViewController::showMaximumDevicesView(const QString &username,
                                                         const QString &password) {
    // The credentials go into the screen before it appears; devicesResetChosen later carries a
    // user name and password from which the login is repeated.
    showScreen(ContainerScreen::maximumDevices, true, [username, password](QWidget *child) {
        if (auto *screen = qobject_cast<MaximumDevicesViewController *>(child)) {
            screen->setCredentials(username, password);
        }
    });
}
void MainContainerViewController::showCustomUserImportWarningView(const QString &username,
                                                                  const QString &password) {
    mainContainerViewControllerLog.trace();
    // This screen has no ContainerScreen kind, so it bypasses makeScreen. m_shownKind becomes
    // empty and matches no kind, and the next showScreen builds its screen anew.
    showViewController(new UserImportViewController(), true, [username, password](QWidget *child) {
        if (auto *screen = qobject_cast<UserImportViewController *>(child)) {
            screen->setCredentials(username, password);
        }
    });
}
void MainContainerViewController::showPrivacyView() {
    showScreen(ContainerScreen::privacy, true);
}
void MainContainerViewController::showConnectionIssueView() {
    showScreen(ContainerScreen::connectionIssue, true);
}
void MainContainerViewController::showKillswitchView() {
    showScreen(ContainerScreen::killswitch, true);
}
void MainContainerViewController::showInstallVpnProfileView() {
    showScreen(ContainerScreen::installVpnProfile, true);
}
void MainContainerViewController::showAllowKeychainAccessView() {
    showScreen(ContainerScreen::allowKeychainAccess, true);
}

// Returns a new widget without a parent on each call; the caller owns it until showViewController
// takes it over.
QWidget *MainContainerViewController::makeScreen(ContainerScreen screen) {
    switch (screen) {
        case ContainerScreen::main:
            return new MainViewController(m_models);
        case ContainerScreen::activity:
            return new ActivityScreenViewController();
        case ContainerScreen::update:
            return new UpdateViewController(m_models);
        case ContainerScreen::login:
            return new LoginViewController(m_models);
        case ContainerScreen::installVpnProfile:
            return new InstallVpnProfileViewController(m_models);
        case ContainerScreen::allowKeychainAccess:
            return new AllowKeychainAccessViewController(m_models);
        case ContainerScreen::killswitch:
            return new KillswitchViewController(m_models);
        case ContainerScreen::connectionIssue:
            return new ConnectionIssueViewController(m_models);
        case ContainerScreen::privacy:
            return new PrivacyViewController(m_models);
        case ContainerScreen::upgradeExpired:
        case ContainerScreen::upgradeRequired: {
            // The plan's own screen; a refused login sets its mode before the screen shows.
            auto *upgrade = new UpgradeViewController(m_models);
            upgrade->setMode(screen == ContainerScreen::upgradeExpired
                                 ? UpgradeMode::subscriptionExpired
                                 : UpgradeMode::subscriptionRequired);
            return upgrade;
        }
        case ContainerScreen::maximumDevices:
            return new MaximumDevicesViewController(m_models);
    }
    // Reached only for a value outside the cases above; showScreen then keeps the screen already
    // on show.
    return nullptr;
}

// A callback forces a new screen, since it is meant to prepare one before it shows. The refresh
// test stands last in the condition because refreshShownScreen acts as well as answers: it must
// not run when the kinds differ.
void MainContainerViewController::showScreen(ContainerScreen screen, bool saveCurrent,
                                             const std::function<void(QWidget *)> &callback) {
    // The main screen follows the tunnel, the locations and the error by itself, and the
    // blocked-connection screen the unblock and charon: building either again for a new status
    // would only replace it under the user, taking their focus and a screen reader's place,
    // twice for every switch-off.
    if (!callback && m_shownKind == screen && refreshShownScreen()) {
        // The refreshed widget may have been shown earlier without being recorded, so it is
        // recorded here just as a new one would be.
        if (saveCurrent) {
            m_currentViewController = m_shownScreen;
        }
        return;
    }
    QWidget *child = makeScreen(screen);
    if (!child) {
        return;
    }
    showViewController(child, saveCurrent, callback, screen);
}

// The answer tells showScreen whether it can stop. With no shown screen the casts give null and
// the result is false, so a new screen is built.
bool MainContainerViewController::refreshShownScreen() {
    if (auto *main = qobject_cast<MainViewController *>(m_shownScreen.data())) {
        main->refresh();
        return true;
    }
    if (auto *blocked = qobject_cast<KillswitchViewController *>(m_shownScreen.data())) {
        blocked->refresh();
        return true;
    }
    return false;
}

// The order matters: the events are attached first, then the callback prepares the child, and only
// then is it placed and shown. The user thus never sees a half-prepared screen, and anything it
// reports from the callback onwards reaches the container.
void MainContainerViewController::showViewController(
    QWidget *child, bool saveCurrent, const std::function<void(QWidget *)> &beforeShowCallback,
    std::optional<ContainerScreen> kind) {
    if (!m_containerView) {
        // Ownership passes to this method even when it cannot show the child, so the child is
        // deleted here.
        delete child;
        return;
    }
    // MainContainerChild is not a QObject, so qobject_cast cannot find it. A widget without that
    // base is shown all the same, just without events.
    if (auto *conformer = dynamic_cast<MainContainerChild *>(child)) {
        conformer->setScreenEvents(m_screenEvents);
    }
    if (beforeShowCallback) {
        beforeShowCallback(child);
    }
    // Exactly one screen at a time: the new one takes the place of the old.
    QWidget *old = m_shownScreen;
    child->setParent(m_containerView);
    m_containerView->layout()->addWidget(child);
    if (old) {
        old->hide();
        m_containerView->layout()->removeWidget(old);
        // The swap often runs inside a signal of the old screen, such as a button click that led
        // to loggedIn. Deleting it at once would return into a destroyed object; deleteLater waits
        // for the event loop.
        old->deleteLater();
    }
    child->show();
    focusFirstControl(*child);
    m_shownScreen = child;
    // Kind and widget are set together, because showScreen trusts the kind to describe
    // m_shownScreen.
    m_shownKind = kind;
    if (saveCurrent) {
        // Both members are QPointers: when a later screen is shown without being saved, this one
        // turns null once the replaced widget is really deleted.
        m_currentViewController = child;
    }
}

void MainContainerViewController::focusFirstControl(QWidget &screen) {
    // The screen's first control in creation order, which is also its Tab order: the switch,
    // the first field, the main button. Made before the window is active, it takes the focus
    // when the window does.
    const QList<QWidget *> children = screen.findChildren<QWidget *>();
    for (QWidget *widget : children) {
        // The policy is a set of bits: StrongFocus (11) contains TabFocus (1) and qualifies,
        // ClickFocus (2) does not. isVisibleTo asks whether the control would show if the screen
        // did, so the search also works while the popover is hidden.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(&screen) &&
            widget->isEnabled()) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// Key events arrive here after the focused widget and its parents have ignored them, so a control
// that handles Enter itself takes precedence.
void MainContainerViewController::keyPressEvent(QKeyEvent *event) {
    // Enter that no control took (a field, or no focus at all) triggers the screen's default
    // button, as in a dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_shownScreen) {
        const QList<QPushButton *> buttons = m_shownScreen->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                // The click can replace the whole screen, so the event is accepted beforehand and
                // the loop is left right after it, without touching the remaining buttons.
                event->accept();
                button->click();
                return;
            }
        }
    }
    // Other keys, and Enter on a screen without a usable default button, get QWidget's normal
    // handling.
    QWidget::keyPressEvent(event);
}

void MainContainerViewController::updateStatusbarIcon() {
    if (m_models.tunnel) m_models.tunnel->updateStatusIcon();
}

void MainContainerViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    viewDidAppear();
}

// Stops the observers before the signup passwords are forgotten, so nothing that this changes in
// the session can reach the visible-only handlers.
void MainContainerViewController::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    viewDidDisappear();
    if (m_models.session) m_models.session->forgetSignupPasswords();
}

void MainContainerViewController::viewDidAppear() {
    if (m_models.session) {
        // Runs before the observers are attached, so an activity change it raises at once does not
        // choose a screen here; the updateView at the end takes the result into account.
        m_models.session->checkLoginData();
    }
    // Clears observers left from an earlier appearance. Two show events without a hide between
    // them would otherwise run updateView twice for each change.
    viewDidDisappear();
    if (m_models.session && m_models.tunnel) {
        const auto changeView = [this] { updateView(); };
        // Not queued, unlike the two tunnel connections below: the activity screen appears or goes
        // as soon as the session reports it.
        m_observers.append(
            connect(m_models.session, &SessionModel::inActivityChanged, this, changeView));
        // Never inside the setter of the watched value: the choice runs on the next turn.
        m_observers.append(connect(m_models.tunnel, &TunnelModel::hasConnectionIssueChanged, this,
                                   changeView, Qt::QueuedConnection));
        m_observers.append(connect(
            m_models.tunnel, &TunnelModel::lastConnectionErrorMessageChanged, this,
            [this] {
                // Only a present error calls for a new choice; clearing it does not. As the call
                // is queued, it sees the value at delivery, so an error set and cleared within one
                // turn changes nothing.
                if (m_models.tunnel->lastConnectionErrorMessage()) {
                    updateView();
                }
            },
            Qt::QueuedConnection));
        QPointer<MainContainerViewController> self(this);
        // The center knows nothing of this widget's lifetime, so the callback checks a QPointer
        // and the returned id is kept for removal.
        m_logoutObserver = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("DidLogout"), [self](const Notification &) {
                if (self) {
                    self->updateView();
                }
            });
    }
    // Comes after the observers are attached, and catches up with changes that nobody followed
    // while the popover was hidden.
    updateView();
    m_sendBetaFeddbackButton->hide();
}

// Can be called at any time and repeatedly: hideEvent, viewDidAppear and the destructor all use
// it, and with nothing attached it does nothing.
void MainContainerViewController::viewDidDisappear() {
    for (const auto &observer : std::as_const(m_observers)) {
        disconnect(observer);
    }
    m_observers.clear();
    if (m_logoutObserver) {
        NotificationCenter::defaultCenter().removeObserver(*m_logoutObserver);
        m_logoutObserver.reset();
    }
}

void MainContainerViewController::validateMenuItems() {
    m_settingsMenu->validate();
}

void MainContainerViewController::toggleSettings() {
    // The menu is validated at each opening, so its items reflect the models at that moment.
    validateMenuItems();
    // The point is the gear's lower left corner: with its fixed height of 28 it is (0, 28) in the
    // gear's coordinates, turned into screen coordinates for popup.
    m_settingsMenu->popup(m_settingsButton->mapToGlobal(QPoint(0, m_settingsButton->height())));
}

// This and the following actions each forward to a model and do nothing when that model is absent.
void MainContainerViewController::quitAction() {
    if (m_models.actions) {
        m_models.actions->quit();
    }
}
void MainContainerViewController::showAccountAction() {
    if (m_models.actions) {
        m_models.actions->showAccount();
    }
}
// Chooses no screen itself; the session's screenChoiceChanged and the DidLogout notification are
// what lead to updateView.
void MainContainerViewController::logoutAction() {
    if (m_models.session) {
        m_models.session->logout();
    }
}
void MainContainerViewController::showPreferencesAction() {
    if (m_models.actions) {
        m_models.actions->showPreferences();
    }
}
void MainContainerViewController::showFaqAction() {
    if (m_models.actions) {
        m_models.actions->showFaq();
    }
}
void MainContainerViewController::showHelpAction() {
    if (m_models.actions) {
        m_models.actions->showHelp();
    }
}
void MainContainerViewController::sendBetaFeedbackAction() {
    if (!m_models.actions) {
        return;
    }
    // Asked for before the feedback opens, so that the request already stands when showFeedback
    // runs.
    m_models.actions->keepPopoverOpenOnce();
    m_models.actions->showFeedback();
}
