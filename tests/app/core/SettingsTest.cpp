/*
 * Checks the settings store over a real defaults file: what it writes, how it reads absent or
 * unusable values, what resets keep, which signals changes raise and how analytics events wait for
 * consent. The fixture opens a fresh store for each test. Tests write through the store and look
 * at the raw value with stored(), or plant a raw value with store() and read it through the store.
 * Registered defaults form a second layer that answers for absent keys without being in the file,
 * so tests that rely on them call registerDefaultValues() first.
 */
#include "SettingsFixture.h"

#include "api/client/MarrowvaneApi.h"
#include "app/core/settings/Hotspots.h"
#include "app/core/support/AppNotification.h"
#include "app/core/support/MVConstants.h"
#include "platform/analytics/AnalyticsClient.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/Uuid.h"

#include <QRegularExpression>

namespace {

using Keys = UserDefaultKeys;

// Leaves id, name and address unset while kServer sets them, so the two cover a sparse and a
// fuller keyed form.
const UILocation kGermany{
    .kind = LocationType::country, .countryCode = "DE", .category = LocationCategory::general};
const UILocation kServer{.id = 7,
                         .kind = LocationType::server,
                         .name = "at-vie-01",
                         .ip = "192.0.2.9",
                         .countryCode = "AT",
                         .category = LocationCategory::general};

// Records what the consent gate asks of it; a flush completes only when the test says so.
class RecordingAnalyticsClient final : public AnalyticsClient {
public:
    // Every kind of call goes into the same list, so a test can check the order of an opt-in and
    // the events after it with one comparison.
    void track(const QString &event, const QVariantMap &) override { calls << "track " + event; }
    void optInTracking() override { calls << "optIn"; }
    void optOutTracking() override {
        calls << "optOut";
        optedOut = true;
    }
    bool hasOptedOutTracking() const override { return optedOut; }
    // The completion is kept and not run, so code that waited for a flush would never report that
    // it is done.
    void flush(std::function<void()> completion) override {
        calls << "flush";
        pendingFlush = std::move(completion);
    }
    void peopleSet(const QVariantMap &) override { calls << "set"; }
    void peopleSetOnce(const QVariantMap &) override { calls << "setOnce"; }
    void peopleAdd(const QVariantMap &) override { calls << "add"; }
    void peopleUnion(const QVariantMap &) override { calls << "union"; }
    QString distinctId() const override { return QStringLiteral("distinct"); }
    void identify(const QString &) override { calls << "identify"; }

    QStringList calls;
    std::function<void()> pendingFlush;
    bool optedOut = false;
};

// Notes its completion in a log owned by the test, which tells an event that was sent from one
// that was dropped. The log is held by reference and must outlive the event.
class CountingEvent final : public MixpanelTrackingEvent {
public:
    // The callback captures this and goes to the base class before m_name and m_log are
    // initialised, so it must not run during construction. It is reached through complete() in
    // send().
    CountingEvent(QString name, QStringList &log)
        : MixpanelTrackingEvent([this] { m_log << "completed " + m_name; }),
          m_name(std::move(name)),
          m_log(log) {}

    // Completes even when no client is shared, so the completion does not depend on analytics
    // being there.
    void send() override {
        if (AnalyticsClient *client = AnalyticsClient::shared()) client->track(m_name, {});
        complete();
    }

private:
    QString m_name;
    QStringList &m_log;
};

}  // namespace

