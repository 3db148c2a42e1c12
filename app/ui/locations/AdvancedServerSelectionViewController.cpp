/*
 * Shows the servers of one chosen country. setData pins the country and starts refreshItems, which
 * asks the catalogue for that country's servers; the answer passes through checkApiError to
 * serversDidLoad, which fills the location index, and updateTable makes rows from it. Until a
 * country is set, a refresh does nothing.
 */
#include "app/ui/locations/AdvancedServerSelectionViewController.h"

#include "app/core/support/LocalizedString.h"
#include "platform/log/Log.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace {

const Log advancedServerSelectionViewControllerLog("AdvancedServerSelectionViewController");

}  // namespace

AdvancedServerSelectionViewController::AdvancedServerSelectionViewController(
    ScreenModels models, LocationCatalogue *catalogue, QWidget *parent)
    : LocationListViewController(ContextItemIdentifier::serverList, LocationCategory::general,
                                 locationColumns(false), models, catalogue, parent) {
    m_backButton =
        new QPushButton(localizedString("AdvancedServerSelectionViewControllerBack", "Back"), this);
    m_backButton->setAccessibleName(localizedString(
        "AdvancedServerSelectionViewControllerBackAccessibility", "Back to all countries"));
    topBar()->insertWidget(0, m_backButton);
    // Qt's default tab order follows creation, and the search field existed before this button.
    // Setting the order makes the keyboard follow the screen, where the button comes first.
    setTabOrder(m_backButton, searchField());
    connect(m_backButton, &QPushButton::clicked, this,
            &AdvancedServerSelectionViewController::backAction);
}

void AdvancedServerSelectionViewController::setData(const QVariant &object) {
    advancedServerSelectionViewControllerLog.trace();
    if (!object.canConvert<std::shared_ptr<LocationItem>>()) return;
    const auto item = object.value<std::shared_ptr<LocationItem>>();
    // The cast gives null both for an empty pointer and for an item that is not a country, so in
    // either case the country pinned earlier stays.
    const auto *country = dynamic_cast<const CountryItem *>(item.get());
    if (!country) return;
    // A pinned copy: the country list keeps its own row as it was.
    m_country = std::make_shared<CountryItem>(
        country->id(), country->name(), country->countryCode().value_or(QString()),
        country->distance(), country->load(), country->isFavourite(), country->serverCount(),
        country->userCount(), country->isFull(), true, country->favoriteCategory(),
        country->serviceName(), country->serviceId());
    refreshItems();
}

void AdvancedServerSelectionViewController::refreshItems() {
    advancedServerSelectionViewControllerLog.trace();
    if (!m_country || !m_country->countryCode()) return;
    LocationCatalogue *source = catalogue();
    if (!source) return;
    const QString code = *m_country->countryCode();
    // The answer can arrive after this pane is destroyed. QPointer turns null then, and it is
    // tested again in the inner function because checkApiError decides when that one runs.
    QPointer<AdvancedServerSelectionViewController> self(this);
    // The code is captured by value to tell which request an answer belongs to: if DE was asked
    // for and the user has since moved to FR, the codes differ and the DE servers are not loaded.
    source->fetchServers(
        code, this,
        [self, code](std::optional<LocationEntries> servers, std::optional<ApiError> error) {
            if (!self) return;
            self->checkApiError(error, [self, servers, error, code] {
                if (!self) return;
                // An answer for a country the user has left behind is dropped.
                if (!self->m_country || self->m_country->countryCode() != code) return;
                self->serversDidLoad(servers, error);
            });
        });
}

// Needs a pinned country, since the error branch reads its code; the fetch callback checks this
// before calling. An error outranks any servers that came with it, and with neither one the index
// stays as it was.
void AdvancedServerSelectionViewController::serversDidLoad(
    const std::optional<LocationEntries> &servers, const std::optional<ApiError> &error) {
    if (error) {
        advancedServerSelectionViewControllerLog.error(error->description());
        advancedServerSelectionViewControllerLog.error(
            QStringLiteral("error fetching server list for country ") +
            m_country->countryCode().value_or(QString()));
        // Emptied so that servers loaded earlier, perhaps for another country, do not stay listed
        // under the pinned one.
        locationIndex() = LocationListIndex();
    } else if (servers) {
        locationIndex() = LocationListIndex(*servers);
    }
    updateTable(searchText());
}

void AdvancedServerSelectionViewController::updateTable(const std::optional<QString> &filter) {
    advancedServerSelectionViewControllerLog.verbose(QStringLiteral("updateTable"));
    if (deferUpdate()) return;
    tableItems() = locationIndex().rows(filter, TableItemKind::serverLocation, false, m_country);
    sortTable();
    reloadTable();
}

// Switches nothing itself: the receiver of the signal does that, and the pinned country and its
// servers stay in place.
void AdvancedServerSelectionViewController::backAction() {
    advancedServerSelectionViewControllerLog.trace();
    emit countrySelectionRequested();
}
