/*
 * Exercises the favourite locations kept by Settings: how they are added, deduplicated, sorted for
 * display, stored and announced. Small builders make countries and servers, which go through the
 * settings object of the SettingsTest fixture. The results are read back as the sorted list, as
 * the internal list in stored order, as rows of a category, or as the raw stored value. Language
 * switches the process-wide locale for a scope, because sorting and titles depend on it. The last
 * two tests check localized names without any settings.
 */
#include "SettingsFixture.h"

#include "app/core/location/CountryItem.h"
#include "app/core/location/ServerItem.h"
#include "app/core/support/AppNotification.h"
#include "platform/bundle/AppLocale.h"
#include "platform/runtime/NotificationCenter.h"

namespace {

using Category = LocationCategory;
using Type = LocationType;

// As the location lists make them: with the row's name, so that a country and a server of
// that country are different favourites.
UILocation country(const char *code, Category category = Category::general) {
    // The stored name, such as "Country DE", differs on purpose from the localized "Germany", so a
    // test can tell which of the two it was given.
    return {.kind = Type::country,
            .name = QString("Country ") + code,
            .countryCode = code,
            .category = category};
}

UILocation server(const char *name, const char *code, const char *ip) {
    // The category is always set, because addFavorite() refuses a location without one.
    return {.kind = Type::server,
            .name = name,
            .ip = ip,
            .countryCode = code,
            .category = Category::general};
}

QStringList displayNames(const std::vector<UILocation> &locations) {
    QStringList names;
    for (const UILocation &location : locations) {
        // A country and a server could show the same text, so everything that isn't a country gets
        // a suffix and the expected lists stay unambiguous.
        names << location.displayName() + (location.kind == Type::country ? "" : " (server)");
    }
    return names;
}

// Runs the test in a language and puts the environment's locale back afterwards.
class Language final {
public:
    explicit Language(const QString &identifier) {
        AppLocale::setIdentifier(identifier);
        // The German table is installed whatever the identifier is. The en_US cases still expect
        // "Private IP", which shows that the table is chosen by language.
        AppLocale::setStringTable("de", {{"AnyLocationItemLocalitedCountry", "Private IP-Adresse"},
                                         {"LocationItemPrivateIP", "Private IP-Adressen"}});
    }
    // This returns to the environment's locale, not to the one set before, so one Language must
    // not live inside the scope of another. The tables go too, as later tests expect the English
    // defaults.
    ~Language() {
        AppLocale::removeStringTables();
        AppLocale::setIdentifier(AppLocale::identifierFromEnvironment());
    }
};

}  // namespace

TEST_F(SettingsTest, FavouritesSortByRegionNameInTheUsersLanguage) {
    struct Case {
        const char *identifier;
        QStringList order;
    };
    // Names compare by code point, without collation: "Ö" sorts after "S".
    const Case cases[] = {
        {"en_US", {"Austria", "Private IP", "Zambia"}},
        {"de_DE", {"Private IP-Adresse", "Sambia", "Österreich"}},
    };
    for (const Case &c : cases) {
        Language language(c.identifier);
        settings->clearFavorites();
        // The codes are added in an order that matches neither expected result. AB has no ordinary
        // country name and sorts under its private IP text, so it moves from the middle in English
        // to the front in German.
        for (const char *code : {"ZM", "AB", "AT"}) settings->addFavorite(country(code));
        EXPECT_EQ(displayNames(settings->favorites()), c.order) << c.identifier;
    }
}

TEST_F(SettingsTest, FavouritesOfOneCountrySortCountryFirstThenByName) {
    Language language("en_US");
    // Without a country code the region name is empty, and an empty string sorts before "Austria".
    // That puts this server first, although its own name starts with "zz".
    const UILocation unnamedCode{.kind = Type::server,
                                 .name = "zz-nowhere",
                                 .ip = "192.0.2.99",
                                 .category = Category::general};
    settings->addFavorite(server("de-fra-02", "DE", "192.0.2.2"));
    settings->addFavorite(server("de-ber-01", "DE", "192.0.2.1"));
    settings->addFavorite(country("DE"));
    settings->addFavorite(country("AT"));
    settings->addFavorite(unnamedCode);

    // The sort compares the region name first, then puts a country before its servers, then
    // compares names: Germany, de-ber-01, de-fra-02.
    EXPECT_EQ(displayNames(settings->favorites()),
              (QStringList{"zz-nowhere (server)", "Austria", "Germany", "de-ber-01 (server)",
                           "de-fra-02 (server)"}));
    // Sorting works on what favorites() returns. The internal list must keep the order of adding,
    // since that is the order in which favourites are stored.
    EXPECT_EQ(displayNames(settings->internalFavorites()),
              (QStringList{"de-fra-02 (server)", "de-ber-01 (server)", "Germany", "Austria",
                           "zz-nowhere (server)"}))
        << "the stored order stays";
}