// Registered values can be read but leave the file empty, so a value found in the file was put
// there by a write.
TEST_F(SettingsTest, RegisteredDefaultsOfANewInstallationAreNeverStored) {
    settings->registerDefaultValues();
    EXPECT_TRUE(defaults->boolForKey("checkForUpdates"));
    EXPECT_FALSE(defaults->boolForKey("getBetaUpdates"));
    EXPECT_FALSE(defaults->boolForKey("getAlphaUpdates"));
    EXPECT_TRUE(defaults->boolForKey("clientFirstStart"));
    // 2 is the raw value of live. The environments run from dev as 0 to staging as 3.
    EXPECT_EQ(defaults->objectForKey("environment"), QVariant(qint64(2)));
    EXPECT_EQ(settings->wifiJoinSecureAction(), WifiJoinAction::ignore);
    EXPECT_EQ(settings->wifiJoinOpenAction(), WifiJoinAction::ask);
    EXPECT_EQ(settings->environment(), AppEnvironment::live);
    EXPECT_TRUE(defaults->persistentDomain().isEmpty());

    // Stores a value that differs from the registered one. Without that, live would be read after
    // the reset whether or not the stored key had been removed.
    settings->setEnvironment(AppEnvironment::dev);
    settings->resetSettings();
    EXPECT_EQ(settings->environment(), AppEnvironment::live) << "the registered value is back";
}

TEST_F(SettingsTest, StoredEnumsOutOfRangeOrOfTheWrongTypeReadAsTheirDefaults) {
    struct Case {
        QVariant value;
        AppEnvironment environment;
        WifiJoinAction secure;
        WifiJoinAction open;
    };
    // One raw value goes under three keys whose ranges differ: environments end at 3, join actions
    // at 4. So 4 reads as live for the environment but as connectOnce for both actions. Values
    // outside the range fall back to live, ignore and ask. The text "1" and the real number 1.0
    // are not converted, or the environment would read as beta.
    const Case cases[] = {
        {qint64(0), AppEnvironment::dev, WifiJoinAction::ask, WifiJoinAction::ask},
        {qint64(3), AppEnvironment::staging, WifiJoinAction::disconnect,
         WifiJoinAction::disconnect},
        {qint64(4), AppEnvironment::live, WifiJoinAction::connectOnce, WifiJoinAction::connectOnce},
        {qint64(5), AppEnvironment::live, WifiJoinAction::ignore, WifiJoinAction::ask},
        {qint64(7), AppEnvironment::live, WifiJoinAction::ignore, WifiJoinAction::ask},
        {qint64(-1), AppEnvironment::live, WifiJoinAction::ignore, WifiJoinAction::ask},
        {QString("1"), AppEnvironment::live, WifiJoinAction::ignore, WifiJoinAction::ask},
        {1.0, AppEnvironment::live, WifiJoinAction::ignore, WifiJoinAction::ask},
        {QByteArray("\x01"), AppEnvironment::live, WifiJoinAction::ignore, WifiJoinAction::ask},
    };
    settings->registerDefaultValues();
    for (const Case &c : cases) {
        // Written straight into the defaults, because the typed setters of the store could not
        // produce the bad values.
        store(Keys::environment, c.value);
        store(Keys::wifiJoinSecureAction, c.value);
        store(Keys::wifiJoinOpenAction, c.value);
        const std::string stored = c.value.toString().toStdString();
        EXPECT_EQ(settings->environment(), c.environment) << stored;
        EXPECT_EQ(settings->wifiJoinSecureAction(), c.secure) << stored;
        EXPECT_EQ(settings->wifiJoinOpenAction(), c.open) << stored;
    }
}

TEST_F(SettingsTest, EachSwitchReadsItsOwnKeyAndItsRegisteredValue) {
    struct Case {
        const char *key;
        bool (Settings::*read)() const;
        bool registered;
    };
    const Case cases[] = {
        {"useFallbackApi", &Settings::useFallbackApi, false},
        {"connectOnStartUp", &Settings::connectOnStartUp, false},
        {"checkForUpdates", &Settings::checkForUpdates, true},
        {"getBetaUpdates", &Settings::getBetaUpdates, false},
        {"trackingConsentStepFinished", &Settings::trackingConsentStepFinished, false},
        {"autoAppLaunch", &Settings::autoAppLaunch, false},
    };
    settings->registerDefaultValues();
    for (const Case &c : cases) {
        EXPECT_EQ((settings.get()->*c.read)(), c.registered) << c.key;
        // Stores the opposite of the registered value, since storing the same one would not show
        // that this key is read.
        defaults->set(!c.registered, c.key);
        EXPECT_EQ((settings.get()->*c.read)(), !c.registered) << c.key;
        // No other switch follows this key.
        for (const Case &other : cases) {
            // Compares addresses to leave out the row under test, so the remaining switches must
            // still give their registered values.
            if (&other == &c) continue;
            EXPECT_EQ((settings.get()->*other.read)(), other.registered) << other.key;
        }
        // Brings the switch back to its registered value, which the next rounds expect of it.
        defaults->removeObject(c.key);
    }
}

