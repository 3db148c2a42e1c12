#include "app/ui/rules/LocationSelectionPopupButton.h"

#include "app/core/support/LocalizedString.h"
#include "app/ui/controls/ImageResizing.h"
#include "app/ui/controls/Images.h"
#include "platform/log/Log.h"

#include <QAbstractItemView>
#include <QStandardItemModel>
#include <algorithm>

static const Log logger("LocationSelectionPopupButton");

namespace {

constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kLocationRole = Qt::UserRole + 2;
const QSize kAddImageSize(20, 20);

UILocation menuBestLocation() {
    return UILocation{.kind = LocationType::smart,
                      .name = localizedString("Best location", "Best location"),
                      .iconName = QStringLiteral("ic_smartlocation"),
                      .category = LocationCategory::general};
}

LocationMenuEntry locationEntry(const UILocation &location) {
    LocationMenuEntry entry;
    entry.kind = LocationMenuEntry::Kind::location;
    entry.title = location.displayName();
    entry.imageName = menuImageName(location.iconName);
    entry.location = location;
    return entry;
}

struct Section {
    LocationCategory category;
    QString title;
};

std::vector<Section> sections() {
    return {
        {LocationCategory::general, localizedString("Favorites", "Favorites")},
        {LocationCategory::downloading, localizedString("Downloading", "Downloading")},
        {LocationCategory::streaming, localizedString("Streaming", "Streaming")},
    };
}

bool offered(const UILocation &favorite) {
    const auto all = sections();
    return std::any_of(all.begin(), all.end(), [&](const Section &section) {
        return favorite.category == section.category;
    });
}

// A two-letter name before "_menu" is a country: its flag. Anything else is our artwork.
QIcon menuIcon(const QString &imageName) {
    static const QString suffix = QStringLiteral("_menu");
    if (imageName.endsWith(suffix) && imageName.size() == suffix.size() + 2) {
        return Images::flag(imageName.chopped(suffix.size()));
    }
    return Images::icon(imageName);
}

QIcon addIcon(const QString &imageName) {
    if (!Images::exists(imageName)) return {};
    const auto resized =
        resizedImage(Images::pixmap(imageName, kAddImageSize).toImage(), kAddImageSize);
    return resized ? QIcon(QPixmap::fromImage(*resized)) : QIcon();
}

}  // namespace

LocationMenu locationSelectionMenu(const std::optional<UILocation> &selectedLocation,
                                   const std::vector<UILocation> &favoriteLocations,
                                   LocationPopupThemeUsage theme) {
    LocationMenu menu;
    const UILocation best = menuBestLocation();
    menu.entries.push_back(locationEntry(best));
    menu.selected = 0;
    menu.choice = best;

    // The first listed favourite equal to the choice stands for it. One of a category the menu
    // does not list is shown like any other unlisted choice, so the pop-up never shows a
    // location other than the one stored.
    const auto listed =
        selectedLocation && !isBestLocation(*selectedLocation)
            ? std::find_if(favoriteLocations.begin(), favoriteLocations.end(),
                           [&](const UILocation &favorite) {
                               return offered(favorite) && favorite == *selectedLocation;
                           })
            : favoriteLocations.end();
    const bool choiceListed = listed != favoriteLocations.end();
    if (selectedLocation && !isBestLocation(*selectedLocation)) {
        menu.choice = choiceListed ? *listed : *selectedLocation;
        if (!choiceListed) {
            menu.entries.push_back(locationEntry(*selectedLocation));
            menu.selected = 1;
        }
    }

    if (!favoriteLocations.empty()) menu.entries.push_back(LocationMenuEntry{});
    for (const Section &section : sections()) {
        std::vector<UILocation> inSection;
        for (const UILocation &favorite : favoriteLocations) {
            if (favorite.category == section.category) inSection.push_back(favorite);
        }
        if (inSection.empty()) continue;
        LocationMenuEntry header;
        header.kind = LocationMenuEntry::Kind::section;
        header.title = section.title;
        header.enabled = false;
        menu.entries.push_back(header);
        for (const UILocation &favorite : inSection) {
            menu.entries.push_back(locationEntry(favorite));
            // Of several equal items the last one stays selected.
            if (choiceListed && favorite == menu.choice) {
                menu.selected = static_cast<int>(menu.entries.size()) - 1;
            }
        }
    }

    menu.entries.push_back(LocationMenuEntry{});
    LocationMenuEntry add;
    add.kind = LocationMenuEntry::Kind::addFavorite;
    add.title = localizedString("Add new favorite...", "Add new favorite...");
    add.imageName = theme == LocationPopupThemeUsage::dark ? QStringLiteral("ic_add_location_white")
                                                           : QStringLiteral("ic_add_location_grey");
    menu.entries.push_back(add);
    return menu;
}

LocationSelectionPopupButton::LocationSelectionPopupButton(QWidget *parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("LocationSelectionPopupButton"));
    setIconSize(QSize(18, 18));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(this, &QComboBox::activated, this, &LocationSelectionPopupButton::itemActivated);
}

void LocationSelectionPopupButton::setSelectedLocation(std::optional<UILocation> location) {
    m_selectedLocation = std::move(location);
}

void LocationSelectionPopupButton::setFavoriteLocations(std::vector<UILocation> locations) {
    m_favoriteLocations = std::move(locations);
}

void LocationSelectionPopupButton::refreshLocationMenu() {
    const LocationMenu menu =
        locationSelectionMenu(m_selectedLocation, m_favoriteLocations, m_popupThemeUsage);
    m_selectedLocation = menu.choice;
    const QSignalBlocker quiet(this);
    clear();
    auto *items = qobject_cast<QStandardItemModel *>(model());
    for (const LocationMenuEntry &entry : menu.entries) {
        if (entry.kind == LocationMenuEntry::Kind::separator) {
            insertSeparator(count());
            continue;
        }
        const int index = count();
        const QIcon icon = entry.kind == LocationMenuEntry::Kind::addFavorite
                               ? addIcon(entry.imageName)
                               : menuIcon(entry.imageName);
        addItem(icon, entry.title);
        setItemData(index, static_cast<int>(entry.kind), kKindRole);
        if (entry.location) setItemData(index, QVariant::fromValue(*entry.location), kLocationRole);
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

std::optional<UILocation> LocationSelectionPopupButton::locationAt(int index) const {
    const QVariant value = itemData(index, kLocationRole);
    if (index < 0 || !value.canConvert<UILocation>()) return std::nullopt;
    return value.value<UILocation>();
}

LocationMenuEntry::Kind LocationSelectionPopupButton::kindAt(int index) const {
    const QVariant kind = itemData(index, kKindRole);
    if (!kind.isValid()) return LocationMenuEntry::Kind::separator;
    return static_cast<LocationMenuEntry::Kind>(kind.toInt());
}

void LocationSelectionPopupButton::itemActivated(int index) {
    if (kindAt(index) == LocationMenuEntry::Kind::addFavorite) {
        {
            const QSignalBlocker quiet(this);
            setCurrentIndex(m_chosenIndex);
        }
        addFavoriteAction();
        return;
    }
    if (!locationAt(index)) {
        const QSignalBlocker quiet(this);
        setCurrentIndex(m_chosenIndex);
        return;
    }
    m_chosenIndex = index;
}

void LocationSelectionPopupButton::addFavoriteAction() {
    logger.trace();
    if (m_addFavorite) m_addFavorite();
}
