// The location lists' rows, sorting, search and cell texts, without a display. The lists' data
// comes from the fake service through the real service facade.

#include "DetachedFixture.h"
#include "api/model/Status.h"
#include "app/core/location/SmartItem.h"
#include "app/ui/controls/ImageResizing.h"
#include "app/ui/locations/LocationListModel.h"

#include <QLocale>

namespace {

// Turns rows into a list that QStringList can compare in one step. A row without a location, such
// as a section header, appears as its title in brackets, so "[General]" can't be mistaken for a
// location called General.
QStringList names(const LocationRows &rows) {
    QStringList result;
    for (const LocationTableItem &row : rows) {
        result << (row.location ? row.location->name() : QStringLiteral("[") + row.title + "]");
    }
    return result;
}

// Load comes before distance here, while CountryItem takes distance first, so the two swap places
// in the call. Every country gets the id 1 and the code "DE" whatever its name, so tests that use
// this helper can tell their rows apart only by name, load, distance, favourite and pinned.
std::shared_ptr<LocationItem> country(const QString &name, std::optional<qint64> load,
                                      std::optional<double> distance,
                                      std::optional<bool> favourite = false, bool pinned = false) {
    return std::make_shared<CountryItem>(1, name, "DE", distance, load, favourite, std::nullopt,
                                         std::nullopt, false, pinned, LocationCategory::general,
                                         std::nullopt, std::nullopt);
}

// The title is read from the location before the pointer is moved into the row; a braced list is
// evaluated from left to right, so this order holds. A null location is allowed and gives an empty
// title, which the caller can replace afterwards.
LocationTableItem row(std::shared_ptr<LocationItem> location,
                      std::optional<LocationCategory> section = std::nullopt) {
    return {TableItemKind::countryLocation,
            location ? location->name() : QString(),
            std::nullopt,
            false,
            section,
            std::move(location),
            {}};
}

// A header is a row with a null location. Its section ties it to the rows it stands above, which
// must carry the same category to be sorted under it.
LocationTableItem header(const QString &title, LocationCategory section) {
    return {TableItemKind::favoriteSection, title, std::nullopt, false, section, nullptr, {}};
}

// Tests that need the fake service's answers or a settings store run on this fixture, whose SetUp
// signs in before each of them. They use the facade, the settings and the catalogue and don't
// launch the program. The plain TEST suites below build their rows by hand and need no login.
class DetachedRows : public DetachedFixture {};

TEST_F(DetachedRows, CountryListsComeFromTheServiceWithLoadFavouriteAndCategory) {
    // The favourite has to be stored before countryItems is called, because the items get their
    // flag from the favourites passed in at that moment.
    settings.addFavorite(UILocation{
        .kind = LocationType::country, .countryCode = "NL", .category = LocationCategory::general});
    const LocationEntries general = countryItems(
        countries(ServerProfile::general), LocationCategory::general, settings.internalFavorites());
    LocationRows rows = listRows(general, std::nullopt, TableItemKind::countryLocation, false);
    sortRows(rows, "title", true);
    EXPECT_EQ(names(rows),
              QStringList({"Germany", "Netherlands", "United Kingdom", "United States"}));
    const auto *germany = dynamic_cast<const CountryItem *>(rows[0].location.get());
    // The pointer is dereferenced from the next line on, so a failed cast must end the test here.
    ASSERT_NE(germany, nullptr);
    // The division is between integers and drops the remainder: 22900 / 550 is 41.6, so the load
    // is 41.
    EXPECT_EQ(germany->load(), 229 * 100 / 550);
    EXPECT_EQ(germany->userCount(), 229);
    EXPECT_EQ(germany->favoriteCategory(), LocationCategory::general);
    EXPECT_EQ(rows[0].location->isFavourite(), false);
    EXPECT_EQ(rows[1].location->isFavourite(), true);
    EXPECT_EQ(rows[0].kind, TableItemKind::countryLocation);
    EXPECT_FALSE(rows[0].section.has_value());

    // A favourite of the general list is no favourite of the downloading one.
    const LocationEntries downloading =
        countryItems(countries(ServerProfile::downloading), LocationCategory::downloading,
                     settings.internalFavorites());
    // These rows aren't passed to sortRows, so they show that listRows itself leaves the entries
    // in their order: Netherlands stays ahead of Germany.
    EXPECT_EQ(names(listRows(downloading, std::nullopt, TableItemKind::countryLocation, false)),
              QStringList({"Netherlands", "Germany"}));
    EXPECT_EQ(downloading[0]->isFavourite(), false);

    // Streaming entries carry their service and keep the service's order.
    const LocationEntries streaming =
        countryItems(countries(ServerProfile::streaming), LocationCategory::streaming, {});
    // "iplay" is part of a service name and of no country name, so the single row left shows that
    // a streaming list is searched by service.
    const LocationRows streamingRows =
        listRows(streaming, QString("iplay"), TableItemKind::countryLocation, true);
    ASSERT_EQ(streamingRows.size(), 1u);
    EXPECT_EQ(streamingRows[0].location->serviceName(), "BBC iPlayer");
    EXPECT_EQ(streaming[0]->serviceName(), "Netflix US");
    EXPECT_EQ(streaming[0]->serviceId(), 7);
}

TEST_F(DetachedRows, ServerListPinsItsCountryUnderEveryFilterAndOrder) {
    // This row stands for the country whose servers are listed. It is handed to listRows apart
    // from the entries, and its pinned flag is what keeps sortRows from moving it.
    const auto pinned =
        std::make_shared<CountryItem>(0, "Germany", "DE", 0.0, 41, false, std::nullopt, 229, false,
                                      true, LocationCategory::general, std::nullopt, std::nullopt);
    const LocationEntries entries = serverItems(servers("DE"), {});
    ASSERT_EQ(entries.size(), 3u);
    const auto *fra = dynamic_cast<const ServerItem *>(entries[0].get());
    ASSERT_NE(fra, nullptr);
    EXPECT_EQ(fra->ip(), "198.51.100.21");
    EXPECT_EQ(fra->city(), "Frankfurt");
    // 3700 / 200 is 18.5, which integer division cuts to 18.
    EXPECT_EQ(fra->load(), 37 * 100 / 200);

    struct Case {
        std::optional<QString> filter;
        QString key;
        bool ascending;
        QStringList expected;
    };
    // The pinned country passes neither the filter nor the order, yet stays on top. With "fra" and
    // load ascending, Germany has load 41 and would fall behind de-fra-01 with 18 if it were
    // sorted like the rest; "Germany" doesn't contain "fra" either. A filter that matches no
    // server leaves the country alone in the list.
    const Case cases[] = {
        {std::nullopt, "title", true, {"Germany", "de-ber-01", "de-fra-01", "de-fra-02"}},
        {std::nullopt, "title", false, {"Germany", "de-fra-02", "de-fra-01", "de-ber-01"}},
        {std::nullopt, "load", false, {"Germany", "de-fra-02", "de-fra-01", "de-ber-01"}},
        {QString("fra"), "load", true, {"Germany", "de-fra-01", "de-fra-02"}},
        {QString("nothing like it"), "title", true, {"Germany"}},
    };
    for (const Case &c : cases) {
        // The rows are built anew for each case, since sortRows changes them in place and an
        // earlier order could otherwise show through where values tie.
        LocationRows rows =
            listRows(entries, c.filter, TableItemKind::serverLocation, false, pinned);
        sortRows(rows, c.key, c.ascending);
        EXPECT_EQ(names(rows), c.expected) << c.key.toStdString() << " " << c.ascending;
    }
}

TEST_F(DetachedRows, FavouritesComeInSectionsThatFiltersCanEmpty) {
    settings.addFavorite(UILocation{.id = 1031,
                                    .kind = LocationType::server,
                                    .name = "de-ber-01",
                                    .ip = "198.51.100.31",
                                    .countryCode = "DE",
                                    .city = "Berlin",
                                    .category = LocationCategory::general});
    settings.addFavorite(UILocation{.kind = LocationType::country,
                                    .countryCode = "NL",
                                    .category = LocationCategory::downloading});
    settings.addFavorite(UILocation{.kind = LocationType::country,
                                    .serviceName = "Netflix US",
                                    .serviceId = 7,
                                    .countryCode = "US",
                                    .category = LocationCategory::streaming});
    // Builds the favourites list by appending one section per category, in the fixed order of the
    // loop. The order in which favourites were added plays no part between sections.
    auto build = [&](const std::optional<QString> &filter) {
        LocationRows rows;
        for (const auto category : {LocationCategory::privateIp, LocationCategory::general,
                                    LocationCategory::downloading, LocationCategory::streaming}) {
            appendFavoriteSection(rows, settings.favorites(category), category, filter);
        }
        return rows;
    };
    const LocationRows all = build(std::nullopt);
    // There is no private IP favourite, and its section adds nothing, not even a header. The
    // streaming favourite is listed by its service, "Netflix US", and not by its country.
    EXPECT_EQ(names(all), QStringList({"[General]", "de-ber-01", "[Downloading]", "Netherlands",
                                       "[Streaming]", "Netflix US"}));
    EXPECT_EQ(all[0].image, "ic_earth");
    EXPECT_EQ(all[0].kind, TableItemKind::favoriteSection);
    // Location rows carry their section as well as headers do; sorting relies on this to keep a
    // row below its own header.
    EXPECT_EQ(all[5].section, LocationCategory::streaming);
    // A filter of spaces alone counts as no filter for favourites. The plain lists differ: there a
    // single space is searched for as it stands.
    EXPECT_EQ(build(QString("   ")).size(), all.size());
    EXPECT_EQ(names(build(QString("netflix"))), QStringList({"[Streaming]", "Netflix US"}));
    // "nl" isn't a run of letters in "Netherlands", so this match comes from the region code. The
    // header survives because one row of its section does.
    EXPECT_EQ(names(build(QString("nl"))), QStringList({"[Downloading]", "Netherlands"}));
    EXPECT_TRUE(build(QString("nowhere")).empty());
    // A filled list never lets a user's sort mix the sections or lift a row above its header.
    LocationRows sorted = all;
    // Each section holds one favourite, so a sort that keeps sections and headers in place must
    // return the list unchanged, even in descending order.
    sortRows(sorted, "title", false);
    EXPECT_EQ(names(sorted), names(all));
}

TEST(LocationSorting, EachKeyIsATotalOrderThatPutsMissingValuesLast) {
    // Pinned has no load, distance or favourite state. It would go last under those keys if its
    // flag didn't put it ahead of the comparison.
    const auto pinned = country("Pinned", std::nullopt, std::nullopt, std::nullopt, true);
    const auto alpha = country("Alpha", 50, 300.0, true);
    const auto bravo = country("Bravo", 80, 100.0, false);
    const auto charlie = country("Charlie", 50, std::nullopt, std::nullopt);
    const auto delta = country("Delta", std::nullopt, 100.0, true);
    const auto smart = std::make_shared<SmartItem>("Best", "ic_earth", LocationCategory::smart);
    struct Case {
        QString key;
        bool ascending;
        QStringList expected;
    };
    // Missing values stay last in both directions; reversing the order turns round only the values
    // that exist. Ties go by ascending title in either direction: Alpha and Charlie both have load
    // 50, and Alpha comes first although Charlie is ahead in the input. Rows that both lack the
    // value stay as they came, so "?" precedes Delta under load. Ascending favourites means
    // favourites first. An unknown key moves nothing, not even the pinned rows.
    const Case cases[] = {
        // The best location is always pinned: both pinned rows stay on top as they came.
        {"title", true, {"Pinned", "Best", "Alpha", "Bravo", "Charlie", "Delta", "?"}},
        {"title", false, {"Pinned", "Best", "Delta", "Charlie", "Bravo", "Alpha", "?"}},
        {"load", true, {"Pinned", "Best", "Alpha", "Charlie", "Bravo", "?", "Delta"}},
        {"load", false, {"Pinned", "Best", "Bravo", "Alpha", "Charlie", "?", "Delta"}},
        {"distance", true, {"Pinned", "Best", "Bravo", "Delta", "Alpha", "Charlie", "?"}},
        {"distance", false, {"Pinned", "Best", "Alpha", "Bravo", "Delta", "Charlie", "?"}},
        {"favorites", true, {"Pinned", "Best", "Alpha", "Delta", "Bravo", "Charlie", "?"}},
        {"favorites", false, {"Pinned", "Best", "Bravo", "Alpha", "Delta", "Charlie", "?"}},
        {"unknown", true, {"Charlie", "?", "Alpha", "Pinned", "Delta", "Best", "Bravo"}},
    };
    for (const Case &c : cases) {
        // The input order matters to the expected lists: it decides between the two pinned rows
        // and between rows without a value, and it is the whole result for the unknown key.
        LocationRows rows{row(charlie), row(nullptr), row(alpha), row(pinned),
                          row(delta),   row(smart),   row(bravo)};
        rows[1].title = "?";
        sortRows(rows, c.key, c.ascending);
        QStringList shown;
        // The title is shown without brackets here, unlike in names(), so the row without a
        // location reads "?" in the expected lists.
        for (const auto &r : rows) shown << (r.location ? r.location->name() : r.title);
        EXPECT_EQ(shown, c.expected) << c.key.toStdString() << " " << c.ascending;
    }
}

TEST(LocationSorting, SectionsAndTheirHeadersHoldInEitherDirection) {
    // Downloading comes before General and each header comes after a row of its own section, so
    // the sort has to order the sections and lift the headers as well as arrange the rows.
    LocationRows rows{row(country("Zulu", 10, 1.0), LocationCategory::downloading),
                      header("Downloading", LocationCategory::downloading),
                      row(country("Alpha", 90, 9.0), LocationCategory::downloading),
                      row(country("Yankee", 20, 2.0), LocationCategory::general),
                      header("General", LocationCategory::general),
                      row(country("Bravo", 80, 8.0), LocationCategory::general)};
    sortRows(rows, "title", false);
    EXPECT_EQ(names(rows),
              QStringList({"[General]", "Yankee", "Bravo", "[Downloading]", "Zulu", "Alpha"}));
    // No row is a favourite, so every comparison within a section is a tie and the titles decide.
    // The rows enter in descending title order from the first sort, so Bravo before Yankee can't
    // be a leftover of the input.
    sortRows(rows, "favorites", true);
    EXPECT_EQ(names(rows),
              QStringList({"[General]", "Bravo", "Yankee", "[Downloading]", "Alpha", "Zulu"}));
}

TEST(LocationSorting, ASortWithoutAStoredOrderIsByTitleAscending) {
    // Downloading has no entry at all, while streaming has an entry with an empty key. The two
    // fall back differently: no entry gives title ascending, but an empty key is replaced by title
    // and the stored direction is kept, here descending.
    std::map<LocationCategory, Settings::SortDescriptor> stored{
        {LocationCategory::general, {"load", false}}, {LocationCategory::streaming, {"", false}}};
    EXPECT_EQ(defaultSortDescriptor(stored, LocationCategory::general),
              (Settings::SortDescriptor{"load", false}));
    EXPECT_EQ(defaultSortDescriptor(stored, LocationCategory::downloading),
              (Settings::SortDescriptor{"title", true}));
    EXPECT_EQ(defaultSortDescriptor(stored, LocationCategory::streaming),
              (Settings::SortDescriptor{"title", false}));
}

TEST(LocationSearch, RegionCodesAndTheUkFindTheirCountries) {
    AppLocale::setIdentifier(QStringLiteral("en_US"));
    // All three items carry the code "DE" from the helper, yet "de" must find only Germany. The
    // match on a region therefore can't rest on the code stored in the item.
    const LocationEntries entries{country("Germany", 1, 1.0), country("United Kingdom", 1, 1.0),
                                  country("Netherlands", 1, 1.0)};
    struct Case {
        QString filter;
        QStringList expected;
    };
    // "uk" is neither part of the name "United Kingdom" nor its ISO code, which is GB, so it needs
    // handling of its own. "GER" shows that case is ignored, and "land" that a match may lie
    // inside a name.
    const Case cases[] = {
        {"uk", {"United Kingdom"}},
        {"de", {"Germany"}},
        {"GER", {"Germany"}},
        {"land", {"Netherlands"}},
        // No trimming here: a space is a filter.
        {" ", {"United Kingdom"}},
        {"", {"Germany", "United Kingdom", "Netherlands"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(names(listRows(entries, c.filter, TableItemKind::countryLocation, false)),
                  c.expected)
            << c.filter.toStdString();
    }
    // The identifier is set through a static call and outlasts the test, so it is cleared for the
    // tests that follow. The EXPECT checks above don't return on failure, so this line is still
    // reached.
    AppLocale::setIdentifier(std::nullopt);
}

TEST(LocationCells, LoadDistancePingAndNumbers) {
    // The default locale belongs to the whole process and decides the decimal sign in the texts
    // below. It is put back to the C locale at the end of the test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(loadText(42, false), "42 %");
    // A full location reads 100 % whatever its load is, even when the load is unknown. Only an
    // unknown load on a location that isn't full leaves the cell empty.
    EXPECT_EQ(loadText(42, true), "100 %");
    EXPECT_EQ(loadText(std::nullopt, true), "100 %");
    EXPECT_EQ(loadText(std::nullopt, false), "");
    EXPECT_EQ(distanceText(std::nullopt), "");
    EXPECT_EQ(formatNumber(3, 2), "3.00");
    EXPECT_EQ(formatNumber(2.5, 0).contains('.'), false);
    // The ping is passed in seconds and shown in whole milliseconds: 0.0234 s is 23.4 ms and reads
    // "23 ms".
    EXPECT_EQ(pingText(1.0), "1000 ms");
    EXPECT_EQ(pingText(0.0234), "23 ms");
    EXPECT_EQ(pingText(std::nullopt), "n/a");
    // The radius is a third of the height in both cases, 18 / 3 = 6 and 30 / 3 = 10. A third of
    // the width would give 20 for the first badge.
    EXPECT_EQ(fullBadgeCornerRadius({60, 18}), 6);
    EXPECT_EQ(fullBadgeCornerRadius({30, 30}), 10);
    // A service name takes precedence over the user count. With neither there is no subtitle at
    // all, which differs from an empty one.
    EXPECT_EQ(locationSubtitle(12, QString("Netflix US")), "Optimized for Netflix US");
    EXPECT_EQ(locationSubtitle(12, std::nullopt), "12 users");
    EXPECT_EQ(locationSubtitle(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_TRUE(serverFullMessage().startsWith("Oops!"));
    QLocale::setDefault(QLocale::c());
}

// A plain number formatter: no grouping, halves to the even neighbour, the value rounded as
// its shortest decimal form reads.
TEST(LocationCells, DistancesAndNumbersRoundHalvesToEvenWithoutGrouping) {
    struct Case {
        double value;
        int digits;
        const char *english;
        const char *german;
    };
    // 1234.5 and 1235.5 lie halfway and go to the even neighbours 1234 and 1236. The double
    // nearest to 2.675 is slightly smaller than 2.675, so rounding its exact binary value would
    // give 2.67; read as the decimal 2.675 it is a true half and goes to the even 2.68. In the
    // same way 9.995 carries over to 10.00. The large values show that neither grouping nor an
    // exponent appears.
    const Case cases[] = {
        {1234.5, 0, "1234", "1234"},
        {1235.5, 0, "1236", "1236"},
        {0.5, 0, "0", "0"},
        {1.5, 0, "2", "2"},
        {999.5, 0, "1000", "1000"},
        {999.49, 0, "999", "999"},
        {2.51, 0, "3", "3"},
        {0.0, 0, "0", "0"},
        {12345678.5, 0, "12345678", "12345678"},
        {20037.5, 0, "20038", "20038"},
        {1e15 + 0.5, 0, "1000000000000000", "1000000000000000"},
        {1e21, 0, "1000000000000000000000", "1000000000000000000000"},
        {1234.5, 1, "1234.5", "1234,5"},
        {0.125, 2, "0.12", "0,12"},
        {2.675, 2, "2.68", "2,68"},
        {9.995, 2, "10.00", "10,00"},
        {1234, 2, "1234.00", "1234,00"},
    };
    for (const auto &[locale, german] :
         {std::pair{QLocale(QLocale::English, QLocale::UnitedStates), false},
          std::pair{QLocale(QLocale::German, QLocale::Germany), true}}) {
        // formatNumber takes no locale and follows the default one, so the default must be set
        // before the cases run.
        QLocale::setDefault(locale);
        for (const Case &c : cases) {
            EXPECT_EQ(formatNumber(c.value, c.digits), german ? c.german : c.english)
                << c.value << " to " << c.digits << (german ? " in German" : "");
        }
    }
    // The loop ends with German as the default, so English is set again before the texts below are
    // checked.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(distanceText(1234.5), "1234 km");
    EXPECT_EQ(distanceText(1235.5), "1236 km");
    // The distance column of a list shows the same text.
    const LocationRows rows{row(country("Far", 40, 1234.5)), row(country("Farther", 40, 1235.5))};
    // The second argument of index() is the place in this column list, not the LocationColumn
    // value, so the only column here is 0.
    LocationListModel model(rows, {{"ColumnDistance", LocationColumn::distance, "", "", 70}});
    EXPECT_EQ(model.index(0, 0).data().toString(), "1234 km");
    EXPECT_EQ(model.index(1, 0).data().toString(), "1236 km");
    QLocale::setDefault(QLocale::c());
}

TEST(LocationCells, TheStarShowsThreeImagesAndNoneForTheBestLocation) {
    LocationTableItem item = row(country("Alpha", 1, 1.0, false));
    EXPECT_EQ(favoriteStarImage(item), "ic_favorite_mac_big");
    // The row shares ownership of its location, so changing the item changes the star without the
    // row being rebuilt.
    item.location->setFavourite(true);
    EXPECT_EQ(favoriteStarImage(item), "ic_favorite_filled_yellow");
    // An image set on the row itself wins over the favourite state, which is still true at this
    // point.
    item.starImage = "ic_favorite_filled_mac_big";
    EXPECT_EQ(favoriteStarImage(item), "ic_favorite_filled_mac_big");
    EXPECT_EQ(favoriteStarImage(
                  row(std::make_shared<SmartItem>("Best", "ic_earth", LocationCategory::smart))),
              std::nullopt);
}

TEST(LocationCells, PinnedAndFullRowsInTheModel) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto full = std::make_shared<CountryItem>(
        1, "Full", "DE", 10.0, 30, false, std::nullopt, std::nullopt, true, false,
        LocationCategory::general, std::nullopt, std::nullopt);
    const LocationRows rows{row(country("Pinned", 40, 12.0, false, true)), row(full)};
    // The checks below address the columns by their place in this list: 0 is the load, 1 the
    // distance and 2 the cell that opens a country.
    LocationListModel model(rows, {{"ColumnLoad", LocationColumn::load, "Load", "load", 70},
                                   {"ColumnDistance", LocationColumn::distance, "", "", 70},
                                   {"ColumnOpen", LocationColumn::detail, "", "", 30}});
    // The pinned row has load 40 and distance 12, but both cells stay blank because it is pinned.
    EXPECT_EQ(model.index(0, 0).data().toString(), "");
    EXPECT_EQ(model.index(0, 1).data().toString(), "");
    // The stored load is 30; the full flag overrides it. The distance isn't affected and still
    // shows.
    EXPECT_EQ(model.index(1, 0).data().toString(), "100 %");
    EXPECT_EQ(model.index(1, 1).data().toString(), "10 km");
    // A full country cannot be opened.
    EXPECT_EQ(model.index(1, 2).data().toString(), "");
    EXPECT_FALSE(model.index(0, 2).data().toString().isEmpty());
    // The painted badge, for a screen reader.
    LocationListModel titled(rows, {{"ColumnTitle", LocationColumn::title, "Title", "title", 0}});
    EXPECT_EQ(titled.index(1, 0).data(Qt::AccessibleDescriptionRole).toString(), "Full");
    // A row that isn't full gives an invalid QVariant for this role and not an empty string, so
    // there is no description to read out.
    EXPECT_FALSE(titled.index(0, 0).data(Qt::AccessibleDescriptionRole).isValid());
    QLocale::setDefault(QLocale::c());
}

TEST(LocationRowsShape, HeightsSelectabilityAndCellNames) {
    const LocationRows rows{header("General", LocationCategory::general),
                            row(country("Alpha", 1, 1.0), LocationCategory::general),
                            header("Streaming", LocationCategory::streaming)};
    // The header at the very top has the height of an ordinary row. A header further down is 20
    // taller, which sets its section apart from the rows above.
    EXPECT_EQ(rowHeight(rows, 0), 30);
    EXPECT_EQ(rowHeight(rows, 1), 30);
    EXPECT_EQ(rowHeight(rows, 2), 50);
    EXPECT_FALSE(isSelectableRow(rows[0]));
    EXPECT_TRUE(isSelectableRow(rows[1]));
    EXPECT_EQ(cellIdentifierSuffix(TableItemKind::favoriteSmartLocation), "FavoriteLocationCell");
    EXPECT_EQ(cellIdentifierSuffix(TableItemKind::serverLocation), "ServerLocationCell");
    EXPECT_EQ(storyboardIdentifier(ContextItemIdentifier::referFriend), "");
    // 3700 / 120 is 30.8, cut to 30. A total of zero gives 0 instead of a division by zero, and an
    // unknown user count also gives 0.
    EXPECT_EQ(countryLoad(120, 37), 30);
    EXPECT_EQ(countryLoad(0, 37), 0);
    EXPECT_EQ(countryLoad(120, std::nullopt), 0);
}

// The service's favourites are fetched for a user without any, and a failed request goes to the
// program's handling of connection issues; a user with favourites keeps them untouched.
TEST_F(DetachedRows, TheServicesFavouritesReachOnlyAnEmptyList) {
    struct Case {
        const char *name;
        bool failing;
        bool hasFavourites;
        int issues;
        std::size_t stored;
        int requests;
    };
    // After the name come whether the request fails, whether a favourite exists beforehand, and
    // then the expected issues, stored favourites and requests. The failing case still makes one
    // request but stores nothing; the kept case makes none, and its single favourite is the one
    // added by the test.
    const Case cases[] = {
        {"empty", false, false, 0, 3, 1},
        {"failing", true, false, 1, 0, 1},
        {"kept", false, true, 0, 1, 0},
    };
    for (const Case &c : cases) {
        // All cases share one settings store, so the favourites of the previous round are removed
        // first; otherwise the three stored by the first case would stop the second from asking
        // the service.
        settings.clearFavorites();
        if (c.hasFavourites) {
            settings.addFavorite(UILocation{.kind = LocationType::country,
                                            .countryCode = "SE",
                                            .category = LocationCategory::general});
        }
        if (c.failing) service.enqueue("GET", "/mv/servers", FakeReply::empty(503));
        const auto requests = [&] { return service.requests("/mv/servers").size(); };
        // The service's record of requests runs on through the whole test, so each case counts
        // only what was added after this point.
        const auto before = requests();
        int issues = 0;
        host.catalogue.fetchDefaultFavoritesIfNeeded(settings,
                                                     [&](const ResponseError &) { ++issues; });
        // The result of the wait is ignored on purpose of clearer output: on a timeout the checks
        // below name the case and show which of the three numbers is off.
        waitUntil(
            [&] {
                return int(requests() - before) == c.requests && issues == c.issues &&
                       settings.internalFavorites().size() == c.stored;
            },
            15000);
        // The kept case meets its condition at once, before anything unwanted could happen. The
        // extra 100 ms lets a surplus request or a second issue turn up before the counts are
        // checked.
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(int(requests() - before), c.requests) << c.name;
        EXPECT_EQ(issues, c.issues) << c.name;
        EXPECT_EQ(settings.internalFavorites().size(), c.stored) << c.name;
    }
}

TEST(LocationRefresh, TheStatusPollIntervalOrHalfAnHourBeforeAnyStatus) {
    EXPECT_EQ(listRefreshInterval(std::nullopt), 1800);
    // A status as constructed, with no interval reported yet, already gives 1200 seconds; the half
    // hour applies only when there is no status at all.
    Status status;
    EXPECT_EQ(listRefreshInterval(status), 1200);
    // Below the status poll's floor the lists take its default, as the poll does.
    struct Case {
        double reported;
        double expected;
    };
    // The floor of 60 is itself accepted, while 59 falls back to 1200 and isn't raised to 60. NaN
    // needs care: it compares false with everything, so a check for "less than 60" alone would let
    // it through.
    const Case cases[] = {{300, 300}, {60, 60},   {59, 1200},
                          {0, 1200},  {-5, 1200}, {std::nan(""), 1200}};
    for (const Case &c : cases) {
        status.statusUpdateInterval = c.reported;
        EXPECT_EQ(listRefreshInterval(status), c.expected) << c.reported;
    }
}

TEST(LocationAnalytics, ConnectionTypeAndSourceOfEachList) {
    auto favourite = [](LocationCategory category, bool withIp) {
        auto server = std::make_shared<ServerItem>(1, "s", "DE", std::nullopt, std::nullopt,
                                                   withIp ? "192.0.2.1" : "", std::nullopt, false,
                                                   false, false, category);
        return std::shared_ptr<LocationItem>(server);
    };
    const auto plainCountry = country("Alpha", 1, 1.0);
    struct Case {
        ContextItemIdentifier context;
        std::shared_ptr<LocationItem> location;
        ConnectionTrackingInfo expected;
    };
    // For favourites the type follows the location: a server or a country, except that the
    // streaming category counts as a service even when the item is a server. In the other lists
    // the list itself matters, so a country shown in the server list is reported as a specific
    // server. A context without a source of its own, such as smartRules, is reported under
    // allServers.
    const Case cases[] = {
        {ContextItemIdentifier::favorites,
         favourite(LocationCategory::general, true),
         {ConnectionType::specificServer, ConnectionSource::favourities}},
        {ContextItemIdentifier::favorites,
         plainCountry,
         {ConnectionType::specificCountry, ConnectionSource::favourities}},
        {ContextItemIdentifier::favorites,
         favourite(LocationCategory::streaming, true),
         {ConnectionType::specificService, ConnectionSource::favourities}},
        {ContextItemIdentifier::favorites,
         favourite(LocationCategory::privateIp, true),
         {ConnectionType::specificServer, ConnectionSource::favourities}},
        {ContextItemIdentifier::countryList,
         plainCountry,
         {ConnectionType::specificCountry, ConnectionSource::allServers}},
        {ContextItemIdentifier::serverList,
         plainCountry,
         {ConnectionType::specificServer, ConnectionSource::allServers}},
        {ContextItemIdentifier::downloading,
         plainCountry,
         {ConnectionType::specificCountry, ConnectionSource::forDownloading}},
        {ContextItemIdentifier::streaming,
         plainCountry,
         {ConnectionType::specificCountry, ConnectionSource::forStreaming}},
        {ContextItemIdentifier::smartRules,
         plainCountry,
         {ConnectionType::specificCountry, ConnectionSource::allServers}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(connectionTrackingInfo(c.context, *c.location), c.expected) << int(c.context);
    }
}

}  // namespace

namespace {

TEST(ImageResizing, RedrawsAtTheSizeAndGivesNoneForNothingToDraw) {
    QImage wide(64, 32, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    // The source is twice as wide as it is high, yet the result has exactly the size asked for,
    // and its centre is still covered by the picture.
    const std::optional<QImage> icon = resizedImage(wide, {18, 18});
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->size(), QSize(18, 18));
    EXPECT_EQ(icon->pixelColor(9, 9), QColor(Qt::red));
    // A null image and a target without width both give no value at all, so a caller can test the
    // optional and needn't check for a null QImage inside it.
    EXPECT_EQ(resizedImage(QImage(), {20, 20}), std::nullopt);
    EXPECT_EQ(resizedImage(wide, {0, 20}), std::nullopt);
}

}  // namespace