TEST_F(SettingsTest, FavouritesOfEqualNamesKeepTheirStoredOrder) {
    Language language("en_US");
    // Equal names with different services are different favourites.
    const UILocation a{.kind = Type::server,
                       .name = "de-fra-01",
                       .serviceName = "A",
                       .countryCode = "DE",
                       .category = Category::general};
    const UILocation b{.kind = Type::server,
                       .name = "de-fra-01",
                       .serviceName = "B",
                       .countryCode = "DE",
                       .category = Category::general};
    // B goes in before A, so a sort that broke the tie by service name would turn them round.
    // Region, kind and name are equal here, and the sort has to be stable.
    settings->addFavorite(b);
    settings->addFavorite(a);
    const std::vector<UILocation> sorted = settings->favorites();
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0].serviceName, "B");
    EXPECT_EQ(sorted[1].serviceName, "A");
}

TEST_F(SettingsTest, FavouritesOfACategoryComeAsRows) {
    Language language("en_US");
    settings->addFavorite(country("US", Category::streaming));
    settings->addFavorite(country("DE", Category::general));
    // This favourite has a service and no name, so its row takes the service name as its title.
    settings->addFavorite({.kind = Type::country,
                           .serviceName = "Stream",
                           .serviceId = 4,
                           .countryCode = "DE",
                           .category = Category::streaming});
    settings->addFavorite(server("de-fra-01", "DE", "192.0.2.1"));

    // Rows are filtered by category and keep the sorted order: Germany comes before the United
    // States, although US was added first. The second row is titled with its stored name, not the
    // localized one.
    const auto rows = settings->favorites(Category::streaming);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->name(), "Stream");
    EXPECT_EQ(rows[0]->serviceId(), 4);
    EXPECT_EQ(rows[1]->name(), "Country US");
    for (const auto &row : rows) {
        ASSERT_TRUE(std::dynamic_pointer_cast<CountryItem>(row));
        EXPECT_EQ(row->favoriteCategory(), Category::streaming);
    }
    const auto general = settings->favorites(Category::general);
    ASSERT_EQ(general.size(), 2u);
    // The kind of a location decides the class of its row. The country DE sorts ahead of its
    // server, so the server is at index 1.
    EXPECT_TRUE(std::dynamic_pointer_cast<ServerItem>(general[1]));
    EXPECT_TRUE(settings->favorites(Category::privateIp).empty());
}

TEST_F(SettingsTest, AddingAndRemovingFavourites) {
    int writes = 0;
    // The connection lives as long as this context object. The settings belong to the fixture and
    // outlive the test body, so the lambda, which refers to the local counter, has to be
    // disconnected before that counter goes away.
    auto hearing = std::make_unique<QObject>();
    QObject::connect(settings.get(), &Settings::preferenceChanged, hearing.get(),
                     [&](UserDefaultKeys key) { writes += key == UserDefaultKeys::favorites; });

    settings->addFavorite(country("DE"));
    settings->addFavorite(country("DE"));
    EXPECT_EQ(settings->internalFavorites().size(), 1u);
    // Two adds of an equal location give one preferenceChanged, because the second leaves the list
    // as it was.
    EXPECT_EQ(writes, 1) << "an unchanged list writes the same value again";

    settings->removeFavorite(country("AT"));
    EXPECT_EQ(settings->internalFavorites().size(), 1u) << "nothing equal: nothing written";

    ErrorLines errors;
    // A location without a category is not dropped silently: the list stays as it is and an error
    // line is written.
    settings->addFavorite({.kind = Type::country, .countryCode = "FR"});
    EXPECT_EQ(settings->internalFavorites().size(), 1u) << "no category: refused";
    EXPECT_FALSE(errors.lines().empty());

    settings->removeFavorite(country("DE"));
    EXPECT_TRUE(settings->internalFavorites().empty());
    // Removing the last favourite leaves a stored property list with an empty "items" array. Only
    // clearFavorites(), checked below, removes the key itself.
    EXPECT_EQ(PropertyList::decode(stored(UserDefaultKeys::favorites).toByteArray()).value,
              QVariant(QVariantMap{{"items", QVariantList{}}}));

    settings->addFavorite(country("DE"));
    settings->clearFavorites();
    EXPECT_FALSE(stored(UserDefaultKeys::favorites).isValid());
    EXPECT_TRUE(settings->favorites().empty());
    hearing.reset();
}

