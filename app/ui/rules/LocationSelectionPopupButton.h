#pragma once

#include "app/core/location/UILocation.h"
#include "app/ui/controls/LocationChooser.h"

#include <functional>
#include <optional>
#include <vector>

// Whether the pop-up sits on a light or a dark surface: the add item's glyph is grey on light
// ones and white on dark ones.
using LocationPopupThemeUsage = MenuAppearance;

// The menu of the start-up location pop-up: the location chooser's, with texts under keys of
// its own, each favourite's own icon, the grey add glyph on light surfaces, and as `choice`
// the value of the item that
// stands for the chosen location (the best location when nothing was chosen, the listed
// favourite when the chosen location equals one).
LocationMenu locationSelectionMenu(const std::optional<UILocation> &selectedLocation,
                                   const std::vector<UILocation> &favoriteLocations,
                                   LocationPopupThemeUsage theme);

// The pop-up that offers the start-up locations. Its owner fills the inputs, rebuilds the menu
// and handles the choice through `activated`, reading the chosen location with `locationAt`.
// The add item raises `addFavoriteRequested` instead (the program opens the country list), and
// never becomes the shown choice.
class LocationSelectionPopupButton final : public LocationChooser {
    Q_OBJECT
public:
    explicit LocationSelectionPopupButton(QWidget *parent = nullptr);

    std::optional<UILocation> selectedLocation() const { return m_selectedLocation; }
    void setSelectedLocation(std::optional<UILocation> location);
    const std::vector<UILocation> &favoriteLocations() const { return m_favoriteLocations; }
    void setFavoriteLocations(std::vector<UILocation> locations);
    LocationPopupThemeUsage popupThemeUsage() const { return m_popupThemeUsage; }
    void setPopupThemeUsage(LocationPopupThemeUsage usage) { m_popupThemeUsage = usage; }

    // Rebuilds the menu from the three inputs; later changes show only after the next rebuild.
    void refreshLocationMenu();

private:
    std::optional<UILocation> m_selectedLocation;
    std::vector<UILocation> m_favoriteLocations;
    LocationPopupThemeUsage m_popupThemeUsage = LocationPopupThemeUsage::dark;
};