TEST_F(SettingsTest, EnvironmentAndFallbackSettersKeepTheApiFacadeInStep) {
    // No API object is attached yet, so at this point the setters have just the defaults to write
    // to.
    settings->setEnvironment(AppEnvironment::beta);
    settings->setUseFallbackApi(true);
    EXPECT_EQ(stored(Keys::environment), QVariant(qint64(1)));
    EXPECT_EQ(stored(Keys::useFallbackApi), QVariant(true));

    MarrowvaneApi api(ApiVersion::v1, "key", "secret", MVConstants::partnersId, QUuid::createUuid(),
                      MVConstants::keychainTokenService(), MVConstants::filterIds(),
                      MVConstants::apiUrls());
    // The object is local to this test while the store belongs to the fixture and lives longer, so
    // it is detached again at the end.
    settings->setApi(&api);
    const std::pair<AppEnvironment, ApiEnvironment> pairs[] = {
        {AppEnvironment::dev, ApiEnvironment::dev},
        {AppEnvironment::beta, ApiEnvironment::beta},
        {AppEnvironment::live, ApiEnvironment::live},
        {AppEnvironment::staging, ApiEnvironment::staging},
    };
    // Each app environment must reach the API as its counterpart and also read back from the
    // store, so the two cannot drift apart.
    for (const auto &[app, expected] : pairs) {
        settings->setEnvironment(app);
        EXPECT_EQ(api.environment(), expected) << rawValue(app);
        EXPECT_EQ(settings->environment(), app);
    }
    settings->setUseFallbackApi(true);
    EXPECT_TRUE(api.useFallbackIp());
    settings->setUseFallbackApi(false);
    EXPECT_FALSE(api.useFallbackIp());
    // Switching off stores false and does not remove the key.
    EXPECT_EQ(stored(Keys::useFallbackApi), QVariant(false));
    settings->setApi(nullptr);
}

// An identifier is made when the stored one is absent, is no UUID or has the wrong type. It is
// stored at once, so the second call must return the same one.
TEST_F(SettingsTest, ClientIdentifierIsMadeOnceAndStoredAsUpperCaseText) {
    const QRegularExpression form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    for (const QVariant &before : {QVariant(), QVariant("not a uuid"), QVariant(qint64(42))}) {
        // From the second round on, the key holds the identifier made in the round before, so the
        // bad value has to overwrite it, and the absent case removes the key.
        if (before.isValid())
            store(Keys::clientIdentifier, before);
        else
            defaults->removeObject(rawValue(Keys::clientIdentifier));
        const QUuid made = settings->clientIdentifier();
        EXPECT_FALSE(made.isNull());
        EXPECT_TRUE(form.match(stored(Keys::clientIdentifier).toString()).hasMatch())
            << stored(Keys::clientIdentifier).toString().toStdString();
        EXPECT_EQ(settings->clientIdentifier(), made);
    }
    // A valid identifier in lower case is kept and not replaced; upper case is just how it is
    // written out.
    store(Keys::clientIdentifier, "8d2f3a4e-1b2c-4d5e-8f90-a1b2c3d4e5f6");
    EXPECT_EQ(uuidText(settings->clientIdentifier()), "8D2F3A4E-1B2C-4D5E-8F90-A1B2C3D4E5F6");
}

