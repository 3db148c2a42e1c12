/*
 * Fetches countries for a profile and category and lists them, with three concrete lists that
 * differ mainly in what their constructors pass down. refreshItems sends the request,
 * checkApiError sees the answer first, countriesDidLoad stores it in the location index, and
 * updateTable filters that index into rows. Typing in the search therefore works on the stored
 * answer and needs no new fetch.
 */
#include "app/ui/locations/CountryListViewController.h"

#include "app/core/interfaces/AppAnalytics.h"
#include "platform/log/Log.h"

#include <QPointer>

namespace {

const Log countryListViewControllerLog("CountryListViewController");

}  // namespace

CountryListViewController::CountryListViewController(ContextItemIdentifier context,
                                                     LocationCategory category,
                                                     ServerProfile profile, bool withDetail,
                                                     ScreenModels models,
                                                     LocationCatalogue *catalogue, QWidget *parent)
    : LocationListViewController(context, category, locationColumns(withDetail), models, catalogue,
                                 parent),
      m_profile(profile) {}

// Without a catalogue nothing is requested and the present rows stay.
void CountryListViewController::refreshItems() {
    countryListViewControllerLog.trace();
    LocationCatalogue *source = catalogue();
    if (!source) return;
    // The pane may be gone when the answer comes, or when checkApiError runs the inner function,
    // so the guarded pointer is tested at both points.
    QPointer<CountryListViewController> self(this);
    source->fetchCountries(
        m_profile, m_locationCategory, this,
        [self](std::optional<LocationEntries> countries, std::optional<ApiError> error) {
            if (!self) return;
            self->checkApiError(error, [self, countries, error] {
                if (self) self->countriesDidLoad(countries, error);
            });
        });
}

// Only a non-empty answer replaces the index. If 60 countries are listed and the next fetch fails
// or brings an empty list, the 60 stay on show, because both early returns leave index and table
// alone.
void CountryListViewController::countriesDidLoad(const std::optional<LocationEntries> &countries,
                                                 const std::optional<ApiError> &error) {
    if (error) {
        countryListViewControllerLog.error(QStringLiteral("API cannot get countries: ") +
                                           error->description());
        return;
    }
    if (!countries || countries->empty()) return;
    locationIndex() = LocationListIndex(*countries);
    // What the user typed still applies to the fresh answer.
    updateTable(searchText());
}

void CountryListViewController::updateTable(const std::optional<QString> &filter) {
    countryListViewControllerLog.verbose(QStringLiteral("updateTable"));
    if (deferUpdate()) return;
    // The category decides the order: streaming rows keep the sequence of the index, the other
    // categories go through sortTable. The same flag is handed to rows().
    const bool streaming = m_locationCategory == LocationCategory::streaming;
    tableItems() = locationIndex().rows(filter, TableItemKind::countryLocation, streaming);
    if (!streaming) sortTable();
    reloadTable();
}

// Passes true for withDetail, which the other two lists leave false; it selects the column layout
// that goes with showDetailAction.
AdvancedCountrySelectionViewController::AdvancedCountrySelectionViewController(
    ScreenModels models, LocationCatalogue *catalogue, QWidget *parent)
    : CountryListViewController(ContextItemIdentifier::countryList, LocationCategory::general,
                                ServerProfile::general, true, models, catalogue, parent) {}

// The click is reported first, so it counts even if no list opens. After that the row must exist
// and hold a country that is not full; a row without a location, or with another kind of item,
// emits nothing.
void AdvancedCountrySelectionViewController::showDetailAction(int row) {
    countryListViewControllerLog.trace();
    if (AppAnalytics *sink = analytics())
        sink->sendObjectClicked(ListClickSource::expandServerList);
    if (row < 0 || row >= int(tableItems().size())) return;
    // The row's own shared item goes out with the signal.
    // AdvancedServerSelectionViewController::setData takes an item of this type and makes its own
    // pinned copy, so the row here is not altered.
    const auto &location = tableItems()[std::size_t(row)].location;
    if (!location || location->kind() != LocationType::country || location->isFull()) return;
    emit serverSelectionRequested(location);
}

AdvancedDownloadingViewController::AdvancedDownloadingViewController(ScreenModels models,
                                                                     LocationCatalogue *catalogue,
                                                                     QWidget *parent)
    : CountryListViewController(ContextItemIdentifier::downloading, LocationCategory::downloading,
                                ServerProfile::downloading, false, models, catalogue, parent) {}

// Profile and category are separate arguments and have to agree: both go into the fetch, but the
// category alone makes updateTable skip sorting. With general as the category, these entries would
// be sorted.
AdvancedStreamingViewController::AdvancedStreamingViewController(ScreenModels models,
                                                                 LocationCatalogue *catalogue,
                                                                 QWidget *parent)
    : CountryListViewController(ContextItemIdentifier::streaming, LocationCategory::streaming,
                                ServerProfile::streaming, false, models, catalogue, parent) {}
