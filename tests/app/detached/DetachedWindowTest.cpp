// The detached window driven as a user would: clicks, double-clicks, the star, the chevron and
// the search field, against the fake service.

#include "DetachedFixture.h"
#include "api/model/Status.h"
#include "app/core/support/AppNotification.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Images.h"
#include "app/ui/detached/DetachedSplitViewController.h"
#include "app/ui/detached/DetachedWindowController.h"
#include "app/ui/locations/AdvancedFavoritesViewController.h"
#include "app/ui/locations/AdvancedServerSelectionViewController.h"
#include "app/ui/locations/CountryListViewController.h"
#include "app/ui/rules/AdvancedRulesTabViewController.h"
#include "app/ui/statusbar/Statusbar.h"
#include "platform/runtime/NotificationCenter.h"
#include "support/LogCapture.h"
#include "tests/app/ui/TestPopover.h"
#include "tests/app/ui/TestStatusItem.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>

namespace {

// The rows of `area` (in device-independent pixels of `image`) that hold a pixel that is not
// the background: where something is drawn.
std::vector<int> inkRows(const QImage &image, const QRect &area, QColor background) {
    const qreal ratio = image.devicePixelRatio();
    std::vector<int> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(int(x * ratio), int(y * ratio));
            if (std::abs(pixel.red() - background.red()) +
                    std::abs(pixel.green() - background.green()) +
                    std::abs(pixel.blue() - background.blue()) >
                60) {
                rows.push_back(y);
                break;
            }
        }
    }
    return rows;
}

// The leftmost column of `area` with something drawn, or -1.
int firstInkColumn(const QImage &image, const QRect &area, QColor background) {
    for (int x = area.left(); x <= area.right(); ++x) {
        if (!inkRows(image, QRect(x, area.top(), 1, area.height()), background).empty()) return x;
    }
    return -1;
}

// The runs of consecutive rows: each drawn line of text or icon is one.
std::vector<std::pair<int, int>> runs(const std::vector<int> &rows) {
    std::vector<std::pair<int, int>> found;
    for (const int row : rows) {
        if (!found.empty() && found.back().second == row - 1) {
            found.back().second = row;
        } else {
            found.push_back({row, row});
        }
    }
    return found;
}

class DetachedWindow : public DetachedFixture {
protected:
    void SetUp() override {
        DetachedFixture::SetUp();
        launchProgram();
        changed = QObject::connect(&settings.locations(), &LocationStore::selectedLocationChanged,
                                   [this] { ++changedCount; });
        modified = NotificationCenter::defaultCenter().addObserver(
            rawValue(AppNotification::locationModified), [this](const Notification &notification) {
                ++modifiedCount;
                lastModified = notification.object;
            });
    }
    void TearDown() override {
        window.reset();
        QObject::disconnect(changed);
        NotificationCenter::defaultCenter().removeObserver(modified);
        DetachedFixture::TearDown();
    }

    // Opens the window on a pane and waits until that pane shows its rows.
    template <typename Pane>
    Pane *open(ContextItemIdentifier item) {
        window = std::make_unique<DetachedWindowController>(host.models, &host.catalogue);
        window->selectItem(item);
        window->resize(965, 540);
        window->show();
        Pane *pane = paneOf<Pane>(item);
        EXPECT_NE(pane, nullptr);
        if (pane && item != ContextItemIdentifier::favorites) {
            EXPECT_TRUE(waitUntil([&] { return !pane->tableItems().empty(); }, 15000));
        }
        return pane;
    }

    template <typename Pane>
    Pane *paneOf(ContextItemIdentifier item) {
        return qobject_cast<Pane *>(
            window->splitViewController()->cachedController(storyboardIdentifier(item)));
    }

    static int rowOf(const LocationListViewController &list, const QString &name) {
        const LocationRows &rows = list.tableItems();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].location && rows[row].location->name() == name) return int(row);
        }
        return -1;
    }

    static QPoint cellCentre(const LocationListViewController &list, int row, LocationColumn role) {
        const QModelIndex index = list.model()->index(row, list.model()->columnOf(role));
        list.tableView()->scrollTo(index);
        return list.tableView()->visualRect(index).center();
    }

    static void click(const LocationListViewController &list, const QString &name,
                      LocationColumn role = LocationColumn::title) {
        const int row = rowOf(list, name);
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(list.tableView()->viewport(), Qt::LeftButton, {},
                          cellCentre(list, row, role));
    }

    static void doubleClick(const LocationListViewController &list, const QString &name) {
        const int row = rowOf(list, name);
        ASSERT_GE(row, 0) << name.toStdString();
        const QPoint centre = cellCentre(list, row, LocationColumn::title);
        QTest::mouseClick(list.tableView()->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list.tableView()->viewport(), Qt::LeftButton, {}, centre);
    }

    std::unique_ptr<DetachedWindowController> window;
    QMetaObject::Connection changed;
    NotificationCenter::ObserverId modified = 0;
    int changedCount = 0;
    int modifiedCount = 0;
    QVariant lastModified;
};

TEST_F(DetachedWindow, ASingleClickStoresTheSelectedLocation) {
    auto *list = open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(list, nullptr);
    click(*list, "Netherlands");
    EXPECT_EQ(changedCount, 1);
    const std::optional<UILocation> selected = settings.selectedLocation();
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->countryCode, "NL");
    EXPECT_EQ(selected->kind, LocationType::country);
    EXPECT_EQ(selected->category, LocationCategory::general);
    EXPECT_TRUE(host.connects.empty());

    // A refresh rebuilds the rows; the chosen one stays chosen and is not stored again.
    QSignalSpy rebuilt(list->model(), &QAbstractItemModel::modelReset);
    list->refreshItems();
    ASSERT_TRUE(waitUntil([&] { return rebuilt.count() > 0; }, 15000));
    ASSERT_GE(list->selectedRow(), 0);
    EXPECT_EQ(list->tableItems()[std::size_t(list->selectedRow())].location->name(), "Netherlands");
    EXPECT_EQ(changedCount, 1);
}