namespace {

// What adding one location at a time keeps: each appended unless an equal one is held.
std::vector<UILocation> addedOneByOne(const std::vector<UILocation> &first,
                                      const std::vector<UILocation> &then) {
    // This is the reference that addFavorites() is measured against. It compares each location
    // with those already kept, so the first of several equal ones wins, and it skips locations
    // without a category.
    std::vector<UILocation> locations = first;
    locations.insert(locations.end(), then.begin(), then.end());
    std::vector<UILocation> held;
    for (const UILocation &location : locations) {
        if (!location.category) continue;
        const bool stored = std::any_of(held.begin(), held.end(),
                                        [&](const UILocation &entry) { return entry == location; });
        if (!stored) held.push_back(location);
    }
    return held;
}

QList<QVariantMap> forms(const std::vector<UILocation> &locations) {
    QList<QVariantMap> result;
    // Comparing the keyed forms keeps the check from leaning on the same operator== that decides
    // what counts as a duplicate.
    for (const UILocation &location : locations) result << location.keyedForm();
    return result;
}

}  // namespace

TEST_F(SettingsTest, AddingFavouritesTogetherKeepsWhatAddingThemOneByOneKeeps) {
    const UILocation streamA{.kind = Type::country,
                             .name = "Country US",
                             .serviceName = "Flixly",
                             .serviceId = 7,
                             .countryCode = "US",
                             .category = Category::streaming};
    // The three variants change one field of streamA each: another name, another service
    // identifier, and no service identifier at all. They show which field decides when two
    // favourites are the same.
    UILocation streamRenamed = streamA;
    streamRenamed.name = "Somewhere else";
    UILocation streamOtherId = streamA;
    streamOtherId.serviceId = 8;
    UILocation streamNoId = streamA;
    streamNoId.serviceId.reset();
    const UILocation composed{.kind = Type::server,
                              .name = QString::fromUtf8("m\xc3\xbcnchen-1"),
                              .ip = "192.0.2.5",
                              .category = Category::general};
    // Both names read "münchen-1", but one has a single character for the ü and the other a u
    // followed by a combining mark. The address differs as well, so a match can only come from the
    // name.
    UILocation decomposed = composed;
    decomposed.name = QString::fromUtf8("mu\xcc\x88nchen-1");
    decomposed.ip = "192.0.2.6";
    UILocation smart = composed;
    smart.category = Category::smart;
    UILocation downloading = composed;
    downloading.category = Category::downloading;
    const UILocation byCode{
        .kind = Type::country, .countryCode = "DE", .category = Category::general};
    // This location has neither a name nor a kind, which leaves only the code and the address to
    // compare.
    const UILocation byAddress{
        .ip = "192.0.2.1", .countryCode = "DE", .category = Category::general};
    const UILocation noCategory{.kind = Type::country, .name = "Country FR", .countryCode = "FR"};

    struct Case {
        const char *what;
        std::vector<UILocation> held;
        std::vector<UILocation> added;
    };
    // Each row gives what is held before the call and what is then added. In the second row AT is
    // held and DE and AT arrive, so the result is AT, DE: held entries stay in front and new ones
    // follow in the order given.
    const Case cases[] = {
        {"repeats in the reply", {}, {country("DE"), country("AT"), country("DE"), country("AT")}},
        {"an equal one already stored", {country("AT")}, {country("DE"), country("AT")}},
        {"order kept",
         {},
         {server("b", "DE", "192.0.2.2"), country("SE"), server("a", "DE", "192.0.2.3")}},
        {"one service identifier, other names", {}, {streamA, streamRenamed, streamOtherId}},
        {"a service identifier on one side only", {streamNoId}, {streamA, streamOtherId}},
        {"names equal when composed", {}, {composed, decomposed}},
        {"smart is general", {smart}, {composed, downloading}},
        {"no names: by code and address", {byCode}, {country("DE"), byAddress, byCode, byAddress}},
        {"named after unnamed", {}, {byAddress, server("x", "DE", "192.0.2.1"), country("DE")}},
        {"no category", {}, {noCategory, country("FR"), noCategory}},
        {"a category of its own",
         {country("DE", Category::downloading)},
         {country("DE"), country("DE", Category::downloading)}},
    };
    for (const Case &c : cases) {
        settings->clearFavorites();
        // The held locations go in before the signal is connected, so the counter sees only what
        // addFavorites() does.
        for (const UILocation &location : c.held) settings->addFavorite(location);
        int writes = 0;
        auto hearing = std::make_unique<QObject>();
        QObject::connect(settings.get(), &Settings::preferenceChanged, hearing.get(),
                         [&](UserDefaultKeys key) { writes += key == UserDefaultKeys::favorites; });
        settings->addFavorites(c.added);
        hearing.reset();
        EXPECT_EQ(forms(settings->internalFavorites()), forms(addedOneByOne(c.held, c.added)))
            << c.what;
        // The limit is at most one rather than exactly one, because a list that brings nothing new
        // need not announce a change.
        EXPECT_LE(writes, 1) << c.what << ": stored once";
    }

    // Every pairing of the fields the equality reads, added to a list of the same.
    std::vector<UILocation> pool;
    // The loops build 2 x 3 x 2 x 2 x 3 x 3 = 216 locations. An empty text here means that the
    // field is left unset, not that it is set to an empty string.
    for (const std::optional<qint64> serviceId :
         {std::optional<qint64>(), std::optional<qint64>(1)})
        for (const char *name : {"", "n", "m"})
            for (const char *ip : {"", "192.0.2.1"})
                for (const char *code : {"", "DE"})
                    for (const auto kind : {std::optional<Type>(), std::optional(Type::smart),
                                            std::optional(Type::server)})
                        for (const auto category :
                             {Category::smart, Category::general, Category::streaming}) {
                            UILocation location{
                                .kind = kind, .serviceId = serviceId, .category = category};
                            if (*name) location.name = name;
                            if (*ip) location.ip = ip;
                            if (*code) location.countryCode = code;
                            pool.push_back(location);
                        }
    // The first 40 entries all lack a service identifier: 36 without a name and four named "n".
    const std::vector<UILocation> held(pool.begin(), pool.begin() + 40);
    // The whole pool is added backwards, so the entries already held come last and many equal ones
    // meet in the opposite order. That would expose a shortcut that depends on the order of
    // arrival.
    std::vector<UILocation> added(pool.rbegin(), pool.rend());
    settings->clearFavorites();
    for (const UILocation &location : held) settings->addFavorite(location);
    settings->addFavorites(added);
    EXPECT_EQ(forms(settings->internalFavorites()), forms(addedOneByOne(held, added)));
}