TEST_F(SettingsTest, ActiveFeaturesAreAnAscendingIntegerArray) {
    // The set goes in as 7, 2, 5 and is stored as 2, 5, 7, so equal sets give equal stored values.
    settings->setActiveFeatures({7, 2, 5});
    EXPECT_EQ(stored(Keys::activeFeatures), QVariant(QVariantList{2, 5, 7}));
    EXPECT_EQ(settings->activeFeatures(), (std::set<qint64>{2, 5, 7}));
    // Keeps the asked features that are also active: of 5, 1 and 7 against 2, 5 and 7, that leaves
    // 5 and 7.
    EXPECT_EQ(settings->enabledFeatures({5, 1, 7}), (std::set<qint64>{5, 7}));

    // One bad element makes the whole list unreadable: the 2 before the text "5" is not kept. A
    // real number such as 2.5 is not rounded either.
    for (const QVariant &bad :
         {QVariant(QVariantList{2, "5"}), QVariant("2,5"), QVariant(QVariantList{2.5})}) {
        store(Keys::activeFeatures, bad);
        EXPECT_TRUE(settings->activeFeatures().empty()) << bad.toString().toStdString();
        EXPECT_TRUE(settings->enabledFeatures({2, 5}).empty());
    }
}

TEST_F(SettingsTest, SelectedLocationIsStoredAndAnnounced) {
    std::vector<UILocation> announced;
    const auto observer =
        QObject::connect(&settings->locations(), &LocationStore::selectedLocationChanged,
                         [&](const UILocation &location) { announced.push_back(location); });

    settings->setSelectedLocation(kGermany);
    settings->setSelectedLocation(kGermany);
    // Unlike the connected location, which none removes, the selected location stays as it was.
    settings->setSelectedLocation(std::nullopt);
    // The callback writes into a local vector, so the connection must not outlive it.
    QObject::disconnect(observer);

    ASSERT_EQ(announced.size(), 2u) << "every set announces; none changes nothing";
    EXPECT_EQ(announced[0].keyedForm(), kGermany.keyedForm());
    ASSERT_TRUE(settings->selectedLocation());
    EXPECT_EQ(settings->selectedLocation()->keyedForm(), kGermany.keyedForm());
    EXPECT_EQ(PropertyList::decode(stored(Keys::lastLocation).toByteArray()).value,
              QVariant(kGermany.keyedForm()))
        << "stored as property-list data of the keyed form";
}

TEST_F(SettingsTest, ConnectedAndUserLocations) {
    settings->setConnectedLocation(kServer);
    EXPECT_EQ(settings->connectedLocation()->keyedForm(), kServer.keyedForm());
    // None removes the key, so a later read finds nothing and needs no marker for "not connected".
    settings->setConnectedLocation(std::nullopt);
    EXPECT_FALSE(stored(Keys::connectedLocation).isValid());
    EXPECT_FALSE(settings->connectedLocation());

    // The user location is not optional. When nothing is stored, it comes back as a location
    // without any field set.
    EXPECT_TRUE(settings->userLocation().keyedForm().isEmpty()) << "all twelve fields absent";
    const UILocation user{
        .ip = "198.51.100.4", .countryCode = "AT", .latitude = 48.2, .longitude = 16.37};
    settings->setUserLocation(user);
    EXPECT_EQ(settings->userLocation().keyedForm(), user.keyedForm());
}

// Each bad value goes under four keys. Three accessors then give nothing and the user location
// gives an empty one, so callers need no error handling of their own. The cases fail at different
// stages: no data at all, data that cannot be parsed, and a parsed value whose fields or shape do
// not fit.
TEST_F(SettingsTest, UnreadableStoredLocationsReadAsAbsentWithAnErrorLine) {
    struct Case {
        const char *what;
        QVariant value;
    };
    const Case cases[] = {
        {"a text instead of data", QVariant("DE")},
        {"data that is no property list", QVariant(QByteArray("not a plist"))},
        {"a category out of range", plist(QVariantMap{{"category", 9}})},
        {"a kind of the wrong type", plist(QVariantMap{{"kind", "country"}})},
        {"a list instead of a dictionary", plist(QVariantList{1, 2})},
    };
    for (const Case &c : cases) {
        // A new collector for each case, so an error line from an earlier case cannot satisfy this
        // one.
        ErrorLines errors;
        store(Keys::lastLocation, c.value);
        store(Keys::connectedLocation, c.value);
        store(Keys::startUpDefaultNetwork, c.value);
        store(Keys::userLocation, c.value);
        EXPECT_FALSE(settings->selectedLocation()) << c.what;
        EXPECT_FALSE(settings->connectedLocation()) << c.what;
        EXPECT_FALSE(settings->startUpDefaultNetwork()) << c.what;
        EXPECT_TRUE(settings->userLocation().keyedForm().isEmpty()) << c.what;
        for (const char *accessor :
             {"selectedLocation", "connectedLocation", "startUpDefaultNetwork", "userLocation"}) {
            // Both parts must be in the same line, so each accessor has to report its own failure
            // by name.
            EXPECT_TRUE(errors.contains({"ERROR [Settings]", accessor}))
                << c.what << " " << accessor;
        }
    }
}

