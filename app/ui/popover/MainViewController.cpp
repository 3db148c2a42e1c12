#include "app/ui/popover/MainViewController.h"

#include "api/client/MarrowvaneApi.h"
#include "app/core/interfaces/AppAnalytics.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/AppNotification.h"
#include "app/core/support/AppearanceObserver.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "app/models/AppActionsModel.h"
#include "app/models/PreferencesModel.h"
#include "app/models/SessionModel.h"
#include "app/models/TunnelModel.h"
#include "app/tracking/UsageAnalytics.h"
#include "app/ui/controls/AdvancedModeButton.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Images.h"
#include "app/ui/controls/LocationChooser.h"
#include "app/ui/controls/MarrowvaneColor.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/popover/ScreenParts.h"
#include "platform/log/Log.h"
#include "platform/runtime/NotificationCenter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const Log mainViewControllerLog("MainViewController");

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

// Where the detached-window button places itself: this far from the top and the right edge.
constexpr int cornerButtonMargin = 4;
// The switch at its full size, and the smallest it gets to leave room for a long error.
constexpr int switchFullSize = 220;
constexpr int switchMinimumSize = 140;
// Above and below the lines of the location box.
constexpr int connectedBoxPadding = 4;

// Lines that don't fit are cut with an ellipsis instead of pushing the others out of the box;
// the text itself (and so what a screen reader reads) stays whole.
class ElidedLinesLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics metrics(font());
        const QRect area = contentsRect();
        const QStringList lines = text().split(QLatin1Char('\n'));
        const int height = int(lines.size()) * metrics.lineSpacing();
        int top = area.top() + std::max(0, (area.height() - height) / 2);
        for (const QString &line : lines) {
            painter.drawText(QRect(area.left(), top, area.width(), metrics.lineSpacing()),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(line, Qt::ElideRight, area.width()));
            top += metrics.lineSpacing();
        }
    }
};

// The desktop's menu colours with every one of them set, so that the list inherits none from
// the white of the pop-up on the screen. Section titles are disabled items, kept readable.
QPalette menuPalette() {
    const QPalette desktop = QApplication::palette("QMenu");
    QPalette own;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colorRole = QPalette::ColorRole(role);
            own.setBrush(group, colorRole, desktop.brush(group, colorRole));
        }
    }
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        own.setColor(QPalette::Disabled, role, MarrowvaneColor::secondaryText());
    }
    return own;
}

// Draws the pop-up's list in the list's own colours, with the current choice highlighted. The
// pop-up's menu drawing would take the colours of the pop-up on the screen instead: white text
// on its clear background.
class LocationMenuDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        if (!isSeparator(index)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        const int y = option.rect.center().y();
        painter->drawLine(option.rect.left() + 6, y, option.rect.right() - 6, y);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        if (isSeparator(index)) {
            return {0, 9};
        }
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), 24));
        return size;
    }

private:
    // How QComboBox marks the separators it inserts.
    static bool isSeparator(const QModelIndex &index) {
        return index.data(Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
    }
};

// The closed pop-up cuts a long name with an ellipsis rather than in the middle of a letter.
class ChooserPopup final : public LocationChooser {
public:
    using LocationChooser::LocationChooser;

protected:
    void paintEvent(QPaintEvent *) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight,
                                                      std::max(0, field.width() - icon));
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// A flag beside the text; no flag leaves the room empty.
void showFlag(QLabel &label, const std::optional<QString> &countryCode) {
    const QPixmap flag =
        countryCode ? Images::flagPixmap(*countryCode, QSize(28, 21), label.devicePixelRatioF())
                    : QPixmap();
    label.setPixmap(flag);
}

}  // namespace

