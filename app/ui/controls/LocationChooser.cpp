/*
 * Builds the location menu as plain data and shows it in a combo box. locationMenu turns the
 * current choice and the favourites into a list of entries plus the index of the selected one;
 * showMenu gives each entry one row, so that index is also the row to select. Each row except a
 * separator carries its kind, and a location row its location as well, and the activation handler
 * reads these back to tell a real choice from the add item. The handler relies on the last chosen
 * row, which showMenu must have set for the current rows.
 */
#include "app/ui/controls/LocationChooser.h"

#include "app/core/support/LocalizedString.h"
#include "app/ui/controls/ImageResizing.h"
#include "app/ui/controls/Images.h"

#include <QStandardItemModel>
#include <algorithm>

namespace {

// The location an item stands for is its data, as a pop-up's current data is read.
constexpr int locationRole = Qt::UserRole;
// Separator rows are left without this value; kindAt relies on that to recognise them.
constexpr int kindRole = Qt::UserRole + 1;

LocationMenuEntry locationEntry(const UILocation &location, const QString &imageName) {
    LocationMenuEntry entry;
    entry.kind = LocationMenuEntry::Kind::location;
    entry.title = location.displayName();
    entry.imageName = imageName;
    entry.location = location;
    return entry;
}

struct Section {
    LocationCategory category;
    QString title;
};

// A two-letter name before "_menu" is a country: its flag. Anything else is our artwork.
QIcon menuIcon(const QString &imageName) {
    static const QString suffix = QStringLiteral("_menu");
    // The suffix has five characters, so "de_menu" with seven is a flag, while
    // "ic_smartlocation_menu" is looked up among the named images.
    if (imageName.endsWith(suffix) && imageName.size() == suffix.size() + 2) {
        return Images::flag(imageName.chopped(suffix.size()));
    }
    return Images::icon(imageName);
}

QIcon sizedIcon(const QString &imageName, QSize size) {
    if (!Images::exists(imageName)) return {};
    const auto resized = resizedImage(Images::pixmap(imageName, size).toImage(), size);
    return resized ? QIcon(QPixmap::fromImage(*resized)) : QIcon();
}

}  // namespace

UILocation bestLocation() {
    return UILocation{.kind = LocationType::smart,
                      .name = localizedString("MainViewControllerSmartLocBestLoc", "Best location"),
                      .iconName = QStringLiteral("ic_smartlocation"),
                      .category = LocationCategory::general};
}

// A smart location in another category, such as streaming, does not count as the best one and is
// compared by plain equality in sameChoice.
bool isBestLocation(const UILocation &location) {
    return location.kind == LocationType::smart &&
           (location.category == LocationCategory::general ||
            location.category == LocationCategory::smart);
}

bool sameChoice(const UILocation &a, const UILocation &b) {
    if (isBestLocation(a) || isBestLocation(b)) {
        return isBestLocation(a) && isBestLocation(b);
    }
    return a == b;
}

QString menuImageName(const std::optional<QString> &base) {
    if (!base || base->isEmpty()) {
        return {};
    }
    return *base + QStringLiteral("_menu");
}

LocationMenuTexts mainScreenMenuTexts() {
    return {
        .bestLocation = bestLocation().name.value_or(QString()),
        .favorites = localizedString("MainViewControllerFavorites", "Favorites"),
        .downloading = localizedString("MainViewControllerDownloading", "Downloading"),
        .streaming = localizedString("MainViewControllerStreaming", "Streaming"),
        .addFavorite = localizedString("MainViewControllerAddNewfavourite", "Add new favorite..."),
    };
}

