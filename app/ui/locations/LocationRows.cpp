/*
 * Builds the rows of the location lists, filters and sorts them, and turns their values into
 * display text, cell identifiers and tracking data. Entries go into a LocationListIndex, whose
 * rows() filters them and makes a row of each hit; sortRows() then reorders the rows and can take
 * the same index to reuse its name ranks. The index remembers its last search and, from the first
 * nameRank() call on, the ranks, so changed entries need a new index. Favourites go through
 * appendFavoriteSection() instead, which adds a header and its rows for one category.
 */
#include "app/ui/locations/LocationRows.h"

#include "app/core/location/LocationItem.h"
#include "app/core/support/LocalizedString.h"
#include "platform/bundle/AppLocale.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numeric>
#include <string>
#include <tuple>

namespace {

// Names compare by code point after canonical normalisation, not by UTF-16 unit: characters
// beyond the basic plane sort after every character of it. Shifting the units keeps that
// order without decoding.
inline char16_t codePointOrder(char16_t unit) {
    // Surrogates D800–DFFF move up to F800–FFFF and E000–FFFF move down to D800–F7FF, so the two
    // ranges swap without overlapping. The first half of U+1F600, D83D, becomes F83D and sorts
    // after U+FF21, which becomes F721.
    if (unit < 0xD800) return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

int threeWay(double a, double b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Everything a comparator looks at, computed once per row so that a sort of 20,000 servers
// asks each row once.
struct SortKey {
    int pinned = 1;    // 0 pinned, 1 not
    int section = -1;  // the section's raw value, or -1 without one
    int header = 1;    // 0 header, 1 other
    int hasValue = 1;  // 0 with the sorted value, 1 without: those go last
    double value = 0;  // the sorted value
    quint32 name = 0;  // the name's rank: equal names share one
};

enum class SortField { title, load, distance, favorites };

// Leaves the name rank at 0: sortRows() fills it in, since a rank has a meaning only among all the
// rows.
SortKey sortKey(const LocationTableItem &item, SortField field) {
    SortKey key;
    const LocationItem *location = item.location.get();
    if (location && location->isPinned()) key.pinned = 0;
    // The order by distance ignores sections, so rows of different sections mix there; in the
    // other orders each section stays together.
    if (item.section && field != SortField::distance) key.section = int(rawValue(*item.section));
    // The mark puts a header first within its own section only, as goesBefore() compares the
    // sections earlier.
    if (isHeaderKind(item.kind) && (field == SortField::title || field == SortField::favorites)) {
        key.header = 0;
    }
    // A row without a location keeps hasValue at 1 and so goes behind the rows with a value, in
    // either direction.
    if (!location) return key;
    switch (field) {
        case SortField::title:
            // Names are compared by rank, so the value stays unused; the flag only sets rows with
            // a location apart from those without.
            key.hasValue = 0;
            break;
        case SortField::load:
            if (const auto load = location->load()) {
                key.hasValue = 0;
                key.value = double(*load);
            }
            break;
        case SortField::distance:
            if (const auto distance = location->distance()) {
                key.hasValue = 0;
                key.value = *distance;
            }
            break;
        case SortField::favorites:
            if (const auto favourite = location->isFavourite()) {
                key.hasValue = 0;
                // Ascending puts favourites first.
                key.value = *favourite ? 0 : 1;
            }
            break;
    }
    return key;
}

// Whether row A goes before row B: a lexicographic order over the key, the direction applied
// to the sorted value (and for names to the name) only.
bool goesBefore(const SortKey &a, const SortKey &b, SortField field, bool ascending) {
    // Pinned rows come first whichever direction is asked for.
    if (a.pinned != b.pinned) return a.pinned < b.pinned;
    // Pinned rows keep their order among themselves.
    if (a.pinned == 0) return false;
    // Sections keep the ascending order of their raw values even in a descending sort, so
    // reversing the order never moves a whole section.
    if (a.section != b.section) return a.section < b.section;
    if (a.header != b.header) return a.header < b.header;
    if (a.hasValue != b.hasValue) return a.hasValue < b.hasValue;
    // Two rows without a value count as equal, and the stable sort leaves them in their previous
    // order.
    if (a.hasValue != 0) return false;
    if (field == SortField::title) return ascending ? a.name < b.name : a.name > b.name;
    // Equal values fall through to the name, which then ascends in both directions: loads of 20,
    // 35 and 20 sorted descending give 35, then the two 20s from A to Z.
    if (const int order = threeWay(a.value, b.value); order != 0) {
        return ascending ? order < 0 : order > 0;
    }
    return a.name < b.name;
}

// Bytes that compare as the name does by code point, so that ranking 20,000 names compares
// short strings held inline: each unit in the order above, written as UTF-8 writes a number
// (the order of numbers is the order of their bytes).
std::string nameOrderKey(const QString &name) {
    // Composing first gives "é" the same key whether it is stored as one character or as "e" with
    // a combining accent.
    const QString normalised = name.normalized(QString::NormalizationForm_C);
    std::string key;
    key.reserve(std::size_t(normalised.size()));
    for (const QChar unit : normalised) {
        const char16_t value = codePointOrder(unit.unicode());
        // U+00E9 becomes C3 A9, and the shifted unit F83D becomes EF A0 BD. The halves of a
        // surrogate pair are written separately, so the key serves for comparing only and is not
        // valid UTF-8. std::string compares bytes as unsigned, which keeps those above 7F after
        // ASCII even where char is signed.
        if (value < 0x80) {
            key.push_back(char(value));
        } else if (value < 0x800) {
            key.push_back(char(0xC0 | (value >> 6)));
            key.push_back(char(0x80 | (value & 0x3F)));
        } else {
            key.push_back(char(0xE0 | (value >> 12)));
            key.push_back(char(0x80 | ((value >> 6) & 0x3F)));
            key.push_back(char(0x80 | (value & 0x3F)));
        }
    }
    return key;
}

// Each name's rank in code-point order after canonical composition; equal names share one.
template <typename NameAt>
std::vector<quint32> rankNames(std::size_t count, NameAt nameAt) {
    // The keys are made once, before sorting; the sort then moves only positions and never
    // normalises a name again.
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) keys.push_back(nameOrderKey(nameAt(i)));
    std::vector<quint32> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return keys[a] < keys[b]; });
    std::vector<quint32> ranks(count);
    quint32 rank = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The rank grows only when the key changes, so ranks have no gaps: "B", "A", "B" get 1, 0,
        // 1.
        if (i > 0 && keys[order[i - 1]] != keys[order[i]]) ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

// The rank of every row's name among the rows' names: from the index when it holds every row
// that may need one (a pinned row never compares its name), else worked out here.
std::vector<quint32> rowNameRanks(const LocationRows &rows, const LocationListIndex *index) {
    std::vector<quint32> ranks(rows.size(), 0);
    bool complete = index != nullptr;
    for (std::size_t row = 0; complete && row < rows.size(); ++row) {
        const LocationItem *location = rows[row].location.get();
        // Such rows keep rank 0, which is never looked at: goesBefore() decides pinned rows and
        // rows without a location before it reaches the name.
        if (!location || location->isPinned()) continue;
        const std::optional<quint32> rank = index->nameRank(location);
        if (rank) {
            ranks[row] = *rank;
        } else {
            // One location unknown to the index discards all the ranks found so far, because ranks
            // from the index cannot be compared with ranks worked out among the rows.
            complete = false;
        }
    }
    if (complete) return ranks;
    // Rows without a location take part with an empty name, which keeps the positions of ranks and
    // rows aligned.
    return rankNames(rows.size(), [&](std::size_t row) {
        return rows[row].location ? rows[row].location->name() : QString();
    });
}

// The keys are the ones stored in sort descriptors and must match exactly, case included. For an
// unknown key sortRows() leaves the rows as they are.
std::optional<SortField> sortField(const QString &key) {
    if (key == QLatin1String("title")) return SortField::title;
    if (key == QLatin1String("load")) return SortField::load;
    if (key == QLatin1String("distance")) return SortField::distance;
    if (key == QLatin1String("favorites")) return SortField::favorites;
    return std::nullopt;
}

// Case-insensitive search folds case without a lower-cased copy of every name.
bool containsLowered(const QString &text, const QString &part) {
    return text.contains(part, Qt::CaseInsensitive);
}

}  // namespace