MainViewController::MainViewController(const ScreenModels &models, QWidget *parent)
    : QWidget(parent), m_models(models) {
    // Every part keeps its place whatever the state, so that the switch never jumps when the
    // time, the error or the location box come and go.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 4, 20, 16);
    layout->setSpacing(2);
    auto *advancedModeButton =
        new AdvancedModeButton(m_models.actions ? m_models.actions->statusbar() : nullptr, this);
    connect(advancedModeButton, &AdvancedModeButton::advancedModeRequested, this, [this] {
        if (m_models.actions) {
            m_models.actions->analytics().sendObjectClicked(
                UsageAnalytics::ObjectClickedSource::expandButton);
        }
    });

    m_protectionStatusLabel = whiteText(22, AppFonts::Weight::light, this);
    m_protectionStatusLabel->setAlignment(Qt::AlignCenter);
    m_protectionStatusLabel->setWordWrap(false);
    m_protectionStatusLabel->setAccessibleDescription(
        localizedString("MainViewControllerStatusAccessibility", "Status"));
    // Centred between equal insets that keep it clear of the detached-window button in the
    // top right corner.
    const int cornerInset =
        advancedModeButton->width() + 2 * cornerButtonMargin - layout->contentsMargins().right();
    m_protectionStatusLabel->setContentsMargins(cornerInset, 0, cornerInset, 0);
    m_protectionStatusLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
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
    // Room for two lines of error text, kept while there is none (see fitErrorText()).
    QSizePolicy keepRoom(QSizePolicy::Preferred, QSizePolicy::Fixed);
    keepRoom.setRetainSizeWhenHidden(true);
    m_protectionStatusDetail->setSizePolicy(keepRoom);
    m_protectionStatusDetail->setAccessibleDescription(
        localizedString("MainViewControllerErrorAccessibility", "Error"));
    m_protectionStatusDetail->hide();
    layout->addWidget(m_protectionStatusDetail);

    // The switch draws itself in the middle square of its area: it takes the height the
    // texts leave, up to its full size.
    m_connectionSwitch = new ConnectionSwitch(this);
    m_connectionSwitch->setMinimumHeight(switchMinimumSize);
    m_connectionSwitch->setMaximumHeight(switchFullSize);
    m_connectionSwitch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_connectionSwitch->setDelegate(this);
    // Room the full-size switch leaves goes evenly above and below it.
    layout->addStretch(0);
    layout->addWidget(m_connectionSwitch, 1);
    layout->addStretch(0);
    connect(m_connectionSwitch, &ConnectionSwitch::actionTriggered, this,
            &MainViewController::connectionSwitchClicked);

    // The location box: the connected location, or the one to connect to. It grows upwards
    // inside a slot of its largest height; while the chooser shows, the room above it holds
    // what the best location does, or the way back to it.
    auto *boxSlot = new QWidget(this);
    auto *slotLayout = new QVBoxLayout(boxSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(2);
    slotLayout->addStretch(1);
    m_bestLocationDescription = whiteText(11, AppFonts::Weight::light, boxSlot);
    m_bestLocationDescription->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    m_bestLocationDescription->setText(
        localizedString("MainViewControllerBestLocationDesc",
                        "Best Location will connect you to the fastest server based on your "
                        "location."));
    slotLayout->addWidget(m_bestLocationDescription);
    m_bestLocationButton = new RoundedButton(boxSlot);
    const QString bestTitle =
        localizedString("MainViewControllerBestLocationButton", "Reset to Best Location");
    setStyledTitle(*m_bestLocationButton, bestTitle, Qt::white, Qt::AlignCenter, QTextCharFormat(),
                   11.0, AppFonts::Weight::thin);
    m_bestLocationButton->setButtonColor(Qt::transparent);
    m_bestLocationButton->setAccessibleName(bestTitle);
    m_bestLocationButton->setCursor(Qt::PointingHandCursor);
    connect(m_bestLocationButton, &QAbstractButton::clicked, this,
            &MainViewController::useBestLocationAction);
    slotLayout->addWidget(m_bestLocationButton, 0, Qt::AlignHCenter);

    m_locationBackgroundBox = new QWidget(boxSlot);
    m_locationBackgroundBox->setObjectName(QStringLiteral("locationBackgroundBox"));
    m_locationBackgroundBox->setAttribute(Qt::WA_StyledBackground);
    m_locationBackgroundBox->setStyleSheet(QStringLiteral(
        "#locationBackgroundBox { background: rgba(0, 0, 0, 38); border-radius: 10px; }"));
    auto *box = new QVBoxLayout(m_locationBackgroundBox);
    box->setContentsMargins(12, connectedBoxPadding, 12, connectedBoxPadding);
    slotLayout->addWidget(m_locationBackgroundBox);

    // Connected: the title and the flag on the left, country, city and address on the right,
    // each a line that is cut short rather than pushed out of the box.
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
    m_currentLocationLabel = new ElidedLinesLabel(m_locationContainer);
    m_currentLocationLabel->setFont(AppFonts::font(11, AppFonts::Weight::regular));
    QPalette whitePalette = m_currentLocationLabel->palette();
    whitePalette.setColor(QPalette::WindowText, Qt::white);
    m_currentLocationLabel->setPalette(whitePalette);
    m_currentLocationLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_currentLocationLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_currentLocationLabel->setAccessibleDescription(
        localizedString("MainViewControllerLocationAccessibility", "Location"));
    connected->addWidget(m_currentLocationLabel, 1);
    m_currentLocationFavoriteButton = new QToolButton(m_locationContainer);
    m_currentLocationFavoriteButton->setIcon(
        Images::toggleIcon(QStringLiteral("ic_favorite"), QStringLiteral("ic_favorite_selected")));
    m_currentLocationFavoriteButton->setIconSize(QSize(20, 20));
    m_currentLocationFavoriteButton->setCheckable(true);
    m_currentLocationFavoriteButton->setAutoRaise(true);
    // The star alone says whether it is on; no pressed frame around it.
    m_currentLocationFavoriteButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; }"));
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
    m_locationSelectionPopupButton = new ChooserPopup(m_locationSelectionContainer);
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
        " padding: 0 2px; color: white; }"
        "#locationSelectionPopupButton:focus { border: 1px solid rgba(255, 255, 255, 150);"
        " border-radius: 4px; }"
        "#locationSelectionPopupButton::drop-down { width: 0; border: none; }"));
    QPalette white = m_locationSelectionPopupButton->palette();
    for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) {
        white.setColor(role, Qt::white);
    }
    m_locationSelectionPopupButton->setPalette(white);
    // The list is the desktop's own menu, not white on the screen's blue.
    QAbstractItemView *list = m_locationSelectionPopupButton->view();
    m_locationSelectionPopupButton->setItemDelegate(new LocationMenuDelegate(list));
    list->setPalette(menuPalette());
    list->window()->setPalette(menuPalette());
    // The list follows the desktop turning light or dark: its colours and the add item's glyph.
    connect(&AppearanceObserver::shared(), &AppearanceObserver::appearanceChanged, this, [this] {
        QAbstractItemView *shown = m_locationSelectionPopupButton->view();
        shown->setPalette(menuPalette());
        shown->window()->setPalette(menuPalette());
        refreshLocationMenu();
    });
    connect(m_locationSelectionPopupButton, &QComboBox::activated, this,
            &MainViewController::locationSelectionAction);
    connect(m_locationSelectionPopupButton, &LocationChooser::addFavoriteRequested, this,
            &MainViewController::addFavoriteAction);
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
    // The slot keeps its height whatever shows in it, so the switch never jumps.
    const int descriptionHeight = m_bestLocationDescription->heightForWidth(
        ScreenParts::screenWidth - layout->contentsMargins().left() -
        layout->contentsMargins().right());
    boxSlot->setFixedHeight(
        std::max(int(mainScreenLook(VpnConnectionStatus::connected).locationBackgroundHeight),
                 int(mainScreenLook(VpnConnectionStatus::disconnected).locationBackgroundHeight) +
                     slotLayout->spacing() + descriptionHeight));
    layout->addWidget(boxSlot);

    m_protectedTimer = new QTimer(this);
    m_protectedTimer->setInterval(200);
    connect(m_protectedTimer, &QTimer::timeout, this, &MainViewController::updateProtectedTime);

    showLocationChoice();
    updateLocationContainers();
    m_connectionSwitch->setAnimated(false);
    updateConnectionSwitch();
    m_connectionSwitch->setAnimated(true);
    updateProtectionStatus();
    fitErrorText();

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
    const std::optional<UILocation> location = Settings::shared().connectedLocation();
    if (location && m_models.preferences) {
        m_models.preferences->toggleFavorite(*location,
                                             m_currentLocationFavoriteButton->isChecked());
    }
}

void MainViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refresh();
    // Hidden, the screen heard nothing: the location window may have stored a choice or a
    // favourite meanwhile, and the switch connects to what the chooser shows.
    showLocationChoice();
    for (const auto &observer : std::as_const(m_observers)) {
        disconnect(observer);
    }
    m_observers.clear();
    if (TunnelModel *tunnel = m_models.tunnel) {
        m_observers.append(connect(tunnel, &TunnelModel::vpnStatusChanged, this,
                                   &MainViewController::vpnStatusDidChange));
        // Where the tunnel leads may be news without a new status (another server of the
        // same request): the box follows it by itself.
        m_observers.append(connect(tunnel, &TunnelModel::connectedLocationChanged, this,
                                   &MainViewController::updateConnectionInfo));
        // Never inside the setter: the error text is applied on the next turn of the loop.
        m_observers.append(connect(tunnel, &TunnelModel::lastConnectionErrorMessageChanged, this,
                                   &MainViewController::updateError, Qt::QueuedConnection));
        m_observers.append(connect(tunnel, &TunnelModel::killSwitchRefusedChanged, this,
                                   &MainViewController::updateError, Qt::QueuedConnection));
    }
    observeLocations(true);
}

void MainViewController::refresh() {
    m_currentLocationTitleLabel->clear();
    m_currentLocationLabel->clear();
    m_protectionStatusDetail->clear();
    updateConnectionSwitch();
    // Hidden, nothing shows the time: the next show starts the count.
    if (m_models.tunnel && m_models.tunnel->connectedDate() && isVisible()) {
        startProtectedTimer(m_models.tunnel->connectedDate());
    }
    updateConnectionInfo();
    updateProtectionStatus();
    updateError();
}

