#include "app/ui/popover/MainViewController.h"

#include "api/client/MarrowvaneApi.h"
#include "app/core/delegate/AppDelegate.h"
#include "app/core/delegate/AppSeams.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/AppNotification.h"
#include "app/core/support/AppearanceObserver.h"
#include "app/core/support/LocalizedString.h"
#include "app/tracking/UsageAnalytics.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Images.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/detached/AdvancedModeButton.h"
#include "app/ui/popover/LocationChooser.h"
#include "app/ui/popover/ScreenParts.h"
#include "app/ui/statusbar/Statusbar.h"
#include "platform/log/Log.h"
#include "platform/runtime/NotificationCenter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const Log logger("MainViewController");

// The roles of the pop-up's items: the location an item stands for, and its kind.
constexpr int locationRole = Qt::UserRole;
constexpr int kindRole = Qt::UserRole + 1;

// A named menu image: a country code followed by "_menu" is that country's flag, any other
// name one of our images.
QIcon menuIcon(const QString &imageName) {
    static const QString suffix = QStringLiteral("_menu");
    if (imageName.endsWith(suffix)) {
        const QString base = imageName.chopped(suffix.size());
        if (base.size() == 2) {
            return Images::flag(base);
        }
    }
    return Images::icon(imageName);
}

std::optional<UILocation> itemLocation(const QComboBox &popup, int index) {
    const QVariant value = popup.itemData(index, locationRole);
    if (index < 0 || !value.canConvert<UILocation>()) {
        return std::nullopt;
    }
    return value.value<UILocation>();
}

// The stored best location carries the name of the language it was stored in.
std::optional<UILocation> normalizedChoice(const std::optional<UILocation> &location) {
    if (location && isBestLocation(*location)) {
        return bestLocation();
    }
    return location;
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
    selection->setSpacing(6);
    m_connectToLabel = whiteText(11, AppFonts::Weight::regular, m_locationSelectionContainer);
    m_connectToLabel->setText(localizedString("MainViewControllerConntectTo", "Connect to"));
    m_connectToLabel->setWordWrap(false);
    selection->addWidget(m_connectToLabel);
    // The pop-up shows the chosen location itself; the label keeps its name for whoever reads
    // the screen's texts.
    m_locationSelectionLabel =
        whiteText(14, AppFonts::Weight::regular, m_locationSelectionContainer);
    m_locationSelectionLabel->setWordWrap(false);
    m_locationSelectionLabel->setAccessibleDescription(
        localizedString("MainViewControllerSelectionAccessibility", "Selected location"));
    m_locationSelectionLabel->hide();
    m_locationSelectionPopupButton = new QComboBox(m_locationSelectionContainer);
    m_locationSelectionPopupButton->setObjectName(QStringLiteral("locationSelectionPopupButton"));
    // Screen readers name a pop-up by its current item; the description says what it is for.
    m_locationSelectionPopupButton->setAccessibleName(
        localizedString("MainViewControllerConntectTo", "Connect to"));
    m_locationSelectionPopupButton->setAccessibleDescription(
        localizedString("MainViewControllerConntectTo", "Connect to"));
    m_locationSelectionPopupButton->setFont(AppFonts::font(14, AppFonts::Weight::regular));
    m_locationSelectionPopupButton->setIconSize(QSize(20, 15));
    m_locationSelectionPopupButton->setSizeAdjustPolicy(
        QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_locationSelectionPopupButton->setMinimumContentsLength(8);
    m_locationSelectionPopupButton->setCursor(Qt::PointingHandCursor);
    // Flat on the box, white as the screen's other texts; the list keeps the desktop's look.
    m_locationSelectionPopupButton->setStyleSheet(QStringLiteral(
        "#locationSelectionPopupButton { background: transparent; border: none;"
        " padding: 0 2px; }"
        "#locationSelectionPopupButton:focus { border: 1px solid rgba(255, 255, 255, 150);"
        " border-radius: 4px; }"
        "#locationSelectionPopupButton::drop-down { width: 0; border: none; }"));
    QPalette white = m_locationSelectionPopupButton->palette();
    for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
        white.setColor(role, Qt::white);
    }
    m_locationSelectionPopupButton->setPalette(white);
    // The list is the desktop's own menu, not white on the screen's blue.
    m_locationSelectionPopupButton->view()->setPalette(
        QApplication::palette(m_locationSelectionPopupButton->view()));
    // The list follows the desktop turning light or dark: its colours and the add item's glyph.
    connect(&AppearanceObserver::shared(), &AppearanceObserver::appearanceChanged, this, [this] {
        m_locationSelectionPopupButton->view()->setPalette(
            QApplication::palette(m_locationSelectionPopupButton->view()));
        refreshLocationMenu();
    });
    connect(m_locationSelectionPopupButton, &QComboBox::activated, this,
            &MainViewController::locationSelectionAction);
    selection->addWidget(m_locationSelectionPopupButton, 1);
    m_locationSelectionUpDownArrow = new QLabel(m_locationSelectionContainer);
    m_locationSelectionUpDownArrow->setPixmap(
        Images::pixmap(QStringLiteral("ic_location_updown"), QSize(14, 14), devicePixelRatioF()));
    selection->addWidget(m_locationSelectionUpDownArrow);
    m_locationSelectionClearButton = new QToolButton(m_locationSelectionContainer);
    m_locationSelectionClearButton->setIcon(Images::icon(QStringLiteral("ic_location_clear")));
    m_locationSelectionClearButton->setIconSize(QSize(14, 14));
    m_locationSelectionClearButton->setAutoRaise(true);
    m_locationSelectionClearButton->setCursor(Qt::PointingHandCursor);
    // The keyboard reaches the same action through the best-location button.
    m_locationSelectionClearButton->setFocusPolicy(Qt::NoFocus);
    m_locationSelectionClearButton->setAccessibleName(
        localizedString("MainViewControllerBestLocationButton", "Reset to Best Location"));
    connect(m_locationSelectionClearButton, &QAbstractButton::clicked, this,
            &MainViewController::useBestLocationAction);
    selection->addWidget(m_locationSelectionClearButton);
    box->addWidget(m_locationSelectionContainer);

    // Above the box, in the room the connected box takes when it grows.
    m_bestLocationButton = new RoundedButton(boxSlot);
    const QString bestTitle =
        localizedString("MainViewControllerBestLocationButton", "Reset to Best Location");
    setStyledTitle(*m_bestLocationButton, bestTitle, Qt::white, Qt::AlignRight, QTextCharFormat(),
                   11.0, AppFonts::Weight::thin);
    m_bestLocationButton->setButtonColor(Qt::transparent);
    m_bestLocationButton->setAccessibleName(bestTitle);
    m_bestLocationButton->setCursor(Qt::PointingHandCursor);
    connect(m_bestLocationButton, &QAbstractButton::clicked, this,
            &MainViewController::useBestLocationAction);
    QSizePolicy keepSlot = m_bestLocationButton->sizePolicy();
    keepSlot.setRetainSizeWhenHidden(true);
    m_bestLocationButton->setSizePolicy(keepSlot);
    slotLayout->insertWidget(0, m_bestLocationButton, 0, Qt::AlignRight);
    layout->addWidget(boxSlot);

    m_protectedTimer = new QTimer(this);
    m_protectedTimer->setInterval(200);
    connect(m_protectedTimer, &QTimer::timeout, this, &MainViewController::updateProtectedTime);

    new AdvancedModeButton(m_app, this);

    updateFavorites();
    m_selectedLocation = normalizedChoice(Settings::shared().selectedLocation());
    refreshLocationMenu();
    if (m_selectedLocation) {
        updateLocationCustomButton(*m_selectedLocation);
    }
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
    observeLocations(false);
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
    observeLocations(true);
}