TEST_F(SettingsTest, WifiRulesRoundTripAndUnreadableRulesReadAsNone) {
    // The second name has a letter outside ASCII, so the round trip covers text encoding as well.
    const std::vector<Hotspot> rules = {
        {"Home", HotspotSecurity::encrypted, WifiJoinAction::ignore},
        {"Café", HotspotSecurity::none, WifiJoinAction::connect}};
    settings->setWifiKnownHotspots(rules);
    EXPECT_EQ(settings->wifiKnownHotspots(), rules);
    EXPECT_EQ(PropertyList::decode(stored(Keys::wifiKnownHotspots).toByteArray()).value,
              QVariant(Hotspots{rules}.keyedForm()));

    // The first two are proper property lists that do not decode as rules, the third is no
    // property list and the last is not data at all. The length is given for the third because its
    // first byte is zero, which would otherwise end the text.
    const QVariant unreadable[] = {
        plist(QVariantMap{
            {"items", QVariantList{QVariantMap{{"ssid", "x"}, {"security", 2}, {"action", 0}}}}}),
        plist(QVariantMap{{"rules", QVariantList{}}}),
        QVariant(QByteArray("\x00\x01", 2)),
        QVariant(qint64(3)),
    };
    for (const QVariant &value : unreadable) {
        ErrorLines errors;
        store(Keys::wifiKnownHotspots, value);
        EXPECT_TRUE(settings->wifiKnownHotspots().empty());
        EXPECT_TRUE(errors.contains({"ERROR [Settings]", "wifiKnownHotspots"}));
    }
    // An absent key also reads as no rules, which is the ordinary state before any rule is saved.
    defaults->removeObject(rawValue(Keys::wifiKnownHotspots));
    EXPECT_TRUE(settings->wifiKnownHotspots().empty());
}

TEST_F(SettingsTest, SavedStartupApplicationAndWindowFrame) {
    const SavedApplication app{"Files", "org.gnome.Nautilus", QByteArray("\x89PNG", 4)};
    settings->setSavedStartupApplication(app);
    ASSERT_TRUE(settings->savedStartupApplication());
    EXPECT_EQ(settings->savedStartupApplication()->displayName, "Files");
    EXPECT_EQ(settings->savedStartupApplication()->icon, app.icon);
    // As with the connected location, none removes the key itself.
    settings->setSavedStartupApplication(std::nullopt);
    EXPECT_FALSE(stored(Keys::savedStartupApplication).isValid());
    EXPECT_FALSE(settings->savedStartupApplication());
    // Text is not accepted in place of data, and a dictionary with a display name alone is not
    // enough for an application.
    for (const QVariant &bad :
         {QVariant("Files"), QVariant(plist(QVariantMap{{"displayName", "Files"}}))}) {
        store(Keys::savedStartupApplication, bad);
        EXPECT_FALSE(settings->savedStartupApplication());
    }

    EXPECT_FALSE(settings->windowOrigin());
    store(Keys::windowOrigin, PropertyList::archivePoint({120, 340.5}));
    store(Keys::windowSize, PropertyList::archiveSize({800, 600}));
    EXPECT_EQ(settings->windowOrigin(), QPointF(120, 340.5));
    EXPECT_EQ(settings->windowSize(), QSizeF(800, 600));
    // The key is stored under another name than its enum case, so this reads the same value by its
    // literal name.
    EXPECT_EQ(stored(Keys::windowOrigin), defaults->objectForKey("DetachedWindowOrigin"));
    // A point and a size are both two numbers, but the archived form tells them apart, so one must
    // not be read as the other.
    store(Keys::windowOrigin, PropertyList::archiveSize({800, 600}));
    store(Keys::windowSize, QVariant("800x600"));
    EXPECT_FALSE(settings->windowOrigin()) << "a size is no point";
    EXPECT_FALSE(settings->windowSize());
}