TEST_F(DetachedWindow, ADoubleClickConnectsWithTheListsCategory) {
    struct Case {
        ContextItemIdentifier pane;
        QString name;
        LocationCategory category;
        std::optional<QString> serviceName;
        ConnectionTrackingInfo tracked;
    };
    const Case cases[] = {
        {ContextItemIdentifier::countryList,
         "United Kingdom",
         LocationCategory::general,
         std::nullopt,
         {ConnectionType::specificCountry, ConnectionSource::allServers}},
        {ContextItemIdentifier::downloading,
         "Germany",
         LocationCategory::downloading,
         std::nullopt,
         {ConnectionType::specificCountry, ConnectionSource::forDownloading}},
        {ContextItemIdentifier::streaming,
         "United States",
         LocationCategory::streaming,
         QString("Netflix US"),
         {ConnectionType::specificCountry, ConnectionSource::forStreaming}},
    };
    for (const Case &c : cases) {
        host.connects.clear();
        host.analytics->attempts.clear();
        auto *list = open<CountryListViewController>(c.pane);
        ASSERT_NE(list, nullptr);
        doubleClick(*list, c.name);
        ASSERT_EQ(host.connects.size(), 1u) << c.name.toStdString();
        const UILocation location = host.connects.front();
        EXPECT_EQ(location.category, c.category);
        EXPECT_EQ(location.serviceName, c.serviceName);
        // The request reaches the tunnel's manager, with the location's servers, as the user's.
        ASSERT_TRUE(waitFor([&] {
            const auto &kept = app->vpnConnection().connectionInfo();
            return kept && kept->location == location;
        })) << c.name.toStdString();
        EXPECT_EQ(app->vpnConnection().connectionInfo()->initiator, ConnectionInitiator::user);
        EXPECT_EQ(host.analytics->attempts, std::vector<ConnectionTrackingInfo>{c.tracked});
    }
}

TEST_F(DetachedWindow, AStreamingFavouriteConnectsToItsServiceAsAClickSelectsIt) {
    settings.addFavorite(UILocation{.kind = LocationType::country,
                                    .serviceName = "Netflix US",
                                    .serviceId = 7,
                                    .countryCode = "US",
                                    .category = LocationCategory::streaming});
    auto *list = open<AdvancedFavoritesViewController>(ContextItemIdentifier::favorites);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil([&] { return list->tableItems().size() == 2; }));
    EXPECT_EQ(list->tableItems()[0].kind, TableItemKind::favoriteSection);
    doubleClick(*list, "Netflix US");
    ASSERT_TRUE(settings.selectedLocation().has_value());
    EXPECT_EQ(settings.selectedLocation()->category, LocationCategory::streaming);
    ASSERT_EQ(host.connects.size(), 1u);
    EXPECT_EQ(host.connects.front().category, LocationCategory::streaming);
    EXPECT_EQ(host.connects.front().serviceId, 7);
    EXPECT_EQ(
        host.analytics->attempts.front(),
        (ConnectionTrackingInfo{ConnectionType::specificService, ConnectionSource::favourities}));

    // The remove button forgets it; its section goes with it.
    click(*list, "Netflix US", LocationColumn::remove);
    EXPECT_TRUE(settings.favorites(LocationCategory::streaming).empty());
    EXPECT_TRUE(list->tableItems().empty());
}

// The main screen and its chooser watch "LocationModified" with the location as object.
TEST_F(DetachedWindow, StarringStoresTheFavouriteAndPostsLocationModified) {
    const UILocation netherlands{
        .kind = LocationType::country, .countryCode = "NL", .category = LocationCategory::general};
    auto *list = open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(list, nullptr);
    const int requestsBefore = int(service.requests().size());
    click(*list, "Netherlands", LocationColumn::favorite);
    EXPECT_EQ(modifiedCount, 1);
    EXPECT_EQ(host.analytics->clicks,
              std::vector<ListClickSource>{ListClickSource::setFavoriteButton});
    ASSERT_EQ(settings.favorites(LocationCategory::general).size(), 1u);
    ASSERT_TRUE(lastModified.canConvert<UILocation>());
    EXPECT_EQ(lastModified.value<UILocation>(), netherlands);
    EXPECT_EQ(settings.favorites().front(), netherlands);
    const LocationTableItem &starred = list->tableItems()[std::size_t(rowOf(*list, "Netherlands"))];
    EXPECT_EQ(favoriteStarImage(starred), "ic_favorite_filled_mac_big");

    // The notification refreshes the list; the fresh rows show the stored favourite.
    ASSERT_TRUE(waitUntil(
        [&] {
            const int row = rowOf(*list, "Netherlands");
            return int(service.requests().size()) > requestsBefore && row >= 0 &&
                   favoriteStarImage(list->tableItems()[std::size_t(row)]) ==
                       QString("ic_favorite_filled_yellow");
        },
        15000));

    click(*list, "Netherlands", LocationColumn::favorite);
    EXPECT_EQ(modifiedCount, 2);
    EXPECT_TRUE(settings.favorites(LocationCategory::general).empty());
    EXPECT_EQ(lastModified.value<UILocation>(), netherlands);
}