TEST_F(SettingsTest, ToggleFavoriteChangesTheStoreAndAlwaysAnnounces) {
    int announced = 0;
    const auto observer = NotificationCenter::defaultCenter().addObserver(
        rawValue(AppNotification::locationModified), [&](const Notification &n) {
            EXPECT_EQ(n.object.value<UILocation>().countryCode, "DE");
            ++announced;
        });
    settings->toggleFavorite(country("DE"), true);
    // Switching on what is already on changes nothing in the list but still posts the
    // notification. Hence four announcements for four calls, of which only two change the store.
    settings->toggleFavorite(country("DE"), true);
    EXPECT_EQ(settings->internalFavorites().size(), 1u);
    settings->toggleFavorite(country("DE"), false);
    settings->toggleFavorite(country("DE"), false);
    EXPECT_TRUE(settings->internalFavorites().empty());
    EXPECT_EQ(announced, 4);
    // The notification centre is shared by the whole process and the lambda refers to a local
    // counter, so the observer must be gone before the test returns.
    NotificationCenter::defaultCenter().removeObserver(observer);
}

// The main screen rebuilds its location menu on this signal: a missed change leaves a stale
// menu, a spurious one disturbs a menu the user is in.
TEST_F(SettingsTest, TheLocationStoreSignalsEachChangeOfTheFavouritesAndOnlyThat) {
    struct Step {
        const char *what;
        std::function<void(Settings &)> act;
        int emitted;
    };
    // The steps build on each other, so their order matters. The list goes from DE to DE and NL,
    // back to DE, then to none after the logout reset, to CH, and to none again after resetAll().
    const std::vector<Step> steps{
        {"first favourite", [](Settings &s) { s.addFavorite(country("DE")); }, 1},
        {"the same again", [](Settings &s) { s.addFavorite(country("DE")); }, 0},
        {"toggled on while held", [](Settings &s) { s.toggleFavorite(country("DE"), true); }, 0},
        {"without a category", [](Settings &s) { s.addFavorite(UILocation{.countryCode = "FR"}); },
         0},
        {"a list, one of them new",
         [](Settings &s) {
             // DE is already held and NL is new. The batch gives a single signal, however many
             // locations it carries.
             s.addFavorites({country("DE"), country("NL")});
         },
         1},
        {"removing one not held", [](Settings &s) { s.removeFavorite(country("SE")); }, 0},
        {"removing one held", [](Settings &s) { s.removeFavorite(country("NL")); }, 1},
        {"saving the same list", [](Settings &s) { s.saveFavorites(); }, 0},
        {"logout reset", [](Settings &s) { s.resetSettings(); }, 1},
        {"clearing none", [](Settings &s) { s.clearFavorites(); }, 0},
        {"favourite again", [](Settings &s) { s.toggleFavorite(country("CH"), true); }, 1},
        {"wiping every setting", [](Settings &s) { s.resetAll(); }, 1},
        {"wiping nothing", [](Settings &s) { s.resetAll(); }, 0},
    };
    int signalled = 0;
    QObject::connect(&settings->locations(), &LocationStore::favoritesChanged,
                     [&] { ++signalled; });
    for (const Step &step : steps) {
        // The count restarts before each step, so a signal is charged to the step that caused it.
        signalled = 0;
        step.act(*settings);
        EXPECT_EQ(signalled, step.emitted) << step.what;
    }
}

