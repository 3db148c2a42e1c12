/*
 * Builds the location menu as plain data, without any widget. locationMenu() puts the best
 * location first, then a choice that would otherwise be missing, then the favourites by section,
 * and last the entry for adding one. It also works out the index of the selected entry, which has
 * to match the positions in the finished list. sameChoice() decides what counts as the selected
 * location, and it treats the different forms of the best location as one.
 */
#include "app/ui/popover/LocationChooser.h"

#include "app/core/support/LocalizedString.h"

#include <algorithm>

namespace {

// The image is passed in because callers differ: the best location and an added choice use their
// icon name, favourites their country code.
LocationMenuEntry locationEntry(const UILocation &location, const QString &imageName) {
    LocationMenuEntry entry;
    entry.kind = LocationMenuEntry::Kind::location;
    entry.title = location.displayName();
    entry.imageName = imageName;
    entry.location = location;
    return entry;
}

// A default-constructed entry stands for a separator, so the defaults of LocationMenuEntry must
// keep that meaning.
LocationMenuEntry separator() {
    return LocationMenuEntry{};
}

struct Section {
    LocationCategory category;
    QString title;
};

}  // namespace

UILocation bestLocation() {
    return UILocation{.kind = LocationType::smart,
                      .name = localizedString("MainViewControllerSmartLocBestLoc", "Best location"),
                      .iconName = QStringLiteral("ic_smartlocation"),
                      .category = LocationCategory::general};
}

// Two categories count, general and smart. A smart location of another category, such as
// streaming, is a choice of its own.
bool isBestLocation(const UILocation &location) {
    return location.kind == LocationType::smart &&
           (location.category == LocationCategory::general ||
            location.category == LocationCategory::smart);
}

// Two best locations are equal even if their names or categories differ, for example one general
// and one smart. If only one side is a best location the answer is false; the full comparison is
// left to all other pairs.
bool sameChoice(const UILocation &a, const UILocation &b) {
    if (isBestLocation(a) || isBestLocation(b)) {
        return isBestLocation(a) && isBestLocation(b);
    }
    return a == b;
}

// "de" becomes "de_menu". A missing or empty base gives an empty name, not a bare "_menu".
QString menuImageName(const std::optional<QString> &base) {
    if (!base || base->isEmpty()) {
        return {};
    }
    return *base + QStringLiteral("_menu");
}

LocationMenu locationMenu(const std::optional<UILocation> &selected,
                          const std::vector<UILocation> &favorites, MenuAppearance appearance) {
    LocationMenu menu;
    const UILocation best = bestLocation();
    menu.entries.push_back(locationEntry(best, menuImageName(best.iconName)));
    menu.choice = selected ? *selected : best;
    // Index 0 is the best location pushed above; it stays selected unless the code below finds the
    // choice at another place.
    menu.selected = 0;

    // The order here is the order in the menu. Favourites of a category not named here get no
    // entry in the sections.
    const std::vector<Section> sections{
        {LocationCategory::general, localizedString("MainViewControllerFavorites", "Favorites")},
        {LocationCategory::downloading,
         localizedString("MainViewControllerDownloading", "Downloading")},
        {LocationCategory::streaming, localizedString("MainViewControllerStreaming", "Streaming")},
    };
    const auto listed = [&sections](const UILocation &favorite) {
        return std::any_of(sections.begin(), sections.end(), [&favorite](const Section &s) {
            return favorite.category == s.category;
        });
    };
    const bool choiceIsBest = isBestLocation(menu.choice);
    // A favourite counts only if its category has a section. One that matches the choice but has
    // no section would not be visible, so the choice is then added on its own.
    const bool choiceListed =
        !choiceIsBest &&
        std::any_of(favorites.begin(), favorites.end(), [&](const UILocation &favorite) {
            return listed(favorite) && sameChoice(favorite, menu.choice);
        });
    if (!choiceIsBest && !choiceListed) {
        // A choice the menu would not show otherwise (a location picked in the lists, a
        // private-IP favourite) stays visible, so the switch connects to what it shows.
        menu.entries.push_back(locationEntry(menu.choice, menuImageName(menu.choice.iconName)));
        menu.selected = 1;
    }

    if (!favorites.empty()) {
        menu.entries.push_back(separator());
    }
    for (const Section &section : sections) {
        const bool any =
            std::any_of(favorites.begin(), favorites.end(),
                        [&section](const UILocation &f) { return f.category == section.category; });
        if (!any) {
            continue;
        }
        LocationMenuEntry title;
        title.kind = LocationMenuEntry::Kind::section;
        title.title = section.title;
        // A heading only names its section, so it is disabled and cannot be picked.
        title.enabled = false;
        menu.entries.push_back(title);
        for (const UILocation &favorite : favorites) {
            if (favorite.category != section.category) {
                continue;
            }
            menu.entries.push_back(locationEntry(favorite, menuImageName(favorite.countryCode)));
            // The index is that of the entry just pushed: best location, separator, heading and
            // one favourite make four entries, so it is 3. The choiceListed test matters when the
            // best location is chosen: a favourite that is itself a best location would match too
            // and move the selection away from index 0.
            if (choiceListed && sameChoice(favorite, menu.choice)) {
                menu.selected = int(menu.entries.size()) - 1;
            }
        }
    }

    // Added whatever came before: without favourites and with the best location chosen, the menu
    // has three entries, namely that location, this separator and the add entry.
    menu.entries.push_back(separator());
    LocationMenuEntry add;
    add.kind = LocationMenuEntry::Kind::addFavorite;
    add.title = localizedString("MainViewControllerAddNewfavourite", "Add new favorite...");
    add.imageName = appearance == MenuAppearance::dark ? QStringLiteral("ic_add_location_white")
                                                       : QStringLiteral("ic_add_location");
    menu.entries.push_back(add);
    return menu;
}