// The lists only ask for another pane; the window's container steps between them, and a list
// it no longer shows can't move it.
TEST_F(DetachedWindow, TheServerListOpensFromACountryAndGoesBack) {
    auto *countries =
        open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(countries, nullptr);
    click(*countries, "United States", LocationColumn::detail);
    auto *servers =
        paneOf<AdvancedServerSelectionViewController>(ContextItemIdentifier::serverList);
    ASSERT_NE(servers, nullptr);
    auto *content = window->splitViewController()->contentViewController();
    EXPECT_EQ(content->currentSubviewController(), servers);
    EXPECT_EQ(window->selectedItem(), ContextItemIdentifier::serverList);

    QPushButton *back = servers->backButton();
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(content->currentSubviewController(), countries);
    EXPECT_EQ(window->selectedItem(), ContextItemIdentifier::countryList);

    // The server list is off screen now: its request goes nowhere.
    emit servers->countrySelectionRequested();
    emit servers->serverSelectionRequested(nullptr);
    EXPECT_EQ(content->currentSubviewController(), countries);
}

TEST_F(DetachedWindow, AFullServerShowsTheNoteAndConnectsNothing) {
    auto *countries =
        open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(countries, nullptr);
    click(*countries, "United States", LocationColumn::detail);
    EXPECT_EQ(host.analytics->clicks.back(), ListClickSource::expandServerList);
    auto *servers =
        paneOf<AdvancedServerSelectionViewController>(ContextItemIdentifier::serverList);
    ASSERT_NE(servers, nullptr);
    ASSERT_TRUE(waitUntil([&] { return servers->tableItems().size() == 3; }, 15000));
    EXPECT_EQ(window->splitViewController()->contentViewController()->currentSubviewController(),
              servers);
    EXPECT_EQ(servers->tableItems()[0].location->name(), "United States");
    EXPECT_TRUE(servers->tableItems()[0].location->isPinned());
    const int changedBefore = changedCount;

    doubleClick(*servers, "us-nyc-01");
    EXPECT_EQ(changedCount, changedBefore);
    EXPECT_TRUE(host.connects.empty());
    ASSERT_FALSE(host.analytics->serverFull.empty());
    EXPECT_EQ(
        host.analytics->serverFull.back(),
        (ConnectionTrackingInfo{ConnectionType::specificServer, ConnectionSource::allServers}));
    ASSERT_NE(servers->popover(), nullptr);
    EXPECT_TRUE(servers->popover()->isVisible());
    EXPECT_EQ(servers->popover()->label()->text(), serverFullMessage());

    // Another server connects, and the note goes.
    doubleClick(*servers, "us-lax-01");
    ASSERT_TRUE(waitUntil([&] { return !servers->popover(); }));
    ASSERT_EQ(host.connects.size(), 1u);
    EXPECT_EQ(host.connects.front().ip, "203.0.113.21");
    EXPECT_EQ(host.connects.front().kind, LocationType::server);

    // Back to the countries: the same list as before, from the cache.
    servers->backButton()->click();
    EXPECT_EQ(window->splitViewController()->contentViewController()->currentSubviewController(),
              countries);
    EXPECT_EQ(window->selectedItem(), ContextItemIdentifier::countryList);
}

TEST_F(DetachedWindow, SearchFiltersAndARefreshKeepsTheFilter) {
    auto *list = open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(list, nullptr);
    list->searchField()->setFocus();
    QTest::keyClicks(list->searchField(), "uk");
    ASSERT_EQ(list->tableItems().size(), 1u);
    EXPECT_EQ(list->tableItems()[0].location->name(), "United Kingdom");
    EXPECT_EQ(host.analytics->clicks.front(), ListClickSource::search);

    QSignalSpy rebuilt(list->model(), &QAbstractItemModel::modelReset);
    // What the refresh timer does when it fires.
    list->refreshItems();
    ASSERT_TRUE(waitUntil([&] { return rebuilt.count() > 0; }, 15000));
    ASSERT_EQ(list->tableItems().size(), 1u);

    // The theme's word shows every row, whatever its capitals; the field keeps the text.
    list->searchField()->setText("SuperBlornie");
    EXPECT_EQ(list->tableItems().size(), 4u);
    EXPECT_EQ(list->searchField()->text(), "SuperBlornie");
    list->searchField()->setText("uk");

    // A move of the window pauses the rows and rebuilds them with the text still typed.
    list->windowWillMove();
    EXPECT_FALSE(list->tableView()->isVisible());
    list->searchField()->setText("");
    EXPECT_EQ(list->tableItems().size(), 1u);
    list->searchField()->setText("ger");
    list->windowDidMove();
    EXPECT_TRUE(list->tableView()->isVisible());
    ASSERT_EQ(list->tableItems().size(), 1u);
    EXPECT_EQ(list->tableItems()[0].location->name(), "Germany");
}

TEST_F(DetachedWindow, AColumnHeaderSortsAndTheOrderIsKeptPerCategory) {
    auto *list = open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(list, nullptr);
    QHeaderView *header = list->tableView()->header();
    const int load = list->model()->columnOf(LocationColumn::load);
    const QPoint loadHeader(header->sectionViewportPosition(load) + header->sectionSize(load) / 2,
                            header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, loadHeader);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, loadHeader);
    EXPECT_EQ(settings.tableSort[LocationCategory::general],
              (Settings::SortDescriptor{"load", false}));
    QStringList shown;
    for (const auto &row : list->tableItems()) shown << row.location->name();
    // 140 of 220, 349 of 550, 229 of 550, 88 of 250; equal loads by name.
    EXPECT_EQ(shown, QStringList({"United Kingdom", "United States", "Germany", "Netherlands"}));
    // An icon column does not sort.
    const int icon = list->model()->columnOf(LocationColumn::icon);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(icon) + 4, header->height() / 2));
    EXPECT_EQ(settings.tableSort[LocationCategory::general].key, "load");
}

