#pragma once

#include "app/core/location/UILocation.h"
#include "app/core/settings/SavedApplication.h"
#include "app/tracking/TrackingVocabulary.h"
#include "app/ui/rules/LocationSelectionPopupButton.h"

#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class Settings;
class UserDefaults;

// The start-up rules tab: connect to a chosen location after the start-up sign-in, and launch
// a chosen application once a connection is established.
class AdvancedStartupRulesViewController final : public QWidget {
    Q_OBJECT
public:
    // Offers the installed applications and answers the chosen one's record.
    using ApplicationPicker = std::function<std::optional<SavedApplication>(QWidget *parent)>;

    // Both outlive the tab; `defaults` are the ones behind `settings`.
    AdvancedStartupRulesViewController(Settings &settings, UserDefaults &defaults,
                                       QWidget *parent = nullptr);

    void setApplicationPicker(ApplicationPicker picker) { m_picker = std::move(picker); }

    QCheckBox *autoConnectOnStartupButton() const { return m_autoConnect; }
    LocationSelectionPopupButton *locationSelectionPopup() const { return m_location; }
    QCheckBox *autoAppLaunchCheckBox() const { return m_autoAppLaunch; }
    QPushButton *applicationButton() const { return m_applicationButton; }
    QPushButton *selectApplicationButton() const { return m_selectApplication; }

    // Reads the rules from the defaults into the controls.
    void reload();

signals:
    // The user switched a rule on or off.
    void featureToggled(TrackingFeature feature, bool on);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void locationSelectionAction(int index);
    void autoConnectAction();
    void autoAppLaunchAction();
    void selectApplicationAction();
    void storeLocation(const UILocation &location);
    void showApplication(const SavedApplication &application);
    void setLocationControlsEnabled(bool enabled);
    void setApplicationControlsEnabled(bool enabled);

    Settings &m_settings;
    UserDefaults &m_defaults;
    ApplicationPicker m_picker;
    QLabel *m_description;
    QCheckBox *m_autoConnect;
    QLabel *m_autoConnectSubLabel;
    QLabel *m_locationLabel;
    LocationSelectionPopupButton *m_location;
    QCheckBox *m_autoAppLaunch;
    QLabel *m_autoLaunchSubLabel;
    QLabel *m_applicationLabel;
    QPushButton *m_applicationButton;
    QPushButton *m_selectApplication;
};