void MainViewController::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    for (const auto &observer : std::as_const(m_observers)) {
        disconnect(observer);
    }
    m_observers.clear();
    observeLocations(false);
}

void MainViewController::observeLocations(bool observe) {
    if (m_locationChangedObserver) {
        NotificationCenter::defaultCenter().removeObserver(*m_locationChangedObserver);
        m_locationChangedObserver.reset();
    }
    if (!m_favoritesObservers.empty()) {
        logger.debug(QStringLiteral("REMOVING observers"));
        Settings::shared().removeObserver(m_favoritesObservers);
        m_favoritesObservers.clear();
    }
    if (!observe) {
        return;
    }
    QPointer<MainViewController> self(this);
    m_locationChangedObserver = NotificationCenter::defaultCenter().addObserver(
        rawValue(AppNotification::locationChanged), [self](const Notification &notification) {
            if (self) {
                self->locationChanged(notification.object);
            }
        });
    logger.debug(QStringLiteral("ADDING observers"));
    m_favoritesObservers = Settings::shared().addObserver(
        [self](UserDefaultKeys) {
            if (self) {
                self->updateFavorites();
                self->refreshLocationMenu();
            }
        },
        {UserDefaultKeys::favorites});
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
    updateLocationSelectionButtons();
    updateBestLocationButton();
}

void MainViewController::updateFavorites() {
    m_favoriteLocations = Settings::shared().favorites();
}