LocationMenu locationMenu(const std::optional<UILocation> &selected,
                          const std::vector<UILocation> &favorites, MenuAppearance appearance,
                          const LocationMenuOptions &options) {
    LocationMenu menu;
    UILocation best = bestLocation();
    best.name = options.texts.bestLocation;
    menu.entries.push_back(locationEntry(best, menuImageName(best.iconName)));
    // With choiceFromMenu a stored best location is replaced by the menu's own, which bears the
    // name from the options; without it the stored value is kept, even if its name differs from
    // the title shown.
    menu.choice =
        selected && !(options.choiceFromMenu && isBestLocation(*selected)) ? *selected : best;
    menu.selected = 0;

    const std::vector<Section> sections{
        {LocationCategory::general, options.texts.favorites},
        {LocationCategory::downloading, options.texts.downloading},
        {LocationCategory::streaming, options.texts.streaming},
    };
    // Only a favourite whose category has a section gets a row. One outside them must not count as
    // listed, or the choice equal to it would appear nowhere in the menu.
    const auto listed = [&sections](const UILocation &favorite) {
        return std::any_of(sections.begin(), sections.end(), [&favorite](const Section &s) {
            return favorite.category == s.category;
        });
    };
    const bool choiceIsBest = isBestLocation(menu.choice);
    // The best location is not searched for, since entry 0 already stands for it.
    const auto listedChoice =
        choiceIsBest
            ? favorites.end()
            : std::find_if(favorites.begin(), favorites.end(), [&](const UILocation &favorite) {
                  return listed(favorite) && sameChoice(favorite, menu.choice);
              });
    const bool choiceListed = listedChoice != favorites.end();
    // Takes the value of the first equal favourite in stored order, so details that equality may
    // ignore come from the favourites rather than from the stored choice.
    if (choiceListed && options.choiceFromMenu) menu.choice = *listedChoice;
    if (!choiceIsBest && !choiceListed) {
        // A choice the menu would not show otherwise (a location picked in the lists, a
        // private-IP favourite) stays visible, so the switch connects to what it shows.
        menu.entries.push_back(locationEntry(menu.choice, menuImageName(menu.choice.iconName)));
        // Entry 0 is the best location and nothing else has been added yet, so the extra entry is
        // at index 1.
        menu.selected = 1;
    }

    if (!favorites.empty()) {
        menu.entries.push_back(LocationMenuEntry{});
    }
    for (const Section &section : sections) {
        // A section without favourites is left out together with its title.
        const bool any =
            std::any_of(favorites.begin(), favorites.end(),
                        [&section](const UILocation &f) { return f.category == section.category; });
        if (!any) {
            continue;
        }
        LocationMenuEntry title;
        title.kind = LocationMenuEntry::Kind::section;
        title.title = section.title;
        title.enabled = false;
        menu.entries.push_back(title);
        for (const UILocation &favorite : favorites) {
            if (favorite.category != section.category) {
                continue;
            }
            menu.entries.push_back(locationEntry(
                favorite, menuImageName(options.favouriteFlagFromCountry ? favorite.countryCode
                                                                         : favorite.iconName)));
            // The index is that of the entry just added: with one equal favourite in the first
            // section, the best location, separator, title and favourite make four entries, so 3
            // is selected. A later equal one overwrites it. The choiceListed test keeps entry 0
            // selected when the choice is the best location, even if a favourite is a best
            // location too.
            if (choiceListed && sameChoice(favorite, menu.choice)) {
                menu.selected = int(menu.entries.size()) - 1;
            }
        }
    }

    menu.entries.push_back(LocationMenuEntry{});
    LocationMenuEntry add;
    add.kind = LocationMenuEntry::Kind::addFavorite;
    add.title = options.texts.addFavorite;
    add.imageName = appearance == MenuAppearance::dark ? QStringLiteral("ic_add_location_white")
                                                       : options.lightAddImage;
    menu.entries.push_back(add);
    return menu;
}

// QComboBox emits activated for a user's pick, not for setCurrentIndex, so filling the menu does
// not run the handler. Connected here, it runs before directly connected slots that are added
// later, which therefore see the row already settled.
LocationChooser::LocationChooser(QWidget *parent) : QComboBox(parent) {
    connect(this, &QComboBox::activated, this, &LocationChooser::itemActivated);
}

void LocationChooser::showMenu(const LocationMenu &menu) {
    // Clearing and refilling moves the current index several times; blocked signals keep listeners
    // from taking those steps for choices.
    const QSignalBlocker quiet(this);
    clear();
    auto *items = qobject_cast<QStandardItemModel *>(model());
    for (const LocationMenuEntry &entry : menu.entries) {
        if (entry.kind == LocationMenuEntry::Kind::separator) {
            // A separator takes up a row of its own, which keeps rows and menu entries in step.
            insertSeparator(count());
            continue;
        }
        const int index = count();
        const QIcon icon = entry.kind == LocationMenuEntry::Kind::addFavorite && m_addImageSize
                               ? sizedIcon(entry.imageName, *m_addImageSize)
                               : menuIcon(entry.imageName);
        addItem(icon, entry.title);
        setItemData(index, int(entry.kind), kindRole);
        if (entry.location) setItemData(index, QVariant::fromValue(*entry.location), locationRole);
        // The combo box's default model is a QStandardItemModel; with a different model the cast
        // gives null and titles are added without this styling. Clearing both flags keeps a title
        // from being picked by pointer or keyboard.
        if (entry.kind == LocationMenuEntry::Kind::section && items) {
            QStandardItem *item = items->item(index);
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    setCurrentIndex(menu.selected);
    m_chosenIndex = menu.selected;
}

std::optional<UILocation> LocationChooser::locationAt(int index) const {
    const QVariant value = itemData(index, locationRole);
    // Rows without a stored location yield an invalid variant, which cannot be converted, so
    // titles, separators and the add item all end here.
    if (index < 0 || !value.canConvert<UILocation>()) return std::nullopt;
    return value.value<UILocation>();
}

LocationMenuEntry::Kind LocationChooser::kindAt(int index) const {
    const QVariant kind = itemData(index, kindRole);
    if (!kind.isValid()) return LocationMenuEntry::Kind::separator;
    return LocationMenuEntry::Kind(kind.toInt());
}

// Setting the index alone would not emit activated, so it is emitted by hand to run itemActivated
// as a pick does. Passing the add item's index therefore requests a favourite and returns to the
// previous row.
void LocationChooser::choose(int index) {
    setCurrentIndex(index);
    emit activated(index);
}

// The combo box has already moved to the picked row when this runs, so a row that is no location
// has to be undone. m_chosenIndex changes only for a location row and so remains a valid place to
// return to.
void LocationChooser::itemActivated(int index) {
    if (kindAt(index) == LocationMenuEntry::Kind::addFavorite) {
        // The add item opens a window; it never becomes the choice.
        {
            const QSignalBlocker quiet(this);
            setCurrentIndex(m_chosenIndex);
        }
        // Emitted after the previous choice is back and the blocker is gone, so a receiver that
        // reads the current row finds a location and the signal itself gets through.
        emit addFavoriteRequested();
        return;
    }
    if (!locationAt(index)) {
        const QSignalBlocker quiet(this);
        setCurrentIndex(m_chosenIndex);
        return;
    }
    m_chosenIndex = index;
}