// There are two depths of reset. resetSettings drops the active features, the environment and the
// favorites, but keeps the client identifier, the selected location, the Wi-Fi rules, the finished
// consent step and the start-up switch. resetAll empties the file.
TEST_F(SettingsTest, ResetsKeepOrRemoveWhatTheyShould) {
    settings->registerDefaultValues();
    const QUuid client = settings->clientIdentifier();
    settings->setSelectedLocation(kGermany);
    settings->setWifiKnownHotspots({{"Home", HotspotSecurity::encrypted, WifiJoinAction::ignore}});
    settings->setActiveFeatures({1});
    settings->setEnvironment(AppEnvironment::beta);
    settings->addFavorite(kServer);
    defaults->set(true, "trackingConsentStepFinished");
    defaults->set(true, "connectOnStartUp");

    settings->resetSettings();
    EXPECT_EQ(settings->clientIdentifier(), client);
    EXPECT_TRUE(settings->selectedLocation());
    EXPECT_EQ(settings->wifiKnownHotspots().size(), 1u);
    EXPECT_TRUE(defaults->boolForKey("trackingConsentStepFinished"));
    EXPECT_TRUE(defaults->boolForKey("connectOnStartUp"));
    EXPECT_TRUE(settings->activeFeatures().empty());
    EXPECT_EQ(settings->environment(), AppEnvironment::live);
    // Both places are checked because the store keeps favorites in memory from the moment it is
    // made: clearing the file alone would leave the old list in use.
    EXPECT_FALSE(stored(Keys::favorites).isValid());
    EXPECT_TRUE(settings->favorites().empty());

    // The first reset has already brought live back, so another value is needed for the second one
    // to have something to remove.
    settings->setEnvironment(AppEnvironment::beta);
    settings->resetAll();
    // Checked before anything asks for the client identifier, because that call would make a new
    // one and store it.
    EXPECT_TRUE(defaults->persistentDomain().isEmpty());
    EXPECT_FALSE(settings->selectedLocation());
    EXPECT_FALSE(defaults->boolForKey("trackingConsentStepFinished"));
    EXPECT_TRUE(defaults->boolForKey("checkForUpdates")) << "registered values stay";
    EXPECT_EQ(settings->environment(), AppEnvironment::live);
}

TEST_F(SettingsTest, SettingsWrittenInOneRunReadBackInTheNext) {
    settings->setSelectedLocation(kGermany);
    settings->setActiveFeatures({3, 1});
    settings->setEnvironment(AppEnvironment::staging);
    settings->addFavorite(kServer);
    const QUuid client = settings->clientIdentifier();
    // Up to here a value could still come from memory. Both objects are destroyed and made anew,
    // so what follows is read from the file.
    reopen();
    EXPECT_EQ(settings->selectedLocation()->keyedForm(), kGermany.keyedForm());
    EXPECT_EQ(settings->activeFeatures(), (std::set<qint64>{1, 3}));
    EXPECT_EQ(settings->environment(), AppEnvironment::staging);
    EXPECT_EQ(settings->clientIdentifier(), client);
    ASSERT_EQ(settings->internalFavorites().size(), 1u) << "loaded when the store is made";
    EXPECT_EQ(settings->internalFavorites()[0].keyedForm(), kServer.keyedForm());
}