QString storyboardIdentifier(ContextItemIdentifier item) {
    switch (item) {
        case ContextItemIdentifier::favorites:
            return QStringLiteral("AdvancedFavoritesViewController");
        case ContextItemIdentifier::countryList:
            return QStringLiteral("AdvancedCountrySelectionViewController");
        case ContextItemIdentifier::serverList:
            return QStringLiteral("AdvancedServerSelectionViewController");
        case ContextItemIdentifier::downloading:
            return QStringLiteral("AdvancedDownloadingViewController");
        case ContextItemIdentifier::streaming:
            return QStringLiteral("AdvancedStreamingViewController");
        case ContextItemIdentifier::contentBlocker:
            return QStringLiteral("ContentBlockerSettingsViewController");
        case ContextItemIdentifier::smartRules:
            return QStringLiteral("AdvancedWifiRulesViewController");
        case ContextItemIdentifier::referFriend:
            return {};
    }
    // Reached only by a value outside the enumerators. Without a default label the compiler can
    // warn when a new enumerator has no case.
    return {};
}

QString cellIdentifierSuffix(TableItemKind kind) {
    switch (kind) {
        case TableItemKind::section:
            return QStringLiteral("SectionCell");
        case TableItemKind::countryLocation:
            return QStringLiteral("CountryLocationCell");
        case TableItemKind::serverLocation:
            return QStringLiteral("ServerLocationCell");
        case TableItemKind::favoriteSection:
            return QStringLiteral("FavoriteSectionCell");
        case TableItemKind::favoriteLocation:
        // Both kinds of favourite share one cell.
        case TableItemKind::favoriteSmartLocation:
            return QStringLiteral("FavoriteLocationCell");
    }
    return {};
}

