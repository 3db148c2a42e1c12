/*
 * Builds one table out of the favourites that Settings stores under four categories. refreshItems
 * copies the four lists from Settings, and updateTable turns those copies into rows under the
 * current search text, so a new filter does not read Settings again. Removing a row changes
 * Settings first and then runs the whole refresh, which keeps copies and table in step with the
 * store.
 */
#include "app/ui/locations/AdvancedFavoritesViewController.h"
#include "app/core/interfaces/AppAnalytics.h"

#include "app/core/support/LocalizedString.h"
#include "platform/log/Log.h"

namespace {

const Log advancedFavoritesViewControllerLog("AdvancedFavoritesViewController");

std::vector<LocationColumnLayout> favoriteColumns() {
    return {
        {QStringLiteral("ColumnIcon"), LocationColumn::icon, {}, {}, 36},
        {QStringLiteral("ColumnTitle"), LocationColumn::title, {}, {}, 0},
        {QStringLiteral("ColumnRemove"), LocationColumn::remove, {}, {}, 36},
    };
}

}  // namespace

AdvancedFavoritesViewController::AdvancedFavoritesViewController(ScreenModels models,
                                                                 LocationCatalogue *catalogue,
                                                                 QWidget *parent)
    : LocationListViewController(ContextItemIdentifier::favorites, LocationCategory::general,
                                 favoriteColumns(), models, catalogue, parent) {
    tableView()->setHeaderHidden(true);
}

void AdvancedFavoritesViewController::refreshItems() {
    advancedFavoritesViewControllerLog.trace();
    Settings &settings = Settings::shared();
    m_privateLocations = settings.favorites(LocationCategory::privateIp);
    m_generalLocations = settings.favorites(LocationCategory::general);
    m_downloadingLocations = settings.favorites(LocationCategory::downloading);
    m_streamingLocations = settings.favorites(LocationCategory::streaming);
    updateTable(searchText());
}

// appendSection adds to the rows already there, so the table is emptied first and the order of the
// four calls is the order of the sections. When deferUpdate says to wait, the old rows stay
// untouched; the member lists are already current by then, so a later call shows them.
void AdvancedFavoritesViewController::updateTable(const std::optional<QString> &filter) {
    advancedFavoritesViewControllerLog.verbose(QStringLiteral("updateTable"));
    if (deferUpdate()) return;
    tableItems().clear();
    appendSection(m_privateLocations, LocationCategory::privateIp, filter);
    appendSection(m_generalLocations, LocationCategory::general, filter);
    appendSection(m_downloadingLocations, LocationCategory::downloading, filter);
    appendSection(m_streamingLocations, LocationCategory::streaming, filter);
    reloadTable();
}

void AdvancedFavoritesViewController::appendSection(const LocationEntries &locations,
                                                    LocationCategory category,
                                                    const std::optional<QString> &filter) {
    appendFavoriteSection(tableItems(), locations, category, filter);
}

// The click is reported before the row is checked, so it counts even when nothing can be removed.
// With five rows, 0 to 4 pass, while -1 and 5 return.
void AdvancedFavoritesViewController::removeTableRow(int row) {
    advancedFavoritesViewControllerLog.trace();
    if (AppAnalytics *sink = analytics())
        sink->sendObjectClicked(ListClickSource::removeFavoriteButton);
    if (row < 0 || row >= int(tableItems().size())) return;
    // This reference points into the list that refreshItems clears, so it must not be used after
    // that call.
    const LocationTableItem &item = tableItems()[std::size_t(row)];
    // A row lacking a location or a section has nothing to remove from Settings, yet the table is
    // still refreshed.
    if (item.location && item.section) {
        Settings::shared().removeFavorite(UILocation::fromItem(*item.location, *item.section));
    }
    refreshItems();
}

// Looks at the stored lists and not at the rows: with two general favourites and a search that
// matches neither, favourites do exist, so the base class's text is used and not the advice on
// adding one.
QString AdvancedFavoritesViewController::emptyListText() const {
    if (!m_privateLocations.empty() || !m_generalLocations.empty() ||
        !m_downloadingLocations.empty() || !m_streamingLocations.empty()) {
        return LocationListViewController::emptyListText();
    }
    return localizedString("AdvancedFavoritesViewControllerEmpty",
                           "No favorites yet. Click the star beside a location in any list to "
                           "add it here.");
}