TEST_F(SettingsTest, EveryChangeOfAPreferenceIsHeardOnceThroughTheOneSignal) {
    std::vector<UserDefaultKeys> heard;
    // The connection ends with this object. It is declared after the vector and so goes first,
    // which keeps the callback from writing into a vector that is gone.
    QObject context;
    QObject::connect(settings.get(), &Settings::preferenceChanged, &context,
                     [&](UserDefaultKeys key) { heard.push_back(key); });
    settings->addFavorite(kGermany);
    settings->setActiveFeatures({1});
    settings->setActiveFeatures({1});  // the same value again is no change
    // An empty list is still a change here: the key was absent before and now holds an encoded
    // list without rules.
    settings->setWifiKnownHotspots({});
    // Written past the store, as the screens and the analytics do.
    defaults->set(true, "autoAppLaunch");
    defaults->set(qint64(3), "appLaunches");
    // Removing a stored value counts as a change too, which is why autoAppLaunch is expected
    // twice.
    defaults->removeObject("autoAppLaunch");
    EXPECT_EQ(heard, (std::vector<UserDefaultKeys>{Keys::favorites, Keys::activeFeatures,
                                                   Keys::wifiKnownHotspots, Keys::autoAppLaunch,
                                                   Keys::appLaunches, Keys::autoAppLaunch}));

    // A registered value changes what an absent key reads as; each is heard once, in no
    // particular order.
    heard.clear();
    // None of the seven keys has a stored value at this point, so registering changes what each of
    // them reads as.
    settings->registerDefaultValues();
    EXPECT_EQ(
        std::set<UserDefaultKeys>(heard.begin(), heard.end()),
        (std::set<UserDefaultKeys>{Keys::checkForUpdates, Keys::getBetaUpdates,
                                   Keys::getAlphaUpdates, Keys::clientFirstStart, Keys::environment,
                                   Keys::wifiJoinSecureAction, Keys::wifiJoinOpenAction}));
    // The set above would hide a key that was heard twice; the count shows it.
    EXPECT_EQ(heard.size(), 7u);

    // A key outside the table is none of the preferences' business.
    heard.clear();
    defaults->set(true, "someOtherProgramsKey");
    EXPECT_TRUE(heard.empty());
}

// Until the consent step is finished, events are queued and the client hears nothing. Consent opts
// in first and then sends the queue in the order it was filled, so no event reaches a client that
// has not been opted in.
TEST_F(SettingsTest, ConsentGateHoldsEventsUntilConsentAndSendsThemInOrder) {
    RecordingAnalyticsClient client;
    AnalyticsClient::setShared(&client);
    QStringList log;
    settings->trackEventOrDelay(std::make_shared<CountingEvent>("first", log));
    settings->trackEventOrDelay(std::make_shared<CountingEvent>("second", log));
    EXPECT_TRUE(client.calls.isEmpty());
    EXPECT_EQ(settings->delayedEvents().size(), 2u);

    defaults->set(true, "trackingConsentStepFinished");
    bool done = false;
    settings->applyTrackingConsent(true, [&] { done = true; });
    // The opt-in and both events are in one list, which proves their order and that nothing else
    // was called.
    EXPECT_EQ(client.calls, (QStringList{"optIn", "track first", "track second"}));
    EXPECT_EQ(log, (QStringList{"completed first", "completed second"}));
    EXPECT_TRUE(done);
    EXPECT_TRUE(settings->delayedEvents().empty());

    settings->trackEventOrDelay(std::make_shared<CountingEvent>("third", log));
    EXPECT_EQ(client.calls.last(), "track third") << "after the consent step events go at once";
    // The client is local to the test, so the shared pointer must be cleared before it goes out of
    // scope.
    AnalyticsClient::setShared(nullptr);
}