void MainViewController::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Nothing shows the time while hidden; the next show counts it again from the connected
    // date, so the time shown then is right.
    m_protectedTimer->stop();
    for (const auto &observer : std::as_const(m_observers)) {
        disconnect(observer);
    }
    m_observers.clear();
    observeLocations(false);
}

void MainViewController::observeLocations(bool observe) {
    if (!m_locationObservers.isEmpty()) {
        mainViewControllerLog.debug(QStringLiteral("REMOVING observers"));
        for (const QMetaObject::Connection &observer : std::as_const(m_locationObservers)) {
            disconnect(observer);
        }
        m_locationObservers.clear();
    }
    if (!observe) {
        return;
    }
    PreferencesModel *preferences = m_models.preferences;
    if (!preferences) {
        return;
    }
    mainViewControllerLog.debug(QStringLiteral("ADDING observers"));
    m_locationObservers = {
        connect(preferences, &PreferencesModel::selectedLocationChanged, this,
                &MainViewController::locationChanged),
        connect(preferences, &PreferencesModel::favoritesChanged, this,
                &MainViewController::refreshLocationMenu),
    };
}

void MainViewController::updateConnectionSwitch(std::optional<VpnConnectionStatus> status) {
    const VpnConnectionStatus shown =
        status
            ? *status
            : (m_models.tunnel ? m_models.tunnel->vpnStatus() : VpnConnectionStatus::disconnected);
    mainViewControllerLog.debug(QStringLiteral("vpn status: %1").arg(stringValue(shown)));
    m_connectionSwitch->setState(connectionButtonState(shown));
}

