#include "app/ui/popover/MainViewController.h"

#include "api/client/MarrowvaneApi.h"
#include "app/core/delegate/AppDelegate.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/AppNotification.h"
#include "app/core/support/LocalizedString.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Images.h"
#include "app/ui/detached/AdvancedModeButton.h"
#include "app/ui/popover/ScreenParts.h"
#include "platform/log/Log.h"
#include "platform/runtime/NotificationCenter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const Log logger("MainViewController");

// The place the switch connects to: the one chosen in the settings, else the best location.
UILocation locationToConnect() {
    if (const std::optional<UILocation> selected = Settings::shared().selectedLocation()) {
        return *selected;
    }
    return UILocation{.kind = LocationType::smart,
                      .name = localizedString("MainViewControllerBestLocation", "Best Location"),
                      .category = LocationCategory::smart};
}

QLabel *whiteText(double size, AppFonts::Weight weight, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setFont(AppFonts::font(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

// A flag beside the text; no flag leaves the room empty.
void showFlag(QLabel &label, const std::optional<QString> &countryCode) {
    const QPixmap flag =
        countryCode ? Images::flagPixmap(*countryCode, QSize(28, 21), label.devicePixelRatioF())
                    : QPixmap();
    label.setPixmap(flag);
}

}  // namespace

MainViewController::MainViewController(AppDelegate *app, QWidget *parent)
    : QWidget(parent), m_app(app) {
    // Every part keeps its place whatever the state, so that the switch never jumps when the
    // time, the error or the location box come and go.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 16);
    layout->setSpacing(2);

    m_protectionStatusLabel = whiteText(22, AppFonts::Weight::light, this);
    m_protectionStatusLabel->setAlignment(Qt::AlignCenter);
    m_protectionStatusLabel->setWordWrap(false);
    m_protectionStatusLabel->setAccessibleDescription(
        localizedString("MainViewControllerStatusAccessibility", "Status"));
    layout->addWidget(m_protectionStatusLabel);
    m_protectionTime = whiteText(15, AppFonts::Weight::light, this);
    m_protectionTime->setAlignment(Qt::AlignCenter);
    m_protectionTime->setWordWrap(false);
    m_protectionTime->setFixedHeight(m_protectionTime->fontMetrics().height() + 2);
    m_protectionTime->setAccessibleDescription(
        localizedString("MainViewControllerTimeAccessibility", "Connected time"));
    layout->addWidget(m_protectionTime);
    m_protectionStatusDetail = whiteText(12, AppFonts::Weight::regular, this);
    m_protectionStatusDetail->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Room for two lines of error text, kept while there is none.
    m_protectionStatusDetail->setFixedHeight(
        2 * m_protectionStatusDetail->fontMetrics().lineSpacing() + 2);
    QSizePolicy keepRoom = m_protectionStatusDetail->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_protectionStatusDetail->setSizePolicy(keepRoom);
    m_protectionStatusDetail->setAccessibleDescription(
        localizedString("MainViewControllerErrorAccessibility", "Error"));
    m_protectionStatusDetail->hide();
    layout->addWidget(m_protectionStatusDetail);

    layout->addStretch(1);
    m_connectionSwitch = new ConnectionSwitch(this);
    m_connectionSwitch->setFixedSize(220, 220);
    m_connectionSwitch->setDelegate(this);
    layout->addWidget(m_connectionSwitch, 0, Qt::AlignHCenter);
    connect(m_connectionSwitch, &ConnectionSwitch::actionTriggered, this,
            &MainViewController::connectionSwitchClicked);
    layout->addStretch(1);

    // The location box: the connected location, or the one to connect to. It grows upwards
    // inside a slot of its largest height.
    auto *boxSlot = new QWidget(this);
    boxSlot->setFixedHeight(67);
    auto *slotLayout = new QVBoxLayout(boxSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addStretch(1);
    m_locationBackgroundBox = new QWidget(boxSlot);
    m_locationBackgroundBox->setObjectName(QStringLiteral("locationBackgroundBox"));
    m_locationBackgroundBox->setAttribute(Qt::WA_StyledBackground);
    m_locationBackgroundBox->setStyleSheet(QStringLiteral(
        "#locationBackgroundBox { background: rgba(0, 0, 0, 38); border-radius: 10px; }"));
    auto *box = new QVBoxLayout(m_locationBackgroundBox);
    box->setContentsMargins(12, 5, 12, 5);
    slotLayout->addWidget(m_locationBackgroundBox);

    // Connected: the title and the flag on the left, country, city and address on the right.
    m_locationContainer = new QWidget(m_locationBackgroundBox);
    auto *connected = new QHBoxLayout(m_locationContainer);
    connected->setContentsMargins(0, 0, 0, 0);
    connected->setSpacing(10);
    auto *heading = new QVBoxLayout();
    heading->setSpacing(3);
    m_currentLocationTitleLabel = whiteText(11, AppFonts::Weight::regular, m_locationContainer);
    m_currentLocationTitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_currentLocationTitleLabel->setWordWrap(false);
    heading->addWidget(m_currentLocationTitleLabel);
    m_currentLocationFlagImage = new QLabel(m_locationContainer);
    m_currentLocationFlagImage->setFixedSize(28, 21);
    heading->addWidget(m_currentLocationFlagImage);
    heading->addStretch(1);
    connected->addLayout(heading);
    m_currentLocationLabel = whiteText(12, AppFonts::Weight::regular, m_locationContainer);
    m_currentLocationLabel->setWordWrap(false);
    m_currentLocationLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_currentLocationLabel->setAccessibleDescription(
        localizedString("MainViewControllerLocationAccessibility", "Location"));
    connected->addWidget(m_currentLocationLabel, 1);
    m_currentLocationFavoriteButton = new QToolButton(m_locationContainer);
    m_currentLocationFavoriteButton->setIcon(
        Images::toggleIcon(QStringLiteral("ic_favorite"), QStringLiteral("ic_favorite_selected")));
    m_currentLocationFavoriteButton->setIconSize(QSize(20, 20));
    m_currentLocationFavoriteButton->setCheckable(true);
    m_currentLocationFavoriteButton->setAutoRaise(true);
    m_currentLocationFavoriteButton->setCursor(Qt::PointingHandCursor);
    m_currentLocationFavoriteButton->setAccessibleName(
        localizedString("MainViewControllerFavoriteAccessibility", "Favorite"));
    connect(m_currentLocationFavoriteButton, &QAbstractButton::clicked, this,
            &MainViewController::favoriteButtonClicked);
    connected->addWidget(m_currentLocationFavoriteButton, 0, Qt::AlignVCenter);
    box->addWidget(m_locationContainer);

    m_locationSelectionContainer = new QWidget(m_locationBackgroundBox);
    auto *selection = new QHBoxLayout(m_locationSelectionContainer);
    selection->setContentsMargins(0, 0, 0, 0);
    m_connectToLabel = whiteText(11, AppFonts::Weight::regular, m_locationSelectionContainer);
    m_connectToLabel->setText(localizedString("MainViewControllerConntectTo", "Connect to"));
    m_connectToLabel->setWordWrap(false);
    selection->addWidget(m_connectToLabel);
    m_locationSelectionFlag = new QLabel(m_locationSelectionContainer);
    m_locationSelectionFlag->setFixedSize(28, 21);
    selection->addWidget(m_locationSelectionFlag);
    m_locationSelectionLabel =
        whiteText(14, AppFonts::Weight::regular, m_locationSelectionContainer);
    m_locationSelectionLabel->setWordWrap(false);
    m_locationSelectionLabel->setAccessibleDescription(
        localizedString("MainViewControllerSelectionAccessibility", "Selected location"));
    selection->addWidget(m_locationSelectionLabel, 1);
    box->addWidget(m_locationSelectionContainer);
    layout->addWidget(boxSlot);

    m_protectedTimer = new QTimer(this);
    m_protectedTimer->setInterval(200);
    connect(m_protectedTimer, &QTimer::timeout, this, &MainViewController::updateProtectedTime);

    new AdvancedModeButton(m_app, this);

    updateLocationSelection();
    updateLocationContainers();
    m_connectionSwitch->setAnimated(false);
    updateConnectionSwitch();
    m_connectionSwitch->setAnimated(true);
    updateProtectionStatus();

    // A favourite toggled elsewhere (the location lists) shows here too.
    QPointer<MainViewController> self(this);
    m_locationModifiedObserver = NotificationCenter::defaultCenter().addObserver(
        rawValue(AppNotification::locationModified), [self](const Notification &notification) {
            if (self) {
                self->locationModifiedNotification(notification.object);
            }
        });
}

MainViewController::~MainViewController() {
    NotificationCenter::defaultCenter().removeObserver(m_locationModifiedObserver);
}

void MainViewController::locationModifiedNotification(const QVariant &object) {
    if (!object.canConvert<UILocation>()) {
        return;
    }
    const std::optional<UILocation> connectedLocation = Settings::shared().connectedLocation();
    if (connectedLocation && object.value<UILocation>() == *connectedLocation) {
        updateConnectionInfo();
    }
}

void MainViewController::favoriteButtonClicked() {
    if (const std::optional<UILocation> location = Settings::shared().connectedLocation()) {
        Settings::shared().toggleFavorite(*location, m_currentLocationFavoriteButton->isChecked());
    }
}

void MainViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_currentLocationTitleLabel->clear();
    m_currentLocationLabel->clear();
    m_protectionStatusDetail->clear();
    updateConnectionSwitch();
    if (m_app && m_app->connectedDate()) {
        startProtectedTimer(m_app->connectedDate());
    }
    updateConnectionInfo();
    updateProtectionStatus();
    updateError();
    for (const auto &observer : std::as_const(m_observers)) {
        disconnect(observer);
    }
    m_observers.clear();
    if (m_app) {
        m_observers.append(connect(m_app, &AppDelegate::vpnStatusChanged, this,
                                   &MainViewController::vpnStatusDidChange));
        // Never inside the setter: the error text is applied on the next turn of the loop.
        m_observers.append(connect(m_app, &AppDelegate::lastConnectionErrorMessageChanged, this,
                                   &MainViewController::updateError, Qt::QueuedConnection));
    }
}

void MainViewController::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    for (const auto &observer : std::as_const(m_observers)) {
        disconnect(observer);
    }
    m_observers.clear();
}

void MainViewController::updateConnectionSwitch(std::optional<VpnConnectionStatus> status) {
    const VpnConnectionStatus shown =
        status ? *status : (m_app ? m_app->vpnStatus() : VpnConnectionStatus::disconnected);
    logger.debug(QStringLiteral("vpn status: %1").arg(stringValue(shown)));
    m_connectionSwitch->setState(connectionButtonState(shown));
}

void MainViewController::updateProtectionStatus() {
    m_protectionStatusLabel->setText(
        protectionStatusText(protectionStatus(m_connectionSwitch->state())));
}

void MainViewController::updateLocationContainers() {
    const bool connected = m_app && m_app->vpnStatus() == VpnConnectionStatus::connected;
    m_locationContainer->setVisible(connected);
    m_locationSelectionContainer->setVisible(!connected);
    m_locationBackgroundBox->setFixedHeight(connected ? 67 : 40);
}

void MainViewController::updateLocationSelection() {
    const UILocation location = locationToConnect();
    const QString name = location.displayName();
    m_locationSelectionLabel->setText(name.isEmpty() ? location.name.value_or(QString()) : name);
    showFlag(*m_locationSelectionFlag, location.countryCode);
}

void MainViewController::connectionButtonWillChangeState(ConnectionButtonState) {
    m_locationSelectionContainer->hide();
    m_locationContainer->hide();
    m_locationBackgroundBox->hide();
}

void MainViewController::connectionButtonDidChangeState(ConnectionButtonState state) {
    const MainScreenLook look =
        mainScreenLook(state == ConnectionButtonState::on    ? VpnConnectionStatus::connected
                       : state == ConnectionButtonState::off ? VpnConnectionStatus::disconnected
                                                             : VpnConnectionStatus::connecting);
    if (state != ConnectionButtonState::transitioning) {
        m_locationBackgroundBox->setFixedHeight(int(look.locationBackgroundHeight));
        m_locationContainer->setVisible(look.locationContainerVisible);
        m_locationSelectionContainer->setVisible(look.locationSelectionVisible);
        m_locationBackgroundBox->show();
    }
    updateProtectionStatus();
}

void MainViewController::connectionButtonClicked(ConnectionButtonState, ConnectionButtonState) {}

void MainViewController::connectionSwitchClicked() {
    if (!m_app) {
        return;
    }
    const ConnectionButtonState state = m_connectionSwitch->state();
    if (state == ConnectionButtonState::off) {
        m_app->performDisconnect();
        return;
    }
    m_app->performConnect(locationToConnect(), ConnectionInitiator::user);
}

void MainViewController::updateConnectionInfo() {
    if (!m_app) {
        return;
    }
    const std::optional<UILocation> connectedLocation = Settings::shared().connectedLocation();
    if (m_app->vpnStatus() == VpnConnectionStatus::connected && connectedLocation) {
        if (connectedLocation->kind == LocationType::smart) {
            m_currentLocationFavoriteButton->hide();
        } else {
            const std::vector<UILocation> favorites = Settings::shared().favorites();
            m_currentLocationFavoriteButton->setChecked(
                std::find(favorites.begin(), favorites.end(), *connectedLocation) !=
                favorites.end());
            m_currentLocationFavoriteButton->show();
        }
        QString text;
        if (connectedLocation->countryCode) {
            text = connectedLocation->localizedCountryName() + QLatin1Char('\n');
            if (connectedLocation->city && !connectedLocation->city->isEmpty()) {
                text += *connectedLocation->city + QLatin1Char('\n');
            }
        } else {
            text = connectedLocation->city.value_or(QString());
        }
        showFlag(*m_currentLocationFlagImage, connectedLocation->countryCode);
        m_currentLocationTitleLabel->setText(
            localizedString("MainViewControllerCurrLocationConnectedTo", "Connected to:"));
        m_currentLocationLabel->setText(text + connectedLocation->ip.value_or(QString()));
        return;
    }
    const MarrowvaneApi *api = m_app->api();
    if (!api || !api->currentUser()) {
        return;
    }
    m_currentLocationTitleLabel->setText(
        localizedString("MainViewControllerCurrLocBrowsingFrom", "You are browsing from:"));
    showFlag(*m_currentLocationFlagImage, Settings::shared().userLocation().countryCode);
    const std::optional<Location> &location = api->currentUser()->location;
    m_currentLocationLabel->setText(location ? location->ip : QString());
}

void MainViewController::updateError() {
    const std::optional<QString> message =
        m_app ? m_app->lastConnectionErrorMessage() : std::nullopt;
    m_protectionStatusDetail->setText(message.value_or(QString()));
    m_protectionStatusDetail->setVisible(message.has_value());
}

void MainViewController::startProtectedTimer(const std::optional<QDateTime> &date) {
    m_connectedDate = date;
    m_protectedTimer->start();
    updateProtectedTime();
}

void MainViewController::stopProtectedTimer() {
    m_protectedTimer->stop();
    m_protectionTime->setText(QStringLiteral("00:00:00"));
}

void MainViewController::updateProtectedTime() {
    if (!m_connectedDate) {
        m_protectionTime->clear();
        return;
    }
    m_protectionTime->setText(
        protectedTimeText(m_connectedDate->secsTo(QDateTime::currentDateTimeUtc())));
}

void MainViewController::vpnStatusDidChange() {
    updateConnectionSwitch();
    updateProtectionStatus();
    updateConnectionInfo();
    if (m_app && m_app->vpnStatus() == VpnConnectionStatus::connected) {
        startProtectedTimer(m_app->connectedDate());
    } else {
        stopProtectedTimer();
    }
}