TEST_F(SettingsTest, RefusedConsentOptsOutAtOnceAndDropsTheHeldEvents) {
    RecordingAnalyticsClient client;
    AnalyticsClient::setShared(&client);
    QStringList log;
    settings->trackEventOrDelay(std::make_shared<CountingEvent>("held", log));

    defaults->set(true, "trackingConsentStepFinished");
    bool done = false;
    // The recording client never runs a flush completion, so done can become true only if refusing
    // does not wait for one.
    settings->applyTrackingConsent(false, [&] { done = true; });
    EXPECT_EQ(client.calls, QStringList{"optOut"})
        << "what waits is dropped by the opt-out, never flushed";
    EXPECT_TRUE(done);
    EXPECT_TRUE(settings->delayedEvents().empty());
    EXPECT_TRUE(log.isEmpty()) << "a dropped event never completes";
    EXPECT_FALSE(defaults->boolForKey("clientFirstStart")) << "the first start is over";
    EXPECT_TRUE(defaults->boolForKey("trackingOptedOut")) << "kept for every environment";
    AnalyticsClient::setShared(nullptr);

    // Without an analytics client the decision still completes and drops the queue.
    defaults->set(false, "trackingConsentStepFinished");
    // The consent step was just marked as unfinished again, so this event is queued and gives the
    // call below something to drop.
    settings->trackEventOrDelay(std::make_shared<CountingEvent>("no client", log));
    done = false;
    settings->applyTrackingConsent(false, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(settings->delayedEvents().empty());
}

TEST(UserDefaultKeys, RawValuesAreTheDefaultsKeys) {
    // The stored names of earlier versions: a settings file they wrote must read the same.
    struct Case {
        UserDefaultKeys key;
        const char *raw;
        UserDefaultType type;
    };
    // Where the case and the stored name differ, as for windowOrigin, mv5AuthToken, mv5Guid and
    // bannerSettings, the pair matters most: renaming the stored side would make existing values
    // unreachable.
    const Case cases[] = {
        {UserDefaultKeys::lastLocation, "lastLocation", UserDefaultType::data},
        {UserDefaultKeys::windowOrigin, "DetachedWindowOrigin", UserDefaultType::data},
        {UserDefaultKeys::windowSize, "DetachedWindowSize", UserDefaultType::data},
        {UserDefaultKeys::mv5AuthToken, "Marrowvane_Auth_Token", UserDefaultType::text},
        {UserDefaultKeys::mv5Guid, "Marrowvane_GUID", UserDefaultType::text},
        {UserDefaultKeys::clientFirstStart, "clientFirstStart", UserDefaultType::flag},
        {UserDefaultKeys::autoAppLaunch, "autoAppLaunch", UserDefaultType::flag},
        {UserDefaultKeys::trackingConsentStepFinished, "trackingConsentStepFinished",
         UserDefaultType::flag},
        {UserDefaultKeys::trackingOptedOut, "trackingOptedOut", UserDefaultType::flag},
        {UserDefaultKeys::appLaunches, "appLaunches", UserDefaultType::integer},
        {UserDefaultKeys::featuresEnabled, "featuresEnabled", UserDefaultType::array},
        {UserDefaultKeys::cid, "cid", UserDefaultType::text},
        {UserDefaultKeys::totalSecureHotspotsProtected, "totalSecureHotspotsProtected",
         UserDefaultType::integer},
        {UserDefaultKeys::bannerSettings, "BannerSettings", UserDefaultType::dictionary},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rawValue(c.key), c.raw);
        EXPECT_EQ(userDefaultKeysFromRawValue(c.raw), c.key);
        EXPECT_EQ(userDefaultType(c.key), c.type) << c.raw;
    }
    // The lookup takes stored names, not case names: windowOrigin is stored as
    // DetachedWindowOrigin, so its own name finds nothing.
    EXPECT_EQ(userDefaultKeysFromRawValue("windowOrigin"), std::nullopt);
    EXPECT_EQ(userDefaultKeysFromRawValue("uiView"), std::nullopt);

    // Each case names its own row, and no two rows share a stored name.
    QSet<QString> seen;
    // Goes there and back for each key. If two cases shared a stored name, the lookup could return
    // just one of them and the other would fail here.
    for (const UserDefaultKeys key : allUserDefaultKeys()) {
        EXPECT_EQ(userDefaultKeysFromRawValue(rawValue(key)), key) << rawValue(key).toStdString();
        EXPECT_FALSE(seen.contains(rawValue(key))) << rawValue(key).toStdString();
        seen.insert(rawValue(key));
    }
}
