/*
 * Lets the user choose a location to connect to at start-up and an application to launch after
 * connecting. Stored values flow into the widgets through reload, which runs at the end of
 * construction and whenever the page is shown. User actions flow the other way: each slot writes
 * its value at once, so there is no save step. The two check boxes also enable or disable the
 * controls below them and announce the change through featureToggled.
 */
#include "app/ui/rules/AdvancedStartupRulesViewController.h"

#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/ui/rules/ApplicationChooser.h"
#include "app/ui/rules/LocationSelectionPopupButton.h"
#include "platform/defaults/UserDefaults.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

// The widgets are created in the initializer list with this page as parent, so Qt deletes them
// with it. Settings and defaults are kept by reference and must outlive the page.
AdvancedStartupRulesViewController::AdvancedStartupRulesViewController(Settings &settings,
                                                                       UserDefaults &defaults,
                                                                       QWidget *parent)
    : QWidget(parent),
      m_settings(settings),
      m_defaults(defaults),
      m_description(new QLabel(this)),
      m_autoConnect(new QCheckBox(this)),
      m_autoConnectSubLabel(new QLabel(this)),
      m_locationLabel(new QLabel(this)),
      m_location(new LocationSelectionPopupButton(this)),
      m_autoAppLaunch(new QCheckBox(this)),
      m_autoLaunchSubLabel(new QLabel(this)),
      m_applicationLabel(new QLabel(this)),
      m_applicationButton(new QPushButton(this)),
      m_selectApplication(new QPushButton(this)) {
    setObjectName(QStringLiteral("AdvancedStartupRulesViewController"));
    m_description->setWordWrap(true);
    m_description->setText(localizedString("StartupRulesDescription",
                                           "Enjoy complete privacy on your terms.\nCreate your "
                                           "own privacy triggers with Startup Rules and secure "
                                           "your data."));
    m_autoConnect->setText(localizedString("StartupRulesAutoConnect", "Auto connect on startup"));
    m_autoConnectSubLabel->setText(localizedString(
        "StartupRulesAutoConnectDescription", "Select a location to connect to automatically."));
    m_locationLabel->setText(localizedString("StartupRulesLocationLabel", "Location:"));
    m_autoAppLaunch->setText(localizedString("StartupRulesAutoAppLaunch", "Auto app launch"));
    m_autoLaunchSubLabel->setWordWrap(true);
    // The name is put in after the lookup, so a translation may place "%@" anywhere in the
    // sentence.
    m_autoLaunchSubLabel->setText(
        localizedString("StartupRulesAutoAppLaunchDescription",
                        "Choose which app automatically starts after %@ establishes a VPN "
                        "connection for you.")
            .replace(QLatin1String("%@"), QLatin1String("Quorlin")));
    m_applicationLabel->setText(localizedString("StartupRulesApplicationLabel", "Application:"));
    m_applicationButton->setText(localizedString("StartupRulesApplicationNone", "none"));
    m_applicationButton->setFlat(true);
    m_selectApplication->setText(localizedString("StartupRulesSelectButton", "Select..."));
    m_locationLabel->setBuddy(m_location);
    // On Linux a combo box reads as its choice; the caption comes as its buddy and description.
    m_location->setAccessibleName(m_locationLabel->text());
    m_location->setAccessibleDescription(m_locationLabel->text());
    m_applicationLabel->setBuddy(m_applicationButton);
    // The button's own text is the name of the chosen application, so the label's text is given as
    // accessible name to tell what the button is for.
    m_applicationButton->setAccessibleName(m_applicationLabel->text());

    // Kept in a member so that the way of choosing can be exchanged without changing
    // selectApplicationAction. This default searches the standard application folders each time it
    // runs, so newly installed programs turn up. No value means no choice was made, either by
    // cancelling or by accepting without an entry.
    m_picker = [](QWidget *parent) -> std::optional<SavedApplication> {
        ApplicationChooser chooser(
            DesktopEntries::installed(
                QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)),
            localizedString("StartupRulesSelectAppTitle", "Select app"), parent);
        if (chooser.exec() != QDialog::Accepted) return std::nullopt;
        const auto entry = chooser.chosen();
        if (!entry) return std::nullopt;
        return DesktopEntries::savedApplication(*entry);
    };

    // QCheckBox::clicked and QComboBox::activated are emitted for user actions only, not for
    // setChecked or setCurrentIndex. With toggled or currentIndexChanged, reload would write the
    // settings back and report features that nobody switched.
    connect(m_autoConnect, &QCheckBox::clicked, this,
            &AdvancedStartupRulesViewController::autoConnectAction);
    connect(m_location, &QComboBox::activated, this,
            &AdvancedStartupRulesViewController::locationSelectionAction);
    connect(m_autoAppLaunch, &QCheckBox::clicked, this,
            &AdvancedStartupRulesViewController::autoAppLaunchAction);
    connect(m_selectApplication, &QPushButton::clicked, this,
            &AdvancedStartupRulesViewController::selectApplicationAction);
    // The application's name opens the same chooser as the "Select..." button.
    connect(m_applicationButton, &QPushButton::clicked, this,
            &AdvancedStartupRulesViewController::selectApplicationAction);

    auto *locationForm = new QFormLayout;
    // Keeps the location pop-up at its preferred width instead of letting it stretch with the
    // window.
    locationForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    locationForm->addRow(m_locationLabel, m_location);
    // The chosen application's name beside its label, the button to change it next to it.
    auto *applicationRow = new QHBoxLayout;
    applicationRow->addWidget(m_applicationButton);
    applicationRow->addWidget(m_selectApplication);
    applicationRow->addStretch(1);
    auto *applicationForm = new QFormLayout;
    applicationForm->addRow(m_applicationLabel, applicationRow);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_description);
    layout->addWidget(m_autoConnect);
    layout->addWidget(m_autoConnectSubLabel);
    layout->addLayout(locationForm);
    layout->addSpacing(12);
    layout->addWidget(m_autoAppLaunch);
    layout->addWidget(m_autoLaunchSubLabel);
    layout->addLayout(applicationForm);
    layout->addStretch(1);
    // Set explicitly so that the focus follows the visual order. Each call links one pair, so the
    // second widget of a call has to be the first of the next; a new control must be inserted into
    // this chain.
    setTabOrder(m_autoConnect, m_location);
    setTabOrder(m_location, m_autoAppLaunch);
    setTabOrder(m_autoAppLaunch, m_applicationButton);
    setTabOrder(m_applicationButton, m_selectApplication);
    reload();
}