// Sorting, row height and selection all rely on this test, so a new header kind has to be added
// here.
bool isHeaderKind(TableItemKind kind) {
    return kind == TableItemKind::section || kind == TableItemKind::favoriteSection;
}

int rowHeight(const LocationRows &rows, int row) {
    // The first row is 30 high even when it is a header; a header further down gets 50. Rows
    // outside the list also get 30, and the check has to come before the index is used.
    if (row <= 0 || row >= int(rows.size())) return 30;
    return isHeaderKind(rows[row].kind) ? 50 : 30;
}

bool isSelectableRow(const LocationTableItem &item) {
    return !isHeaderKind(item.kind);
}

// Sorts the rows in place. The index is optional and only saves work: without it the names are
// ranked here.
void sortRows(LocationRows &rows, const QString &key, bool ascending,
              const LocationListIndex *index) {
    const std::optional<SortField> field = sortField(key);
    if (!field) return;
    const std::vector<quint32> names = rowNameRanks(rows, index);
    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        keys.push_back(sortKey(rows[row], *field));
        keys.back().name = names[row];
    }
    // Positions are sorted instead of rows, so the rows move just once, at the end. The sort must
    // be stable: rows that goesBefore() calls equal, pinned ones among them, rely on it to keep
    // their order.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return goesBefore(keys[a], keys[b], *field, ascending);
    });
    LocationRows sorted;
    sorted.reserve(rows.size());
    // Each position occurs once in the order, so no row is moved from twice; the emptied rows are
    // replaced right after.
    for (std::size_t index : order) sorted.push_back(std::move(rows[index]));
    rows = std::move(sorted);
}

Settings::SortDescriptor defaultSortDescriptor(
    const std::map<LocationCategory, Settings::SortDescriptor> &tableSort,
    LocationCategory category) {
    const auto entry = tableSort.find(category);
    if (entry == tableSort.end()) return {QStringLiteral("title"), true};
    // A stored order with an empty key falls back to the title but keeps its own direction.
    return {entry->second.key.isEmpty() ? QStringLiteral("title") : entry->second.key,
            entry->second.ascending};
}

// Returns the text itself when there is no alternative; matchesFilter() and
// LocationListIndex::rows() recognise that case by comparing the two.
QString alternateSearchText(const QString &filter) {
    const QString region = AppLocale::displayNameForRegion(filter);
    if (!region.isEmpty()) return region;
    // The region code of the United Kingdom is GB, so "uk" needs its own lookup. Only the
    // lower-case form is recognised here.
    if (filter == QLatin1String("uk")) {
        const QString britain = AppLocale::displayNameForRegion(QStringLiteral("GB"));
        if (!britain.isEmpty()) return britain;
    }
    return filter;
}