// A search typed letter by letter: each step shows what the whole text finds, also where a
// letter more finds a country the shorter text did not ("de" names Germany, "d" does not).
TEST_F(DetachedWindow, TypingARegionCodeLetterByLetterFindsItsCountry) {
    auto *list = open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(list, nullptr);
    list->searchField()->setFocus();
    const std::pair<std::function<void()>, QStringList> steps[] = {
        {[&] { QTest::keyClicks(list->searchField(), "d"); },
         {"Netherlands", "United Kingdom", "United States"}},
        {[&] { QTest::keyClicks(list->searchField(), "e"); }, {"Germany"}},
        {[&] { QTest::keyClick(list->searchField(), Qt::Key_Backspace); },
         {"Netherlands", "United Kingdom", "United States"}},
    };
    for (const auto &[step, expected] : steps) {
        step();
        QStringList shown;
        for (const auto &row : list->tableItems()) shown << row.location->name();
        EXPECT_EQ(shown.join(", ").toStdString(), expected.join(", ").toStdString())
            << list->searchField()->text().toStdString();
    }
}

// Typing into the search field of a country's servers, with names that share long prefixes,
// a decomposed letter and a character beyond the basic plane: growing, shrinking and
// replacing the text show the matching servers, in the order picked from the column headers.
TEST_F(DetachedWindow, TypingKeepsTheServersInTheOrderPickedFromTheHeaders) {
    struct Server {
        const char *name;
        int load;
        double distance;
    };
    // Loads out of 100 users; "de-ko\u0308ln-02" composes to "de-köln-02".
    const Server records[] = {
        {"de-fra-9", 30, 50.5},        {"de-fra-10", 10, 20.5},        {"de-fra-100", 30, 10.5},
        {"de-kz-01", 20, 40.5},        {"de-ko\u0308ln-02", 10, 30.5}, {"de-\uFF21-01", 40, 60.5},
        {"de-\U0001D518-01", 20, 5.5},
    };
    nlohmann::json servers = nlohmann::json::array();
    for (const Server &record : records) {
        servers.push_back({{"id", 5000 + servers.size()},
                           {"name", record.name},
                           {"dnsname", "de.marrowvane.net"},
                           {"ip", "198.51.100." + std::to_string(60 + servers.size())},
                           {"countrycode", "DE"},
                           {"city", "Frankfurt"},
                           {"distance", record.distance},
                           {"latitude", 50.11},
                           {"longitude", 8.68},
                           {"Max_Users", "100"},
                           {"totalusers", record.load},
                           {"full", 0}});
    }
    service.v1().servers = servers;
    auto *countries =
        open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(countries, nullptr);
    click(*countries, "Germany", LocationColumn::detail);
    auto *list = paneOf<AdvancedServerSelectionViewController>(ContextItemIdentifier::serverList);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil([&] { return list->tableItems().size() == 8; }, 15000));

    // The star makes "de-fra-9" a favourite; the list fetches again on the change.
    QSignalSpy rebuilt(list->model(), &QAbstractItemModel::modelReset);
    click(*list, "de-fra-9", LocationColumn::favorite);
    ASSERT_TRUE(waitUntil([&] { return rebuilt.count() > 0; }, 15000));

    const QString koeln = QString::fromUtf8("de-k\u00F6ln-02");
    const QString wide = QString::fromUtf8("de-\uFF21-01");
    const QString fraktur = QString::fromUtf8("de-\U0001D518-01");
    auto shown = [&] {
        QStringList names;
        for (const auto &row : list->tableItems()) {
            names << row.location->name().normalized(QString::NormalizationForm_C);
        }
        return names.join(", ").toStdString();
    };
    // The pinned country first, then the servers of `order` whose name holds `text`.
    auto expected = [](const QStringList &order, const QString &text) {
        QStringList names{"Germany"};
        for (const QString &name : order) {
            if (name.contains(text, Qt::CaseInsensitive)) names << name;
        }
        return names.join(", ").toStdString();
    };
    QLineEdit *field = list->searchField();
    field->setFocus();
    auto type = [&](const char *keys) { QTest::keyClicks(field, keys); };
    auto erase = [&](int count) {
        for (int i = 0; i < count; ++i) QTest::keyClick(field, Qt::Key_Backspace);
    };
    auto replace = [&](const char *keys) {
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        if (*keys) {
            QTest::keyClicks(field, keys);
        } else {
            QTest::keyClick(field, Qt::Key_Backspace);
        }
    };

    // By title, as nothing was picked yet: code point by code point after composition.
    const QStringList byTitle{"de-fra-10", "de-fra-100", "de-fra-9", "de-kz-01",
                              koeln,       wide,         fraktur};
    const std::pair<std::function<void()>, QString> edits[] = {
        {[&] { type("de-f"); }, "de-f"}, {[&] { type("ra-1"); }, "de-fra-1"},
        {[&] { erase(2); }, "de-fra"},   {[&] { replace("0"); }, "0"},
        {[&] { type("1"); }, "01"},      {[&] { replace("K"); }, "K"},
        {[&] { replace("uk"); }, "uk"},  {[&] { replace(""); }, ""},
    };
    for (const auto &[edit, text] : edits) {
        edit();
        ASSERT_EQ(field->text(), text);
        EXPECT_EQ(shown(), expected(byTitle, text)) << text.toStdString();
    }

    // Each order the headers offer, then typing and erasing in it. A first click sorts up, a
    // second down.
    struct Pick {
        LocationColumn column;
        QStringList order;
    };
    const Pick picks[] = {
        {LocationColumn::title,
         {fraktur, wide, koeln, "de-kz-01", "de-fra-9", "de-fra-100", "de-fra-10"}},
        {LocationColumn::load,
         {"de-fra-10", koeln, "de-kz-01", fraktur, "de-fra-100", "de-fra-9", wide}},
        {LocationColumn::load,
         {wide, "de-fra-100", "de-fra-9", "de-kz-01", fraktur, "de-fra-10", koeln}},
        {LocationColumn::distance,
         {fraktur, "de-fra-100", "de-fra-10", koeln, "de-kz-01", "de-fra-9", wide}},
        {LocationColumn::distance,
         {wide, "de-fra-9", "de-kz-01", koeln, "de-fra-10", "de-fra-100", fraktur}},
        {LocationColumn::favorite,
         {"de-fra-9", "de-fra-10", "de-fra-100", "de-kz-01", koeln, wide, fraktur}},
        {LocationColumn::favorite,
         {"de-fra-10", "de-fra-100", "de-kz-01", koeln, wide, fraktur, "de-fra-9"}},
    };
    QHeaderView *header = list->tableView()->header();
    for (const Pick &pick : picks) {
        const int column = list->model()->columnOf(pick.column);
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                   header->height() / 2));
        const auto descriptor = settings.tableSort[LocationCategory::general];
        const std::string picked =
            descriptor.key.toStdString() + (descriptor.ascending ? " ascending" : " descending");
        EXPECT_EQ(shown(), expected(pick.order, "")) << picked;
        for (const char *text : {"de-fra", "0", "01", ""}) {
            replace(text);
            EXPECT_EQ(shown(), expected(pick.order, text)) << picked << " " << text;
        }
        type("d");
        type("e");
        erase(1);
        EXPECT_EQ(shown(), expected(pick.order, "d")) << picked;
        replace("");
    }
}