// Reads the settings again on each showing, so changes made elsewhere while the page was hidden
// appear.
void AdvancedStartupRulesViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    reload();
}

// Goes from settings to widgets only and stores nothing, so it may be called at any time. Each
// check box and the controls that depend on it are set from the same value and cannot disagree.
void AdvancedStartupRulesViewController::reload() {
    const bool connectOnStartUp = m_settings.connectOnStartUp();
    m_autoConnect->setChecked(connectOnStartUp);
    setLocationControlsEnabled(connectOnStartUp);
    m_location->setFavoriteLocations(m_settings.favorites());
    m_location->setSelectedLocation(m_settings.startUpDefaultNetwork());
    m_location->setPopupThemeUsage(LocationPopupThemeUsage::light);
    m_location->refreshLocationMenu();

    const bool autoAppLaunch = m_settings.autoAppLaunch();
    m_autoAppLaunch->setChecked(autoAppLaunch);
    setApplicationControlsEnabled(autoAppLaunch);
    // Without a saved application the button keeps its present text, which is "none" after
    // construction.
    if (const auto application = m_settings.savedStartupApplication()) {
        showApplication(*application);
    }
}

// The check box itself is left out, because it must stay usable to switch the feature on again.
// The same holds for setApplicationControlsEnabled.
void AdvancedStartupRulesViewController::setLocationControlsEnabled(bool enabled) {
    m_autoConnectSubLabel->setEnabled(enabled);
    m_locationLabel->setEnabled(enabled);
    m_location->setEnabled(enabled);
}

void AdvancedStartupRulesViewController::setApplicationControlsEnabled(bool enabled) {
    m_autoLaunchSubLabel->setEnabled(enabled);
    m_applicationLabel->setEnabled(enabled);
    m_applicationButton->setEnabled(enabled);
    m_selectApplication->setEnabled(enabled);
}

void AdvancedStartupRulesViewController::storeLocation(const UILocation &location) {
    // An encoding failure keeps the stored location.
    if (const auto data = location.data()) {
        m_defaults.set(*data, rawValue(UserDefaultKeys::startUpDefaultNetwork));
    }
}

void AdvancedStartupRulesViewController::locationSelectionAction(int index) {
    // The add item carries no location: it opens the country list instead.
    const std::optional<UILocation> location = m_location->locationAt(index);
    if (!location) return;
    storeLocation(*location);
    // The pop-up is set only when it does not already show the chosen location. The empty case is
    // tested first, since dereferencing an empty optional would be undefined.
    const std::optional<UILocation> shown = m_location->selectedLocation();
    if (!shown || !(*shown == *location)) m_location->setSelectedLocation(location);
}

// Switching off stores the flag but leaves the stored location alone, so switching on again brings
// back the earlier choice.
void AdvancedStartupRulesViewController::autoConnectAction() {
    const bool on = m_autoConnect->isChecked();
    m_defaults.set(on, rawValue(UserDefaultKeys::connectOnStartUp));
    setLocationControlsEnabled(on);
    // The pop-up can display a location that was never picked and so never stored. Switching on
    // then stores the displayed one, so the rule has the location the user sees. If the current
    // item carries no location, nothing is stored.
    if (on && !m_settings.startUpDefaultNetwork()) {
        if (const auto location = m_location->locationAt(m_location->currentIndex())) {
            storeLocation(*location);
        }
    }
    emit featureToggled(TrackingFeature::autoConnectOnStartup, on);
}

// Only the flag is written: switching on does not open the chooser, and switching off keeps the
// saved application.
void AdvancedStartupRulesViewController::autoAppLaunchAction() {
    const bool on = m_autoAppLaunch->isChecked();
    m_defaults.set(on, rawValue(UserDefaultKeys::autoAppLaunch));
    setApplicationControlsEnabled(on);
    emit featureToggled(TrackingFeature::autoAppLaunch, on);
}

// Cancelling leaves both the button and the saved application as they were. The picker gets this
// page as parent, so the dialog belongs to its window.
void AdvancedStartupRulesViewController::selectApplicationAction() {
    if (!m_picker) return;
    const std::optional<SavedApplication> application = m_picker(this);
    if (!application) return;
    showApplication(*application);
    m_settings.setSavedStartupApplication(*application);
}

void AdvancedStartupRulesViewController::showApplication(const SavedApplication &application) {
    // Starts as a null pixmap and stays so when the application has no icon data or the data
    // cannot be decoded. It is set on the button even then, which removes the icon of the
    // application shown before.
    QPixmap icon;
    if (!application.icon.isEmpty()) icon.loadFromData(application.icon);
    m_applicationButton->setIcon(QIcon(icon));
    m_applicationButton->setText(application.displayName);
}