void MainViewController::refreshLocationMenu() {
    QComboBox &popup = *m_locationSelectionPopupButton;
    const QPalette menuPalette = QApplication::palette(popup.view());
    const QColor menuBase = menuPalette.color(QPalette::Base);
    const LocationMenu menu =
        locationMenu(m_selectedLocation, m_favoriteLocations,
                     menuBase.lightness() < 128 ? MenuAppearance::dark : MenuAppearance::light);
    // Without a choice the screen stands on the best location, without storing it.
    m_selectedLocation = menu.choice;
    const QSignalBlocker quiet(popup);
    popup.clear();
    auto *model = qobject_cast<QStandardItemModel *>(popup.model());
    for (const LocationMenuEntry &entry : menu.entries) {
        if (entry.kind == LocationMenuEntry::Kind::separator) {
            popup.insertSeparator(popup.count());
            continue;
        }
        const int index = popup.count();
        popup.addItem(menuIcon(entry.imageName), entry.title);
        popup.setItemData(index, int(entry.kind), kindRole);
        // Items in the menu's text colour, not the white of the pop-up on the screen.
        popup.setItemData(index,
                          menuPalette.color(entry.enabled ? QPalette::Active : QPalette::Disabled,
                                            QPalette::Text),
                          Qt::ForegroundRole);
        if (entry.location) {
            popup.setItemData(index, QVariant::fromValue(*entry.location), locationRole);
        }
        if (entry.kind == LocationMenuEntry::Kind::section && model) {
            QStandardItem *item = model->item(index);
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    popup.setCurrentIndex(menu.selected);
    m_chosenIndex = menu.selected;
    // The list as wide as its longest title, whatever the pop-up's own width.
    int widest = 0;
    for (const LocationMenuEntry &entry : menu.entries) {
        widest = std::max(widest, popup.view()->fontMetrics().horizontalAdvance(entry.title));
    }
    popup.view()->setMinimumWidth(widest + popup.iconSize().width() + 48);
    updateLocationSelectionButtons();
}

void MainViewController::updateLocationCustomButton(const UILocation &location) {
    m_locationSelectionLabel->setText(location.displayName());
    m_bestLocationButton->setVisible(location.kind != LocationType::smart &&
                                     m_locationSelectionContainer->isVisibleTo(this));
}

void MainViewController::updateBestLocationButton() {
    const bool best = !m_selectedLocation || isBestLocation(*m_selectedLocation);
    m_bestLocationButton->setVisible(!best && m_locationSelectionContainer->isVisibleTo(this));
}

void MainViewController::updateLocationSelectionButtons() {
    const std::optional<UILocation> shown = itemLocation(
        *m_locationSelectionPopupButton, m_locationSelectionPopupButton->currentIndex());
    const bool best = shown && shown->kind == LocationType::smart;
    m_locationSelectionClearButton->setVisible(!best);
    m_locationSelectionUpDownArrow->setVisible(best);
}

void MainViewController::locationSelectionAction(int index) {
    QComboBox &popup = *m_locationSelectionPopupButton;
    if (popup.itemData(index, kindRole).toInt() == int(LocationMenuEntry::Kind::addFavorite)) {
        // The add item opens a window; it never becomes the choice.
        {
            const QSignalBlocker quiet(popup);
            popup.setCurrentIndex(m_chosenIndex);
        }
        addFavoriteAction();
        return;
    }
    const std::optional<UILocation> location = itemLocation(popup, index);
    if (!location) {
        const QSignalBlocker quiet(popup);
        popup.setCurrentIndex(m_chosenIndex);
        return;
    }
    m_chosenIndex = index;
    Settings::shared().setSelectedLocation(*location);
    updateLocationCustomButton(*location);
    if (!m_selectedLocation || !sameChoice(*m_selectedLocation, *location)) {
        m_selectedLocation = location;
    }
    updateLocationSelectionButtons();
    updateBestLocationButton();
}

void MainViewController::useBestLocationAction() {
    if (m_app) {
        m_app->seams().analytics().sendObjectClicked(
            UsageAnalytics::ObjectClickedSource::chooseBestServerButton);
    }
    QComboBox &popup = *m_locationSelectionPopupButton;
    for (int index = 0; index < popup.count(); ++index) {
        const std::optional<UILocation> location = itemLocation(popup, index);
        if (location && location->kind == LocationType::smart) {
            popup.setCurrentIndex(index);
            locationSelectionAction(index);
            return;
        }
    }
}

void MainViewController::addFavoriteAction() {
    if (!m_app) {
        return;
    }
    if (auto *statusbar = dynamic_cast<Statusbar *>(m_app->appStatusbar())) {
        statusbar->showDetached(ContextItemIdentifier::countryList);
    }
}

void MainViewController::locationChanged(const QVariant &object) {
    if (!object.canConvert<UILocation>()) {
        return;
    }
    m_selectedLocation = normalizedChoice(object.value<UILocation>());
    // After the sender has finished storing.
    QPointer<MainViewController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->m_selectedLocation) {
                self->updateLocationCustomButton(*self->m_selectedLocation);
                self->refreshLocationMenu();
            }
        },
        Qt::QueuedConnection);
}

void MainViewController::connectionButtonWillChangeState(ConnectionButtonState) {
    m_locationSelectionContainer->hide();
    m_locationContainer->hide();
    m_locationBackgroundBox->hide();
    m_bestLocationButton->hide();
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
    updateBestLocationButton();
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
    const std::optional<UILocation> location = itemLocation(
        *m_locationSelectionPopupButton, m_locationSelectionPopupButton->currentIndex());
    if (!location) {
        // Nothing to connect to: the switch goes back to what the tunnel does.
        updateConnectionSwitch();
        return;
    }
    m_app->seams().analytics().sendConnectionAttempt(UsageAnalytics::connectionType(*location),
                                                     ConnectionSource::mainConnectButton);
    m_app->performConnect(*location, ConnectionInitiator::user);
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