void MainViewController::updateProtectionStatus() {
    m_protectionStatusLabel->setText(
        protectionStatusText(protectionStatus(m_connectionSwitch->state())));
}

void MainViewController::updateLocationContainers() {
    const bool connected =
        m_models.tunnel && m_models.tunnel->vpnStatus() == VpnConnectionStatus::connected;
    m_locationContainer->setVisible(connected);
    m_locationSelectionContainer->setVisible(!connected);
    m_locationBackgroundBox->setFixedHeight(connected ? 67 : 40);
    updateLocationSelectionButtons();
    updateBestLocationButton();
}

QComboBox *MainViewController::locationSelectionPopupButton() const {
    return m_locationSelectionPopupButton;
}

void MainViewController::showLocationChoice() {
    updateLocationCustomButton(showLocationMenu());
}

void MainViewController::refreshLocationMenu() {
    showLocationMenu();
}

UILocation MainViewController::showLocationMenu() {
    LocationChooser &popup = *m_locationSelectionPopupButton;
    const PreferencesModel *preferences = m_models.preferences;
    // Without a choice the screen stands on the best location, without storing it.
    const LocationMenu menu =
        locationMenu(preferences ? normalizedChoice(preferences->selectedLocation()) : std::nullopt,
                     preferences ? preferences->favorites() : std::vector<UILocation>{},
                     appearanceOf(menuPalette()) == Appearance::dark ? MenuAppearance::dark
                                                                     : MenuAppearance::light);
    popup.showMenu(menu);
    // The list as wide as its longest title, whatever the pop-up's own width.
    int widest = 0;
    for (const LocationMenuEntry &entry : menu.entries) {
        widest = std::max(widest, popup.view()->fontMetrics().horizontalAdvance(entry.title));
    }
    popup.view()->setMinimumWidth(widest + popup.iconSize().width() + 48);
    updateLocationSelectionButtons();
    return menu.choice;
}

void MainViewController::updateLocationCustomButton(const UILocation &location) {
    m_locationSelectionLabel->setText(location.displayName());
    showBestLocationHint(location.kind == LocationType::smart);
}

void MainViewController::updateBestLocationButton() {
    const std::optional<UILocation> shown =
        m_locationSelectionPopupButton->locationAt(m_locationSelectionPopupButton->currentIndex());
    showBestLocationHint(!shown || isBestLocation(*shown));
}

void MainViewController::showBestLocationHint(bool best) {
    // Over the chooser only: what the best location does, or the way back to it.
    const bool chooser = m_locationSelectionContainer->isVisibleTo(this);
    m_bestLocationButton->setVisible(!best && chooser);
    m_bestLocationDescription->setVisible(best && chooser);
}

void MainViewController::updateLocationSelectionButtons() {
    const std::optional<UILocation> shown =
        m_locationSelectionPopupButton->locationAt(m_locationSelectionPopupButton->currentIndex());
    const bool best = shown && shown->kind == LocationType::smart;
    m_locationSelectionClearButton->setVisible(!best);
    m_locationSelectionUpDownArrow->setVisible(best);
}

void MainViewController::locationSelectionAction(int index) {
    // The chooser has already put the add item and the titles back to the shown choice.
    const std::optional<UILocation> location = m_locationSelectionPopupButton->locationAt(index);
    if (!location) return;
    if (m_models.preferences) {
        m_models.preferences->setSelectedLocation(*location);
    }
    updateLocationCustomButton(*location);
    updateLocationSelectionButtons();
    updateBestLocationButton();
}

void MainViewController::useBestLocationAction() {
    if (m_models.actions) {
        m_models.actions->analytics().sendObjectClicked(
            UsageAnalytics::ObjectClickedSource::chooseBestServerButton);
    }
    LocationChooser &popup = *m_locationSelectionPopupButton;
    for (int index = 0; index < popup.count(); ++index) {
        const std::optional<UILocation> location = popup.locationAt(index);
        if (location && location->kind == LocationType::smart) {
            popup.choose(index);
            return;
        }
    }
}