// The caller works out the alternate text once per search, so the region lookup is not repeated
// for every location.
bool matchesFilter(const LocationItem &location, const QString &filter,
                   const QString &alternateText, bool matchServiceName) {
    const QString name = location.name();
    if (containsLowered(name, filter)) return true;
    if (matchServiceName) {
        if (const auto service = location.serviceName();
            service && containsLowered(*service, filter)) {
            return true;
        }
    }
    // The alternate text is compared with the name only, never with the service name.
    return alternateText != filter && containsLowered(name, alternateText);
}

namespace {

// The values are given by position and must follow the field order of LocationTableItem. The entry
// must not be null.
LocationTableItem entryRow(TableItemKind kind, const std::shared_ptr<LocationItem> &entry) {
    return {kind, entry->name(), std::nullopt, false, std::nullopt, entry, {}};
}

}  // namespace

LocationRows listRows(const LocationEntries &entries, const std::optional<QString> &filter,
                      TableItemKind kind, bool matchServiceName,
                      const std::shared_ptr<LocationItem> &pinned) {
    // The index lives for this call only, so there is no earlier search to narrow down from.
    return LocationListIndex(entries).rows(filter, kind, matchServiceName, pinned);
}

LocationListIndex::LocationListIndex(LocationEntries entries) {
    m_entries.reserve(entries.size());
    for (auto &entry : entries) {
        // Dropping null entries here lets the other methods use every entry without a check. The
        // rest keep their order.
        if (entry) m_entries.push_back(std::move(entry));
    }
}

std::optional<quint32> LocationListIndex::nameRank(const LocationItem *location) const {
    // Ranks are worked out at the first request and kept for the life of the index, so a list
    // never sorted with it does not pay for them.
    if (!m_nameRanks) {
        const std::vector<quint32> ranks = rankNames(
            m_entries.size(), [&](std::size_t entry) { return m_entries[entry]->name(); });
        m_nameRanks.emplace();
        m_nameRanks->reserve(qsizetype(m_entries.size()));
        for (std::size_t entry = 0; entry < m_entries.size(); ++entry) {
            // Entries are found by address: another object for the same place has no rank, and
            // sortRows() then ranks the names itself.
            m_nameRanks->insert(m_entries[entry].get(), ranks[entry]);
        }
    }
    const auto found = m_nameRanks->constFind(location);
    if (found == m_nameRanks->constEnd()) return std::nullopt;
    return *found;
}

LocationRows LocationListIndex::rows(const std::optional<QString> &filter, TableItemKind kind,
                                     bool matchServiceName,
                                     const std::shared_ptr<LocationItem> &pinned) {
    // An empty text counts as no filter, but one of spaces alone is searched for.
    const bool filtering = filter && !filter->isEmpty();
    const QString alternate = filtering ? alternateSearchText(*filter) : QString();
    // Whatever holds the new text held the old one, but a region's name may match where the
    // text does not ("de" finds Germany, "d" does not): such a text searches every entry.
    const bool narrowing = filtering && m_lastFilter && alternate == *filter &&
                           matchServiceName == m_lastMatchedServiceName &&
                           filter->contains(*m_lastFilter);
    // Holds positions in the entries, ascending on both paths below, so a narrowed search lists
    // its hits in the same order as a full one.
    std::vector<quint32> matches;
    matches.reserve(narrowing ? m_lastMatches.size() : m_entries.size());
    const auto consider = [&](quint32 entry) {
        if (!filtering || matchesFilter(*m_entries[entry], *filter, alternate, matchServiceName)) {
            matches.push_back(entry);
        }
    };
    // After "fra", typing "fran" checks only the earlier hits, provided "fran" has no alternate
    // text. Going back to "fr" searches all entries, as does a change of case, which costs time
    // but loses no hit.
    if (narrowing) {
        for (const quint32 entry : m_lastMatches) consider(entry);
    } else {
        for (quint32 entry = 0; entry < quint32(m_entries.size()); ++entry) consider(entry);
    }
    LocationRows rows;
    rows.reserve(matches.size() + 1);
    // The pinned row skips the filter and stays out of the remembered matches, so it shows even
    // when nothing is found.
    if (pinned) rows.push_back(entryRow(kind, pinned));
    for (const quint32 entry : matches) rows.push_back(entryRow(kind, m_entries[entry]));
    // A call without a filter clears the remembered text, so the next search starts from all
    // entries.
    m_lastFilter = filtering ? filter : std::optional<QString>();
    m_lastMatchedServiceName = matchServiceName;
    // Has to come last: the narrowed search reads the old matches and the rows are built from the
    // new ones.
    m_lastMatches = std::move(matches);
    return rows;
}

