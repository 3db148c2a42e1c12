#pragma once

#include "app/core/location/UILocation.h"
#include "app/models/ScreenModels.h"
#include "app/ui/controls/ConnectionSwitch.h"
#include "app/ui/popover/MainScreenLook.h"

#include <QDateTime>
#include <QWidget>
#include <cstdint>
#include <optional>

class LocationChooser;
class QComboBox;
class QLabel;
class QTimer;
class QToolButton;
class RoundedButton;

// The screen of a signed-in user: whether the VPN protects the computer, for how long, the
// error of the last attempt, the connected location (while connected) or the location to
// connect to, and the connect switch. It reaches the program through its models and watches
// them while it is on screen; what they hold is read again each time it comes on screen.
class MainViewController : public QWidget, public ConnectionButtonDelegate {
    Q_OBJECT

public:
    explicit MainViewController(const ScreenModels &models, QWidget *parent = nullptr);
    ~MainViewController() override;

    ConnectionSwitch *connectionSwitch() const { return m_connectionSwitch; }
    QLabel *protectionStatusLabel() const { return m_protectionStatusLabel; }
    QLabel *protectionTime() const { return m_protectionTime; }
    QLabel *protectionStatusDetail() const { return m_protectionStatusDetail; }
    QWidget *locationContainer() const { return m_locationContainer; }
    QWidget *locationSelectionContainer() const { return m_locationSelectionContainer; }
    QLabel *currentLocationTitleLabel() const { return m_currentLocationTitleLabel; }
    QLabel *currentLocationLabel() const { return m_currentLocationLabel; }
    QLabel *currentLocationFlagImage() const { return m_currentLocationFlagImage; }
    QToolButton *currentLocationFavoriteButton() const { return m_currentLocationFavoriteButton; }
    QLabel *locationSelectionLabel() const { return m_locationSelectionLabel; }
    QComboBox *locationSelectionPopupButton() const;
    RoundedButton *bestLocationButton() const { return m_bestLocationButton; }
    QLabel *bestLocationDescription() const { return m_bestLocationDescription; }
    QLabel *locationSelectionUpDownArrow() const { return m_locationSelectionUpDownArrow; }
    QToolButton *locationSelectionClearButton() const { return m_locationSelectionClearButton; }

    // The tunnel's part read again from the core: the switch, the time, the connected box and
    // the error. The chooser reads the stored locations each time the screen comes on screen
    // and follows them while it is shown.
    void refresh();
    // The switch follows a tunnel status (the delegate's when none is given).
    void updateConnectionSwitch(std::optional<VpnConnectionStatus> status = std::nullopt);
    void updateProtectionStatus();
    void updateConnectionInfo();
    void updateError();
    // The connected time counts from `date`; none empties it.
    void startProtectedTimer(const std::optional<QDateTime> &date);
    void stopProtectedTimer();
    void updateProtectedTime();
    // Whether the connected time is being counted on screen now.
    bool isProtectedTimeCounting() const;
    void connectionSwitchClicked();
    // The connected location becomes a favourite, or no longer one, as the button says.
    void favoriteButtonClicked();
    void locationModifiedNotification(const QVariant &object);

    // The location chooser. Shows what the preferences model holds: the stored choice (the
    // best location when none is stored) and the favourites.
    void showLocationChoice();
    void refreshLocationMenu();
    void updateLocationCustomButton(const UILocation &location);
    void updateLocationSelectionButtons();
    // The pop-up's choice at `index`: stored as the selected location; the add item opens
    // the country list instead and the choice stays where it was.
    void locationSelectionAction(int index);
    void useBestLocationAction();
    void addFavoriteAction();
    // A new stored choice: shown on the next turn, once its sender has finished storing.
    void locationChanged();

    // ConnectionButtonDelegate
    void connectionButtonWillChangeState(ConnectionButtonState state) override;
    void connectionButtonDidChangeState(ConnectionButtonState state) override;
    void connectionButtonClicked(ConnectionButtonState from, ConnectionButtonState to) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void vpnStatusDidChange();
    void updateLocationContainers();
    void updateBestLocationButton();
    void showBestLocationHint(bool best);
    void fitErrorText();
    void observeLocations(bool observe);
    // Builds and shows the menu; answers the location it shows as the choice.
    UILocation showLocationMenu();

    ScreenModels m_models;
    ConnectionSwitch *m_connectionSwitch = nullptr;
    QLabel *m_protectionStatusLabel = nullptr;
    QLabel *m_protectionTime = nullptr;
    QLabel *m_protectionStatusDetail = nullptr;
    QWidget *m_locationBackgroundBox = nullptr;
    QWidget *m_locationContainer = nullptr;
    QLabel *m_currentLocationFlagImage = nullptr;
    QLabel *m_currentLocationTitleLabel = nullptr;
    QLabel *m_currentLocationLabel = nullptr;
    QToolButton *m_currentLocationFavoriteButton = nullptr;
    QWidget *m_locationSelectionContainer = nullptr;
    QLabel *m_connectToLabel = nullptr;
    QLabel *m_bestLocationDescription = nullptr;
    QLabel *m_locationSelectionLabel = nullptr;
    LocationChooser *m_locationSelectionPopupButton = nullptr;
    RoundedButton *m_bestLocationButton = nullptr;
    QLabel *m_locationSelectionUpDownArrow = nullptr;
    QToolButton *m_locationSelectionClearButton = nullptr;
    // The stored locations, while the screen is shown.
    QList<QMetaObject::Connection> m_locationObservers;
    QTimer *m_protectedTimer = nullptr;
    std::optional<QDateTime> m_connectedDate;
    QList<QMetaObject::Connection> m_observers;
    std::uint64_t m_locationModifiedObserver = 0;
};
