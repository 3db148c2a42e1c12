#pragma once

#include "app/core/interfaces/ContextItemIdentifier.h"
#include "app/core/location/CountryItem.h"
#include "app/core/location/LocationCatalogue.h"
#include "app/core/location/LocationCategory.h"
#include "app/core/location/LocationItem.h"
#include "app/core/location/ServerItem.h"
#include "app/core/location/UILocation.h"
#include "app/core/settings/Settings.h"
#include "app/tracking/TrackingVocabulary.h"

#include <QHash>
#include <QSizeF>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The rows of the detached window's location lists and every decision about them that needs
// no widget: which rows a list shows, how they sort and filter, what each cell reads, and
// how often a list refreshes.

// The name under which a pane is made and cached; empty for an entry without a pane.
QString storyboardIdentifier(ContextItemIdentifier item);

enum class TableItemKind : quint8 {
    section = 0,
    countryLocation = 1,
    serverLocation = 2,
    favoriteSection = 3,
    favoriteLocation = 4,
    favoriteSmartLocation = 5,
};

// The suffix a column identifier gets for a row of this kind ("CountryLocationCell").
QString cellIdentifierSuffix(TableItemKind kind);
bool isHeaderKind(TableItemKind kind);

// One row of a location list. Header rows carry a title and an image name; location rows
// their location, shared with the list's own array.
struct LocationTableItem {
    TableItemKind kind = TableItemKind::countryLocation;
    QString title;
    std::optional<QString> image;
    bool isHidden = false;
    std::optional<LocationCategory> section;
    std::shared_ptr<LocationItem> location;
    // The image the star shows since it was clicked, until the list is rebuilt.
    std::optional<QString> starImage;
};

using LocationRows = std::vector<LocationTableItem>;

// 50 for a header row below the first row, else 30.
int rowHeight(const LocationRows &rows, int row);
bool isSelectableRow(const LocationTableItem &item);

// --- a list's entries --------------------------------------------------------------------------

// The entries a list shows rows of, with what sorting and searching them takes worked out once
// per answer of the service, so that a keystroke in a list of 20,000 servers stays within a
// frame: each name's place in code-point order (a sort compares numbers, not names that share
// long prefixes), and the entries that matched the last search (a search text that only grew
// looks at those alone).
class LocationListIndex {
public:
    LocationListIndex() = default;
    explicit LocationListIndex(LocationEntries entries);

    const LocationEntries &entries() const { return m_entries; }
    // The rows of the entries that match the filter, as listRows() gives them. When the filter
    // holds the last search's text and names no region, only that search's matches are looked
    // at.
    LocationRows rows(const std::optional<QString> &filter, TableItemKind kind,
                      bool matchServiceName, const std::shared_ptr<LocationItem> &pinned = nullptr);
    // The place of the name of an entry among the entries' names, shared by equal names; none
    // for a location that is not one of the entries. Worked out on the first question, as a
    // list that is never sorted never needs it.
    std::optional<quint32> nameRank(const LocationItem *location) const;

private:
    LocationEntries m_entries;
    mutable std::optional<QHash<const LocationItem *, quint32>> m_nameRanks;
    // The last search's text (none: it kept every entry) and the entries that matched it.
    std::optional<QString> m_lastFilter;
    bool m_lastMatchedServiceName = false;
    std::vector<quint32> m_lastMatches;
};

// --- sorting -----------------------------------------------------------------------------------

// Sorts in place by "title", "load", "distance" or "favorites"; another key keeps the order.
// Pinned rows stay on top and sections keep their order in both directions; rows without the
// sorted value go last. A strict weak order per key, applied stably. Names rank by the index
// the rows came from, when every row that may need its name is one of its entries.
void sortRows(LocationRows &rows, const QString &key, bool ascending,
              const LocationListIndex *index = nullptr);
// The order a list shows: the one the user chose for its category, else by title ascending.
Settings::SortDescriptor defaultSortDescriptor(
    const std::map<LocationCategory, Settings::SortDescriptor> &tableSort,
    LocationCategory category);

// --- search ------------------------------------------------------------------------------------

// What a filter may also stand for: the name of the region it names as a code ("de" gives
// Germany in English), the United Kingdom for "uk", else the filter itself.
QString alternateSearchText(const QString &filter);
// Whether a location's name (or, with `matchServiceName`, its service name) holds the filter,
// or its name holds the alternate text. Compared lower-cased, as plain substrings.
bool matchesFilter(const LocationItem &location, const QString &filter,
                   const QString &alternateText, bool matchServiceName);

// --- rows of each list -------------------------------------------------------------------------

// The rows of a country, server, downloading or streaming list: the entries that match the
// filter (a filter of at least one character filters), with `pinned` on top whatever the
// filter. Not sorted. A list that searches again and again keeps a LocationListIndex instead.
LocationRows listRows(const LocationEntries &entries, const std::optional<QString> &filter,
                      TableItemKind kind, bool matchServiceName,
                      const std::shared_ptr<LocationItem> &pinned = nullptr);

// The image name of a favourites section's header.
QString sectionImageName(LocationCategory category);
// Appends one favourites section: its header and the favourites that match the filter (a
// filter that is blank after trimming keeps all); nothing when none is left.
void appendFavoriteSection(LocationRows &rows, const LocationEntries &locations,
                           LocationCategory category, const std::optional<QString> &filter);

// --- cells -------------------------------------------------------------------------------------

// The value with exactly `fractionDigits` decimals as a plain number formatter writes it: the
// user's decimal separator, no grouping, halves to the even neighbour ("1234", "1234.50").
QString formatNumber(double value, int fractionDigits);
// "100 %" when full, empty without a load, else "42 %".
QString loadText(std::optional<qint64> load, bool isFull);
// "1234 km" for 1234.5; empty without a distance.
QString distanceText(std::optional<double> kilometres);
// A probe's reply time: "23 ms", or "n/a" without an answer.
QString pingText(std::optional<double> seconds);
// The line under a country's name: its streaming service, else its user count, else none.
std::optional<QString> locationSubtitle(std::optional<qint64> userCount,
                                        std::optional<QString> serviceName);
// The star of a location row: none for the best location; filled yellow for a favourite.
std::optional<QString> favoriteStarImage(const LocationTableItem &item);
// The note of a full server.
QString serverFullMessage();
// The corner radius of a full badge: a third of its smaller side.
double fullBadgeCornerRadius(QSizeF size);

// --- connecting and refreshing -----------------------------------------------------------------

// Where a click of the detached window goes for analytics: the analytics' own vocabulary.
using ListClickSource = ObjectClickedSource;

struct ConnectionTrackingInfo {
    ConnectionType type;
    ConnectionSource source;
    bool operator==(const ConnectionTrackingInfo &) const = default;
};
ConnectionTrackingInfo connectionTrackingInfo(ContextItemIdentifier context,
                                              const LocationItem &location);