QString sectionImageName(LocationCategory category) {
    switch (category) {
        case LocationCategory::privateIp:
            return QStringLiteral("blornie_template");
        case LocationCategory::general:
            return QStringLiteral("ic_earth");
        case LocationCategory::downloading:
            return QStringLiteral("ic_cloud_download");
        case LocationCategory::streaming:
            return QStringLiteral("ic_streaming");
        case LocationCategory::smart:
            return {};
    }
    return {};
}

void appendFavoriteSection(LocationRows &rows, const LocationEntries &locations,
                           LocationCategory category, const std::optional<QString> &filter) {
    // Unlike in LocationListIndex::rows(), blank text counts as no filter. Other text is matched
    // as given, including its outer spaces.
    const bool filtering = filter && !filter->trimmed().isEmpty();
    const QString alternate = filtering ? alternateSearchText(*filter) : QString();
    LocationRows kept;
    for (const auto &location : locations) {
        if (!location) continue;
        if (filtering && !matchesFilter(*location, *filter, alternate, true)) continue;
        // Rows and header carry the same category, which ties them together as one section.
        kept.push_back({TableItemKind::favoriteLocation,
                        location->name(),
                        std::nullopt,
                        false,
                        category,
                        location,
                        {}});
    }
    // A category without hits adds nothing, not even its header.
    if (kept.empty()) return;
    const QString image = sectionImageName(category);
    rows.push_back({TableItemKind::favoriteSection,
                    localizedTitle(category),
                    image.isEmpty() ? std::nullopt : std::optional(image),
                    false,
                    category,
                    nullptr,
                    {}});
    rows.insert(rows.end(), std::make_move_iterator(kept.begin()),
                std::make_move_iterator(kept.end()));
}

namespace {

// The value rounded to `fractionDigits` decimals, halves to the even neighbour.
double roundedHalfToEven(double value, int fractionDigits) {
    // Infinities and NaN have no digits to round.
    if (!std::isfinite(value)) return value;
    // The shortest decimal form that reads back as the value: 2.675 rounds as written, not as
    // the binary fraction just below it.
    std::array<char, 512> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed);
    if (written.ec != std::errc()) return value;
    std::string text(buffer.data(), written.ptr);
    // The sign is set aside so that the digits round by magnitude, alike for positive and negative
    // values.
    const bool negative = text.front() == '-';
    if (negative) text.erase(0, 1);
    const std::size_t point = text.find('.');
    const auto digits = static_cast<std::size_t>(fractionDigits);
    // With no more decimals than asked for there is nothing to round. Past this check a digit
    // after the kept ones is certain to exist, which the next lines need.
    if (point == std::string::npos || text.size() - point - 1 <= digits) return value;

    // The point is left out so that a carry can run straight through. For 2.675 with two decimals
    // this is "267" and the next digit is 5; nothing follows and 7 is odd, so it becomes 2.68.
    // 2.665 has an even 6 and becomes 2.66.
    std::string kept = text.substr(0, point) + text.substr(point + 1, digits);
    const char next = text[point + 1 + digits];
    const bool moreAfterNext = text.find_first_not_of('0', point + 2 + digits) != std::string::npos;
    const bool odd = (kept.back() - '0') % 2 == 1;
    if (next > '5' || (next == '5' && (moreAfterNext || odd))) {
        // Trailing nines turn to zero and the digit before them grows by one. With nines only, a
        // new leading 1 is needed: 9.996 to two decimals goes from "999" to "000" to "1000", read
        // as 10.00.
        std::size_t index = kept.size();
        while (index > 0 && kept[index - 1] == '9') kept[--index] = '0';
        if (index == 0) {
            kept.insert(kept.begin(), '1');
        } else {
            ++kept[index - 1];
        }
    }
    if (digits > 0) kept.insert(kept.size() - digits, 1, '.');
    if (negative) kept.insert(kept.begin(), '-');
    // QByteArray reads numbers in the C locale, so the point is understood whatever the user's
    // language.
    return QByteArray::fromStdString(kept).toDouble();
}

}  // namespace