TEST_F(DetachedWindow, TheSortLogLineNamesTheListsCategory) {
    LogCapture log;
    open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    const QString line = "Applying default sort order to table for category: ";
    EXPECT_FALSE(log.linesWith(line + "general").isEmpty()) << log.text().toStdString();
    window.reset();
    log.clear();
    open<AdvancedDownloadingViewController>(ContextItemIdentifier::downloading);
    EXPECT_FALSE(log.linesWith(line + "downloading").isEmpty()) << log.text().toStdString();
    EXPECT_TRUE(log.linesWith(line + "2").isEmpty());
}

TEST_F(DetachedWindow, TheSidebarSwitchesPanesAndKeepsEachOne) {
    auto *countries =
        open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(countries, nullptr);
    AdvancedLeftViewController *sidebar = window->splitViewController()->sideViewController();
    EXPECT_EQ(sidebar->selectedItem(), ContextItemIdentifier::countryList);
    EXPECT_TRUE(countries->updateTimer() != nullptr);
    EXPECT_EQ(countries->updateTimer()->interval(), 1800 * 1000);

    auto clickEntry = [&](int row) {
        QTreeView *tree = sidebar->outlineView();
        const QModelIndex index = tree->model()->index(row, 0, tree->model()->index(0, 0));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    };
    clickEntry(0);
    auto *favorites = paneOf<AdvancedFavoritesViewController>(ContextItemIdentifier::favorites);
    ASSERT_NE(favorites, nullptr);
    EXPECT_TRUE(favorites->isVisible());
    // Hidden lists stop their timer.
    EXPECT_EQ(countries->updateTimer(), nullptr);
    clickEntry(1);
    EXPECT_EQ(paneOf<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList),
              countries);
    EXPECT_TRUE(countries->isVisible());
    clickEntry(1);
    EXPECT_EQ(host.analytics->clicks,
              (std::vector<ListClickSource>{ListClickSource::contextItemFavorites,
                                            ListClickSource::contextItemAllServers,
                                            ListClickSource::contextItemAllServers}));
    EXPECT_EQ(sidebar->outlineView()->model()->index(0, 0).data().toString(), "Select Server");
    EXPECT_FALSE(window->splitViewController()->splitView()->childrenCollapsible());

    // A pane opened with an object the sidebar has no entry for keeps the sidebar's selection.
    window->showContent(ContextItemIdentifier::serverList,
                        QVariant::fromValue(countries->tableItems()[0].location));
    EXPECT_EQ(sidebar->selectedItem(), ContextItemIdentifier::countryList);
    EXPECT_EQ(window->selectedItem(), ContextItemIdentifier::serverList);
}

TEST_F(DetachedWindow, ServerListIgnoresAnythingButACountryRow) {
    AdvancedServerSelectionViewController list(host.models, &host.catalogue);
    list.setData(QVariant());
    list.setData(QVariant::fromValue(QString("DE")));
    list.setData(QVariant::fromValue(std::shared_ptr<LocationItem>(std::make_shared<ServerItem>(
        1, "de-fra-01", "DE", std::nullopt, std::nullopt, "198.51.100.21", std::nullopt, false,
        false, false, LocationCategory::general))));
    EXPECT_EQ(list.country(), nullptr);
    EXPECT_EQ(list.updateTimer(), nullptr);
}

}  // namespace

namespace {

TEST_F(DetachedWindow, TheKeyboardReachesWhatTheMouseDoes) {
    auto *list = open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(list, nullptr);
    window->activateWindow();
    list->searchField()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list->tableView());

