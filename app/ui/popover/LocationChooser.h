#pragma once

#include "app/core/location/UILocation.h"
#include "app/tracking/UsageAnalytics.h"

#include <QString>
#include <optional>
#include <vector>

// What the main screen's location chooser offers, decided without a widget: the best
// location, the current choice, the favourites by category and the item that adds one.

// The best location: the fastest server near the user, chosen by the service.
UILocation bestLocation();
// Recognised by its kind and category, never by its name, which is translated: a choice
// stored under another language is still the best location.
bool isBestLocation(const UILocation &location);
// Whether two locations are the same choice: two best locations are, whatever their names;
// otherwise location equality.
bool sameChoice(const UILocation &a, const UILocation &b);

// Whether the menu is drawn light or dark: the add item's glyph is white on dark menus only.
enum class MenuAppearance { light, dark };

struct LocationMenuEntry {
    enum class Kind { location, section, separator, addFavorite };
    Kind kind = Kind::separator;
    QString title;
    // The named image: "ic_smartlocation_menu", a country code followed by "_menu" (the
    // country's flag), the add glyph; empty for none.
    QString imageName;
    // Set exactly for location items.
    std::optional<UILocation> location;
    bool enabled = true;
};

struct LocationMenu {
    std::vector<LocationMenuEntry> entries;
    // The entry selected when the menu is shown; always a location item.
    int selected = 0;
    // The location that entry stands for: the best location when nothing was chosen.
    UILocation choice;
};

// The chooser's menu: the best location; the current choice right after it unless an equal
// favourite is listed below (so the chooser never connects somewhere other than it shows);
// a separator when there are favourites; the favourites of the categories general,
// downloading and streaming under their titles, in stored order; a separator and the add
// item. Favourites of other categories, or without one, are not listed.
LocationMenu locationMenu(const std::optional<UILocation> &selected,
                          const std::vector<UILocation> &favorites, MenuAppearance appearance);

// The image of a location item: the icon's "_menu" variant for the best location and the
// current choice, the country's for a favourite; empty when the name part is absent.
QString menuImageName(const std::optional<QString> &base);