void MainViewController::addFavoriteAction() {
    if (!m_models.actions) {
        return;
    }
    m_models.actions->showDetached(ContextItemIdentifier::countryList);
}

void MainViewController::locationChanged() {
    QPointer<MainViewController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                self->showLocationChoice();
            }
        },
        Qt::QueuedConnection);
}

void MainViewController::connectionButtonWillChangeState(ConnectionButtonState) {
    m_locationSelectionContainer->hide();
    m_locationContainer->hide();
    m_locationBackgroundBox->hide();
    m_bestLocationButton->hide();
    m_bestLocationDescription->hide();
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
    if (!m_models.tunnel || !m_models.actions) {
        return;
    }
    const ConnectionButtonState state = m_connectionSwitch->state();
    if (state == ConnectionButtonState::off) {
        m_models.tunnel->performDisconnect();
        return;
    }
    const std::optional<UILocation> location =
        m_locationSelectionPopupButton->locationAt(m_locationSelectionPopupButton->currentIndex());
    if (!location) {
        // Nothing to connect to: the switch goes back to what the tunnel does.
        updateConnectionSwitch();
        return;
    }
    m_models.actions->analytics().sendConnectionAttempt(UsageAnalytics::connectionType(*location),
                                                        ConnectionSource::mainConnectButton);
    m_models.tunnel->performConnect(*location, ConnectionInitiator::user);
}

void MainViewController::updateConnectionInfo() {
    if (!m_models.tunnel || !m_models.session) {
        return;
    }
    const std::optional<UILocation> connectedLocation = Settings::shared().connectedLocation();
    if (m_models.tunnel->vpnStatus() == VpnConnectionStatus::connected && connectedLocation) {
        if (connectedLocation->kind == LocationType::smart) {
            m_currentLocationFavoriteButton->hide();
        } else {
            const std::vector<UILocation> favorites = m_models.preferences
                                                          ? m_models.preferences->favorites()
                                                          : std::vector<UILocation>{};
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
        m_currentLocationLabel->setToolTip(m_currentLocationLabel->text());
        return;
    }
    const User *user = m_models.session->currentUser();
    if (!user) {
        return;
    }
    m_currentLocationTitleLabel->setText(
        localizedString("MainViewControllerCurrLocBrowsingFrom", "You are browsing from:"));
    showFlag(*m_currentLocationFlagImage, Settings::shared().userLocation().countryCode);
    const std::optional<Location> &location = user->location;
    m_currentLocationLabel->setText(location ? location->ip : QString());
    m_currentLocationLabel->setToolTip(m_currentLocationLabel->text());
}

void MainViewController::updateError() {
    const std::optional<QString> message =
        m_models.tunnel ? protectionDetailText(m_models.tunnel->lastConnectionErrorMessage(),
                                               m_models.tunnel->isKillSwitchRefused())
                        : std::nullopt;
    m_protectionStatusDetail->setText(message.value_or(QString()));
    m_protectionStatusDetail->setVisible(message.has_value());
    fitErrorText();
}

void MainViewController::fitErrorText() {
    // A text longer than the two lines kept for it takes the room it needs from the switch,
    // so that the steps after the first line are read too.
    const QMargins margins = layout()->contentsMargins();
    const int width = std::max(0, this->width() - margins.left() - margins.right());
    const int twoLines = 2 * m_protectionStatusDetail->fontMetrics().lineSpacing() + 2;
    m_protectionStatusDetail->setFixedHeight(
        std::max(twoLines, m_protectionStatusDetail->heightForWidth(width)));
}

void MainViewController::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitErrorText();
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

bool MainViewController::isProtectedTimeCounting() const {
    return m_protectedTimer->isActive();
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
    if (m_models.tunnel && m_models.tunnel->vpnStatus() == VpnConnectionStatus::connected) {
        startProtectedTimer(m_models.tunnel->connectedDate());
    } else {
        stopProtectedTimer();
    }
}