    list->selectRow(rowOf(*list, "Germany"));
    QTest::keyClick(list->tableView(), Qt::Key_Space);
    EXPECT_EQ(settings.favorites(LocationCategory::general).size(), 1u);
    QTest::keyClick(list->tableView(), Qt::Key_Return);
    ASSERT_EQ(host.connects.size(), 1u);
    EXPECT_EQ(host.connects.front().countryCode, "DE");

    QTest::keyClick(list->tableView(), Qt::Key_Right);
    auto *servers =
        paneOf<AdvancedServerSelectionViewController>(ContextItemIdentifier::serverList);
    ASSERT_NE(servers, nullptr);
    EXPECT_EQ(window->splitViewController()->contentViewController()->currentSubviewController(),
              servers);
    EXPECT_FALSE(servers->backButton()->accessibleName().isEmpty());
    EXPECT_FALSE(list->searchField()->accessibleName().isEmpty());
}

}  // namespace

namespace {

// Section titles stand off the window's edge and from the section above; entries show their
// icons; the selected entry is the grey row, not the desktop's accent colour.
TEST_F(DetachedWindow, TheSidebarSetsItsTitlesInAndSelectsWithTheGreyRow) {
    auto *list = open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(list, nullptr);
    AdvancedLeftViewController *sidebar = window->splitViewController()->sideViewController();
    EXPECT_EQ(sidebar->sections()[0].items[0].iconName, "ic_favorite");
    QTreeView *tree = sidebar->outlineView();
    QAbstractItemModel *model = tree->model();
    const QImage shot = tree->viewport()->grab().toImage();
    const QColor background = shot.pixelColor(shot.width() - 1, shot.height() - 1);

    const QRect firstTitle = tree->visualRect(model->index(0, 0));
    const QRect secondTitle = tree->visualRect(model->index(1, 0));
    for (const QRect &title : {firstTitle, secondTitle}) {
        EXPECT_GE(firstInkColumn(shot, title, background), 12);
        EXPECT_GE(inkRows(shot, title, background).front(), title.top() + 4);
    }
    EXPECT_GE(inkRows(shot, firstTitle, background).front(), 6);
    const QModelIndex lastEntry =
        model->index(model->rowCount(model->index(0, 0)) - 1, 0, model->index(0, 0));
    const std::vector<int> lastEntryInk = inkRows(shot, tree->visualRect(lastEntry), background);
    ASSERT_FALSE(lastEntryInk.empty());
    EXPECT_GE(inkRows(shot, secondTitle, background).front() - lastEntryInk.back(), 18);

    const QModelIndex all = model->index(1, 0, model->index(0, 0));
    ASSERT_TRUE(tree->selectionModel()->isSelected(all));
    const QRect selected = tree->visualRect(all);
    for (const QPoint &at : {QPoint(selected.right() - 2, selected.center().y()),
                             QPoint(selected.left() + 2, selected.center().y())}) {
        EXPECT_EQ(shot.pixelColor(int(at.x() * shot.devicePixelRatio()),
                                  int(at.y() * shot.devicePixelRatio())),
                  TableRowViewGreyHighlight::selection());
    }
    // Every entry shows its icon, the favourites' included.
    for (int row = 0; row < model->rowCount(model->index(0, 0)); ++row) {
        const QRect entry = tree->visualRect(model->index(row, 0, model->index(0, 0)));
        EXPECT_FALSE(
            inkRows(shot, QRect(entry.left() + 12, entry.top(), 24, entry.height()), background)
                .empty())
            << row;
    }
}

// A country's name and its "N users" line are two lines with room between them.
TEST_F(DetachedWindow, ACountrysNameStandsClearOfItsUserCount) {
    auto *list = open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(list, nullptr);
    const int row = rowOf(*list, "Germany");
    ASSERT_GE(row, 0);
    const auto *country =
        dynamic_cast<const CountryItem *>(list->tableItems()[std::size_t(row)].location.get());
    ASSERT_TRUE(country && country->userCount());
    const QModelIndex title =
        list->model()->index(row, list->model()->columnOf(LocationColumn::title));
    list->tableView()->scrollTo(title);
    const QRect cell = list->tableView()->visualRect(title);
    const QImage shot = list->tableView()->viewport()->grab().toImage();
    const std::vector<std::pair<int, int>> lines =
        runs(inkRows(shot, cell.adjusted(0, 0, -cell.width() / 2, 0), Qt::white));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_GE(lines[1].first - lines[0].second, 3);
    // Both lines inside the row.
    EXPECT_GT(lines[0].first, cell.top());
    EXPECT_LT(lines[1].second, cell.bottom());
}

// The icons of the favourites' sections below the first are drawn whole, as the first is.
TEST_F(DetachedWindow, FavouriteSectionIconsAreWhole) {
    settings.addFavorite(UILocation{
        .kind = LocationType::country, .countryCode = "DE", .category = LocationCategory::general});
    settings.addFavorite(UILocation{.kind = LocationType::country,
                                    .countryCode = "NL",
                                    .category = LocationCategory::downloading});
    settings.addFavorite(UILocation{.kind = LocationType::country,
                                    .serviceName = "Netflix US",
                                    .serviceId = 7,
                                    .countryCode = "US",
                                    .category = LocationCategory::streaming});
    auto *list = open<AdvancedFavoritesViewController>(ContextItemIdentifier::favorites);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil([&] { return list->tableItems().size() == 6; }));
    const QImage shot = list->tableView()->viewport()->grab().toImage();
    const int iconColumn = list->model()->columnOf(LocationColumn::icon);
    int sections = 0;
    for (std::size_t row = 0; row < list->tableItems().size(); ++row) {
        const LocationTableItem &item = list->tableItems()[row];
        if (item.kind != TableItemKind::favoriteSection) continue;
        ++sections;
        const QRect cell =
            list->tableView()->visualRect(list->model()->index(int(row), iconColumn));
        const std::vector<int> drawn = inkRows(shot, cell, Qt::white);
        QImage whole(QSize(18, 18), QImage::Format_ARGB32);
        whole.fill(Qt::white);
        QPainter(&whole).drawPixmap(0, 0, Images::pixmap(*item.image, QSize(18, 18)));
        const std::vector<int> expected = inkRows(whole, whole.rect(), Qt::white);
        ASSERT_FALSE(drawn.empty()) << item.image->toStdString();
        ASSERT_FALSE(expected.empty()) << item.image->toStdString();
        EXPECT_NEAR(drawn.back() - drawn.front(), expected.back() - expected.front(), 1)
            << item.image->toStdString();
        EXPECT_GT(drawn.front(), cell.top()) << item.image->toStdString();
        EXPECT_LT(drawn.back(), cell.bottom()) << item.image->toStdString();
    }
    EXPECT_EQ(sections, 3);
}