TEST_F(SettingsTest, UnreadableStoredFavouritesReadAsNoneUntilTheNextSave) {
    // This is a valid property list under the wrong key: "favourites" instead of "items". Decoding
    // works and only the expected content is absent.
    const QByteArray unreadable = plist(QVariantMap{{"favourites", QVariantList{}}});
    store(UserDefaultKeys::favorites, unreadable);
    ErrorLines errors;
    EXPECT_TRUE(settings->favorites().empty());
    EXPECT_TRUE(errors.contains({"ERROR [Settings]", "loadFavorites", "items"}));
    // Reading must not write: the unreadable value stays byte for byte until something is saved.
    EXPECT_EQ(stored(UserDefaultKeys::favorites), QVariant(unreadable));

    // The add starts from an empty list and its save replaces the unreadable value, so exactly one
    // favourite is read after reopen().
    settings->addFavorite(country("DE"));
    reopen();
    EXPECT_EQ(settings->favorites().size(), 1u);
}

TEST(LocationCategory, TitlesComeFromTheStringTablesWithEnglishDefaults) {
    EXPECT_EQ(localizedTitle(LocationCategory::privateIp), "Private IP");
    EXPECT_EQ(localizedTitle(LocationCategory::downloading), "Downloading");
    Language language("de_DE");
    EXPECT_EQ(localizedTitle(LocationCategory::privateIp), "Private IP-Adressen");
    // The German table has no entry for this title, so the English default appears even in a
    // German locale.
    EXPECT_EQ(localizedTitle(LocationCategory::streaming), "Streaming");
}

TEST(UILocation, LocalizedCountryNameAndTheAbCase) {
    struct Case {
        const char *identifier;
        std::optional<QString> code;
        QString name;
    };
    // AB takes its text from the string table or its English default instead of the locale's
    // country names. A missing code and the unassigned QQ both give an empty name, not the code
    // itself.
    const Case cases[] = {
        {"en_US", std::nullopt, ""},           {"en_US", "AB", "Private IP"},
        {"de_DE", "AB", "Private IP-Adresse"}, {"en_US", "DE", "Germany"},
        {"de_DE", "DE", "Deutschland"},        {"en_US", "QQ", ""},
    };
    for (const Case &c : cases) {
        Language language(c.identifier);
        const UILocation location{.kind = LocationType::country, .countryCode = c.code};
        EXPECT_EQ(location.localizedCountryName(), c.name) << c.identifier;
        EXPECT_EQ(location.displayName(), c.name) << "a country without service shows its name";
    }
}