QString formatNumber(double value, int fractionDigits) {
    // A negative number of decimals counts as none.
    const int digits = std::max(0, fractionDigits);
    QLocale locale;
    // Leaves out the thousands separator while keeping the locale's other options: 1234.5 without
    // decimals gives "1234".
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // The value is already rounded, so the locale only writes it and its own rounding of halves
    // does not come into play.
    const QString text = locale.toString(roundedHalfToEven(value, digits), 'f', digits);
    return text.isEmpty() ? QString::number(value) : text;
}

QString loadText(std::optional<qint64> load, bool isFull) {
    // A full server shows 100 % whatever its load says, even when the load is unknown.
    if (isFull) return QStringLiteral("100 %");
    if (!load) return {};
    return QString::number(*load) + QStringLiteral(" %");
}

QString distanceText(std::optional<double> kilometres) {
    if (!kilometres) return {};
    // Rounds to whole kilometres with halves to even: 12.5 shows as 12 and 13.5 as 14.
    return localizedString("LocationDistanceCellViewSet", "%@ km")
        .replace(QStringLiteral("%@"), formatNumber(*kilometres, 0));
}

QString pingText(std::optional<double> seconds) {
    if (!seconds) return QStringLiteral("n/a");
    // Seconds become whole milliseconds: 0.0234 gives "23 ms".
    return QString::asprintf("%.0f", *seconds * 1000) + QStringLiteral(" ms");
}

std::optional<QString> locationSubtitle(std::optional<qint64> userCount,
                                        std::optional<QString> serviceName) {
    // The service name wins over the user count when both are present.
    if (serviceName) {
        return localizedString("LocationTitleCellViewOptimized", "Optimized for %@")
            .replace(QStringLiteral("%@"), *serviceName);
    }
    if (userCount) {
        return localizedString("LocationTitleCellViewUsers", "%d users")
            .replace(QStringLiteral("%d"), QString::number(*userCount));
    }
    return std::nullopt;
}

std::optional<QString> favoriteStarImage(const LocationTableItem &item) {
    if (!item.location || item.location->kind() == LocationType::smart) return std::nullopt;
    // An image set on the row wins over the one that follows from the favourite state.
    if (item.starImage) return item.starImage;
    // An unknown favourite state shows the empty star here, whereas the sort by favourites puts
    // such a row last.
    return item.location->isFavourite().value_or(false)
               ? QStringLiteral("ic_favorite_filled_yellow")
               : QStringLiteral("ic_favorite_mac_big");
}

QString serverFullMessage() {
    return localizedString(
        "sever_full_alert_message",
        "Oops! Looks like this server is quite popular at the moment. Please try again later…");
}

double fullBadgeCornerRadius(QSizeF size) {
    // A third of the shorter side: a badge of 60 by 18 gets a radius of 6.
    return std::min(size.width(), size.height()) / 3.0;
}

ConnectionTrackingInfo connectionTrackingInfo(ContextItemIdentifier context,
                                              const LocationItem &location) {
    switch (context) {
        case ContextItemIdentifier::favorites:
            // A favourite without a category is treated like a smart one and reported as a
            // specific server.
            switch (location.favoriteCategory().value_or(LocationCategory::smart)) {
                case LocationCategory::general:
                    // The presence of an address tells a favourite server from a favourite
                    // country.
                    return {location.ip() ? ConnectionType::specificServer
                                          : ConnectionType::specificCountry,
                            ConnectionSource::favourities};
                case LocationCategory::downloading:
                    return {ConnectionType::specificCountry, ConnectionSource::favourities};
                case LocationCategory::streaming:
                    return {ConnectionType::specificService, ConnectionSource::favourities};
                case LocationCategory::smart:
                case LocationCategory::privateIp:
                    return {ConnectionType::specificServer, ConnectionSource::favourities};
            }
            break;
        case ContextItemIdentifier::serverList:
            return {ConnectionType::specificServer, ConnectionSource::allServers};
        case ContextItemIdentifier::downloading:
            return {ConnectionType::specificCountry, ConnectionSource::forDownloading};
        case ContextItemIdentifier::streaming:
            return {ConnectionType::specificCountry, ConnectionSource::forStreaming};
        // The country list takes the general answer at the end, as do the panes that list no
        // locations.
        case ContextItemIdentifier::countryList:
        case ContextItemIdentifier::contentBlocker:
        case ContextItemIdentifier::smartRules:
        case ContextItemIdentifier::referFriend:
            break;
    }
    return {ConnectionType::specificCountry, ConnectionSource::allServers};
}