// Every window draws with the program's family: the one the popover's screens name.
TEST_F(DetachedWindow, TheWindowDrawsWithTheProgramsFamily) {
    auto *list = open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(list, nullptr);
    if (!AppFonts::load()) GTEST_SKIP() << "the font family is not installed";
    ASSERT_EQ(AppFonts::family(), "Inter");
    for (QWidget *widget : std::initializer_list<QWidget *>{
             window.get(), list->tableView(), list->searchField(), list->tableView()->header(),
             window->splitViewController()->sideViewController()}) {
        EXPECT_EQ(QFontInfo(widget->font()).family(), "Inter") << widget->metaObject()->className();
    }
}

// The service's status may say 0: the lists then fetch at the status poll's own default, not
// on every pass of the event loop.
TEST_F(DetachedWindow, AnIntervalOfZeroFromTheServiceRefreshesAtTheStatusPollsDefault) {
    service.v1().status["status_update_interval"] = "0";
    bool done = false;
    api->getStatus([&](auto, auto) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 15000));
    ASSERT_TRUE(api->currentStatus().has_value());
    ASSERT_EQ(api->currentStatus()->statusUpdateInterval, 0);

    auto *list = open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->updateTimer(), nullptr);
    EXPECT_EQ(list->updateTimer()->interval(), 1200 * 1000);
    auto serverCalls = [&] {
        return std::count_if(
            service.requests().begin(), service.requests().end(),
            [](const FakeRequest &request) { return request.path.startsWith("/mv/servers"); });
    };
    const auto before = serverCalls();
    QTest::qWait(300);
    EXPECT_EQ(serverCalls(), before);
}

// "Add new favorite..." asks for the country list; when the window already shows it, the list
// is shown again and fetches afresh, as a list does each time it appears.
TEST_F(DetachedWindow, AddingAFavouriteWithTheCountriesShownRefreshesThem) {
    auto ownedPopover = std::make_unique<TestPopover>();
    Statusbar statusbar(new QWidget(), std::make_unique<TestStatusItem>(), std::move(ownedPopover));
    statusbar.setDetachedWindowFactory(
        [this] { return new DetachedWindowController(host.models, &host.catalogue); });
    statusbar.setCanShowPopover(true);
    statusbar.setStatusButtonEnabled(true);
    statusbar.showPopover();
    statusbar.showDetachedWindow(ContextItemIdentifier::countryList);
    DetachedWindowController *detached = statusbar.detachedContainer();
    ASSERT_NE(detached, nullptr);
    auto *list = qobject_cast<AdvancedCountrySelectionViewController *>(
        detached->splitViewController()->cachedController(
            storyboardIdentifier(ContextItemIdentifier::countryList)));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !list->tableItems().empty(); }, 15000));
    QTest::keyClicks(list->searchField(), "ger");
    ASSERT_EQ(list->tableItems().size(), 1u);
    QTimer *timer = list->updateTimer();
    const auto countriesCalls = [&] {
        return std::count_if(
            service.requests().begin(), service.requests().end(),
            [](const FakeRequest &request) { return request.path.startsWith("/mv/servers"); });
    };
    const auto before = countriesCalls();
    QSignalSpy rebuilt(list->model(), &QAbstractItemModel::modelReset);

    // What the main screen's and the start-up tab's add items ask of the status-bar item.
    statusbar.showDetached(ContextItemIdentifier::countryList);
    EXPECT_EQ(detached->splitViewController()->contentViewController()->currentSubviewController(),
              list);
    EXPECT_TRUE(list->isVisible());
    ASSERT_TRUE(
        waitUntil([&] { return countriesCalls() == before + 1 && rebuilt.count() > 0; }, 15000));
    // Shown afresh: the search is empty again, every country is back, a new timer runs.
    EXPECT_TRUE(list->searchField()->text().isEmpty());
    EXPECT_EQ(list->tableItems().size(), 4u);
    EXPECT_NE(list->updateTimer(), nullptr);
    EXPECT_NE(list->updateTimer(), timer);
    EXPECT_EQ(detached->splitViewController()->sideViewController()->selectedItem(),
              ContextItemIdentifier::countryList);
    QTest::qWait(100);
    EXPECT_EQ(countriesCalls(), before + 1);
}

}  // namespace

