/*
 * Provides the location pop-up of the start-up rule. The setters only store the selection and the
 * favourites; refreshLocationMenu builds the menu from both and shows it, so it has to be called
 * after them.
 */
#include "app/ui/rules/LocationSelectionPopupButton.h"

#include "app/core/support/LocalizedString.h"

namespace {

// Keys of the start-up rule's own, apart from the main screen's.
LocationMenuTexts startupRuleMenuTexts() {
    return {
        .bestLocation = localizedString("Best location", "Best location"),
        .favorites = localizedString("Favorites", "Favorites"),
        .downloading = localizedString("Downloading", "Downloading"),
        .streaming = localizedString("Streaming", "Streaming"),
        .addFavorite = localizedString("Add new favorite...", "Add new favorite..."),
    };
}

}  // namespace

// Builds the menu from its arguments alone, so it can be used without a widget.
LocationMenu locationSelectionMenu(const std::optional<UILocation> &selectedLocation,
                                   const std::vector<UILocation> &favoriteLocations,
                                   LocationPopupThemeUsage theme) {
    return locationMenu(selectedLocation, favoriteLocations, theme,
                        {.favouriteFlagFromCountry = false,
                         .choiceFromMenu = true,
                         .lightAddImage = QStringLiteral("ic_add_location_grey"),
                         .texts = startupRuleMenuTexts()});
}

LocationSelectionPopupButton::LocationSelectionPopupButton(QWidget *parent)
    : LocationChooser(parent) {
    setObjectName(QStringLiteral("LocationSelectionPopupButton"));
    setIconSize(QSize(18, 18));
    setAddImageSize(QSize(20, 20));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

// The visible menu keeps its old selection until the next refresh.
void LocationSelectionPopupButton::setSelectedLocation(std::optional<UILocation> location) {
    m_selectedLocation = std::move(location);
}

void LocationSelectionPopupButton::setFavoriteLocations(std::vector<UILocation> locations) {
    m_favoriteLocations = std::move(locations);
}

// Call this after either setter; one call covers changes to both.
void LocationSelectionPopupButton::refreshLocationMenu() {
    const LocationMenu menu =
        locationSelectionMenu(m_selectedLocation, m_favoriteLocations, m_popupThemeUsage);
    // The builder may answer a different choice from the one passed in. Keeping it makes the
    // stored selection agree with the menu, and the next refresh starts from it.
    m_selectedLocation = menu.choice;
    showMenu(menu);
}
