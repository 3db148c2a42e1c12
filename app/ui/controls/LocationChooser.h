#pragma once

#include "app/core/location/UILocation.h"

#include <QComboBox>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

// The location chooser of the main screen and of the start-up rule: the best location, the
// current choice, the favourites by category and the item that adds one.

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

// The menu's texts. Each screen looks them up under keys of its own, so that a translation
// can word them for that screen; the English texts are the same.
struct LocationMenuTexts {
    QString bestLocation;
    QString favorites;
    QString downloading;
    QString streaming;
    QString addFavorite;
};
// The main screen's texts.
LocationMenuTexts mainScreenMenuTexts();

// Where the start-up rule's menu differs from the main screen's.
struct LocationMenuOptions {
    // A favourite shows its country's flag; else its own icon.
    bool favouriteFlagFromCountry = true;
    // The choice becomes the value of the item that stands for it (the menu's best location,
    // the listed favourite); else the stored choice stays as it was given.
    bool choiceFromMenu = false;
    // The add item's glyph on a light menu.
    QString lightAddImage = QStringLiteral("ic_add_location");
    // The best location's name, the section titles and the add item's title.
    LocationMenuTexts texts = mainScreenMenuTexts();
};

// The chooser's menu: the best location; the current choice right after it unless an equal
// favourite is listed below (so the chooser never connects somewhere other than it shows);
// a separator when there are favourites; the favourites of the categories general,
// downloading and streaming under their titles, in stored order (of several equal ones the
// last is selected); a separator and the add item. Favourites of other categories, or without
// one, are not listed.
LocationMenu locationMenu(const std::optional<UILocation> &selected,
                          const std::vector<UILocation> &favorites, MenuAppearance appearance,
                          const LocationMenuOptions &options = {});

// The image of a location item: the icon's "_menu" variant; empty when the name part is
// absent.
QString menuImageName(const std::optional<QString> &base);

// The pop-up that shows such a menu. The add item and the titles never become the shown
// choice: the add item asks for a new favourite instead.
class LocationChooser : public QComboBox {
    Q_OBJECT

public:
    explicit LocationChooser(QWidget *parent = nullptr);

    // Shows the menu's entries, its selected one current.
    void showMenu(const LocationMenu &menu);
    // The location of the item at `index`; none for the add item, titles and separators.
    std::optional<UILocation> locationAt(int index) const;
    LocationMenuEntry::Kind kindAt(int index) const;
    // Makes the item at `index` the choice, as picking it in the menu does.
    void choose(int index);
    // The add glyph drawn at this size rather than the pop-up's icon size.
    void setAddImageSize(std::optional<QSize> size) { m_addImageSize = size; }

signals:
    void addFavoriteRequested();

private:
    void itemActivated(int index);

    std::optional<QSize> m_addImageSize;
    // The index of the last shown choice, to return to after the add item.
    int m_chosenIndex = 0;
};