namespace {

// An empty list says why: no favourite stored yet, or a search that found nothing; a list with
// rows says nothing. Screen readers hear it as the list's description.
// The service's favourites, stored while the program spoke German, are starred in the lists
// shown in English: a row is matched to a stored favourite by what it is, not by its name.
TEST_F(DetachedWindow, TheServicesFavouritesAreStarredInTheListsInAnyLanguage) {
    AppLocale::setIdentifier(QStringLiteral("de_DE"));
    int issues = 0;
    host.catalogue.fetchDefaultFavoritesIfNeeded(settings,
                                                 [&](const ResponseError &) { ++issues; });
    ASSERT_TRUE(waitUntil([&] { return !settings.internalFavorites().empty(); }, 15000));
    EXPECT_EQ(issues, 0);
    AppLocale::setIdentifier(QStringLiteral("en_US"));

    const auto starred = [](const LocationListViewController &list) {
        QStringList names;
        for (const LocationTableItem &row : list.tableItems()) {
            if (row.location && row.location->isFavourite().value_or(false)) {
                names << row.location->name() + row.location->serviceName().value_or(QString());
            }
        }
        return names;
    };
    struct Case {
        ContextItemIdentifier pane;
        QStringList starred;
    };
    const Case cases[] = {
        // A favourite server stars its country too.
        {ContextItemIdentifier::countryList, {"Germany"}},
        {ContextItemIdentifier::downloading, {"Netherlands"}},
        {ContextItemIdentifier::streaming, {"United StatesNetflix US"}},
    };
    for (const Case &c : cases) {
        auto *list = open<LocationListViewController>(c.pane);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(starred(*list), c.starred) << int(c.pane);
    }
    window->showContent(
        ContextItemIdentifier::serverList,
        QVariant::fromValue(std::shared_ptr<LocationItem>(std::make_shared<CountryItem>(
            1, "Germany", "DE", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt,
            false, false, LocationCategory::general, std::nullopt, std::nullopt))));
    auto *servers =
        paneOf<AdvancedServerSelectionViewController>(ContextItemIdentifier::serverList);
    ASSERT_NE(servers, nullptr);
    ASSERT_TRUE(waitUntil([&] { return servers->tableItems().size() > 1; }, 15000));
    EXPECT_EQ(starred(*servers), QStringList{"de-ber-01"});
}

// The rules pane reaches the program through the window it sits in: a start-up rule switched
// on, and the location pop-up's add item.
TEST_F(DetachedWindow, TheRulesPaneReportsThroughItsWindow) {
    settings.addFavorite(UILocation{
        .kind = LocationType::country, .countryCode = "DE", .category = LocationCategory::general});
    window = std::make_unique<DetachedWindowController>(host.models, &host.catalogue);
    window->selectItem(ContextItemIdentifier::smartRules);
    window->resize(965, 540);
    window->show();
    auto *tabs = qobject_cast<AdvancedRulesTabViewController *>(
        window->splitViewController()->cachedController("AdvancedWifiRulesViewController"));
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(1);
    auto *startup = qobject_cast<AdvancedStartupRulesViewController *>(tabs->widget(1));
    ASSERT_NE(startup, nullptr);

    startup->autoConnectOnStartupButton()->setFocus();
    QTest::keyClick(startup->autoConnectOnStartupButton(), Qt::Key_Space);
    EXPECT_EQ(host.analytics->features, (std::vector<std::pair<TrackingFeature, bool>>{
                                            {TrackingFeature::autoConnectOnStartup, true}}));

    LocationSelectionPopupButton *popup = startup->locationSelectionPopup();
    ASSERT_TRUE(popup->isEnabled());
    popup->setFocus();
    QTest::keyClick(popup, Qt::Key_End);
    EXPECT_EQ(host.statusbar->shownPanes,
              std::vector<ContextItemIdentifier>{ContextItemIdentifier::countryList});
    ASSERT_FALSE(host.analytics->clicks.empty());
    EXPECT_EQ(host.analytics->clicks.back(), ListClickSource::setFavoriteButton);
    EXPECT_EQ(popup->currentText(), "Best location");
}

// A list's answer is the program's like any other: the service refusing it because this device
// was removed from the account signs the program out, with the reason for the sign-in screen.
TEST_F(DetachedWindow, AListsRefusedAnswerSignsTheProgramOut) {
    auto *list = open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(list, nullptr);
    const std::size_t shown = list->tableItems().size();
    service.enqueue("GET", "/mv/servers", FakeReply::empty(401));
    list->refreshItems();
    ASSERT_TRUE(waitFor([&] { return !signedIn(); }));
    EXPECT_TRUE(app->pendingLoginErrorMessage().has_value());
    EXPECT_EQ(list->tableItems().size(), shown);
}

TEST_F(DetachedWindow, AnEmptyListSaysWhy) {
    auto *favorites = open<AdvancedFavoritesViewController>(ContextItemIdentifier::favorites);
    ASSERT_NE(favorites, nullptr);
    EXPECT_TRUE(favorites->tableItems().empty());
    EXPECT_TRUE(favorites->tableView()->emptyText().startsWith("No favorites yet."));
    EXPECT_EQ(favorites->tableView()->accessibleDescription(), favorites->tableView()->emptyText());

    auto *countries =
        open<AdvancedCountrySelectionViewController>(ContextItemIdentifier::countryList);
    ASSERT_NE(countries, nullptr);
    EXPECT_TRUE(countries->tableView()->emptyText().isEmpty());
    countries->searchField()->setFocus();
    QTest::keyClicks(countries->searchField(), "atlantis");
    EXPECT_TRUE(countries->tableItems().empty());
    EXPECT_EQ(countries->tableView()->emptyText(), "No location matches your search.");
    countries->searchField()->clear();
    EXPECT_FALSE(countries->tableItems().empty());
    EXPECT_TRUE(countries->tableView()->emptyText().isEmpty());
}

}  // namespace
