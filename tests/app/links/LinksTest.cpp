/*
 * Follows a page of the program to the address that the desktop's browser is given. The first
 * tests need no network and check the link record, the page names and the rules for building and
 * judging addresses. LinksFixture adds a settings file of the test's own and a fixed locale, and
 * LinksServiceTest adds the fake service, a secret store in memory and a browser that records.
 * There a page's name is looked up at the links endpoint, the record gives the address for the
 * locale, and parameters, token and attribution join its query. Deployment settings, locale and
 * secret store are shared by the process, so whatever changes them puts them back.
 */
#include <gtest/gtest.h>

#include "FakeService.h"
#include "api/client/MarrowvaneApi.h"
#include "app/links/DefaultBrowser.h"
#include "app/links/LinkResolver.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "support/LogCapture.h"
#include "support/OutsizedJson.h"
#include "support/TestHome.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <memory>

namespace {

using json = nlohmann::json;

// Limit for the waits on something that should happen. Waits for something that must not happen
// use a short fixed pause of 200 instead.
constexpr int kPatience = 20'000;

// Keeps what would have gone to the desktop's browser.
struct RecordingBrowser final : DefaultBrowser {
    using DefaultBrowser::DefaultBrowser;
    // Applies isOpenable() before recording, so a refused address is missing from the list just as
    // it would not reach the desktop.
    bool openUrl(const QUrl &url) override {
        if (!isOpenable(url)) return false;
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// A complete record with the given changes laid over it: a key that exists is replaced, a new one
// such as "de" is added. It can't take a key away, so cases that need one missing erase it
// themselves.
json record(const json &changes = json::object()) {
    json base = {{"id", 7},
                 {"name", "purchase"},
                 {"description", "the shop"},
                 {"url", "https://www.marrowvane.com/buy"},
                 {"environment", "live"},
                 {"parsedURL", "https://www.marrowvane.com/buy"}};
    base.update(changes);
    return base;
}

// Each record goes through text, as it would arrive from the server, and is then asked for one
// language's address.
TEST(LinkItem, DecodesTheRecordAndPicksTheAddressOfTheLanguage) {
    struct Case {
        const char *what;
        json body;
        QString language;
        // Empty when the record as a whole must not decode.
        std::optional<QString> address;
    };
    // A language's page is used only if its key is exactly the code asked for and its value isn't
    // empty or null; otherwise parsedURL serves. A value of the wrong type is stricter: "fr" as a
    // number rejects the whole record, even though English is asked for.
    const Case cases[] = {
        {"German page on a German locale", record({{"de", "https://de.example/buy"}}), "de",
         "https://de.example/buy"},
        {"German page on a Dutch locale", record({{"de", "https://de.example/buy"}}), "nl",
         "https://www.marrowvane.com/buy"},
        {"the code must match exactly", record({{"de", "https://de.example/buy"}}), "DE",
         "https://www.marrowvane.com/buy"},
        {"an empty English page", record({{"en", ""}}), "en", "https://www.marrowvane.com/buy"},
        {"a null language", record({{"ru", nullptr}}), "ru", "https://www.marrowvane.com/buy"},
        {"the last language", record({{"ru", "https://ru.example/"}}), "ru", "https://ru.example/"},
        {"extra keys are ignored", record({{"createdAt", 5}}), "en",
         "https://www.marrowvane.com/buy"},
        {"no parsedURL",
         [] {
             // Starts from the complete record, so the missing parsedURL is the only thing that
             // can make it fail.
             json j = record();
             j.erase("parsedURL");
             return j;
         }(),
         "en", std::nullopt},
        {"id as text", record({{"id", "7"}}), "en", std::nullopt},
        {"a language as a number", record({{"fr", 3}}), "en", std::nullopt},
        {"an array", json::array({record()}), "en", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto item = LinkItem::decode(QByteArray::fromStdString(c.body.dump()));
        if (!c.address) {
            EXPECT_FALSE(item) << c.what;
            continue;
        }
        ASSERT_TRUE(item) << c.what;
        EXPECT_EQ(item->localizedUrl(c.language), *c.address) << c.what;
    }
    EXPECT_FALSE(LinkItem::decode("<html>502 Bad Gateway</html>"));
    EXPECT_FALSE(LinkItem::decode(""));
}

TEST(ApiPage, LinkIdentifiersMatchExactly) {
    EXPECT_EQ(apiPageFromLinkIdentifier("go_faq"), ApiPage::faq);
    EXPECT_EQ(apiPageFromLinkIdentifier("GO_FAQ"), std::nullopt);
    EXPECT_EQ(apiPageFromLinkIdentifier(""), std::nullopt);
    // Goes from page to name and back. Two pages with the same name would fail here, since the
    // name can lead to only one of them.
    for (ApiPage page :
         {ApiPage::upgrade, ApiPage::account, ApiPage::devices, ApiPage::imprint, ApiPage::help,
          ApiPage::privacyPolicy, ApiPage::cookiePolicy, ApiPage::support, ApiPage::terms,
          ApiPage::referFriend, ApiPage::faq, ApiPage::helpGuides, ApiPage::recoverByEmail}) {
        EXPECT_EQ(apiPageFromLinkIdentifier(linkIdentifier(page)), page)
            << linkIdentifier(page).toStdString();
    }
    // This name doesn't start with "go_" as others do, so it can't be derived from a pattern and
    // is pinned by itself.
    EXPECT_EQ(linkIdentifier(ApiPage::referFriend), "refer_a_friend_mac");
}

class LinksFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings live in the test's temporary folder, so no stored value of the machine's
        // user can leak into a result.
        defaults = std::make_unique<UserDefaults>(folder.filePath("settings.plist"));
        // The locale picks the page in a link record. Without a fixed one the addresses would
        // depend on where the tests run.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::c());
        DeploymentSettings::setShared(DeploymentSettings());
    }

    // Declared before the settings object and so destroyed after it: the folder is still there
    // while the settings are torn down.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(LinksFixture, TheLinksBaseFollowsTheStoredEnvironment) {
    DeploymentSettings deployment;
    deployment.apiHostLive = "live.example";
    deployment.apiHostBeta = "beta.example";
    deployment.apiHostDev = "dev.example";
    deployment.apiHostStaging = "staging.example:8443";
    DeploymentSettings::setShared(deployment);
    // Made once, before the loop, so the resolver has to read the stored environment on every call
    // and not just when it is built.
    LinkResolver resolver(nullptr, defaults.get());
    struct Case {
        QVariant stored;
        QString base;
    };
    // The stored numbers are 0 for dev, 1 for beta, 2 for live and 3 for staging. Nothing stored
    // and numbers outside that range, here 7 and -1, lead to live. A port in the host is kept.
    const Case cases[] = {
        {QVariant(), "https://live.example/mv/links/"},
        {qint64(2), "https://live.example/mv/links/"},
        {qint64(0), "https://dev.example/mv/links/"},
        {qint64(1), "https://beta.example/mv/links/"},
        {qint64(3), "https://staging.example:8443/mv/links/"},
        {qint64(7), "https://live.example/mv/links/"},
        {qint64(-1), "https://live.example/mv/links/"},
    };
    for (const Case &c : cases) {
        defaults->set(c.stored, "environment");
        EXPECT_EQ(resolver.linksBaseUrl(), c.base) << c.stored.toString().toStdString();
    }
}

TEST_F(LinksFixture, DirectLinksCarryTheClickIdEncodedWhole) {
    DeploymentSettings deployment;
    deployment.apiHostLive = "api.example:8443";
    DeploymentSettings::setShared(deployment);
    const DefaultBrowser browser(nullptr, defaults.get());
    struct Case {
        ApiPage page;
        std::optional<QString> clickId;
        QString address;
    };
    // An empty click id counts as none, so no bare "clickid=" appears. In the last case each
    // special character is escaped: "a&redirect=0#x+y=z" becomes "a%26redirect%3D0%23x%2By%3Dz".
    // The plus is escaped too, since a server may read a raw one in a query as a space.
    const Case cases[] = {
        {ApiPage::terms, std::nullopt,
         "https://api.example:8443/mv/links/go_terms_of_service?partnersId=2&redirect=1"},
        {ApiPage::privacyPolicy, "c-42",
         "https://api.example:8443/mv/links/"
         "go_privacy_policy?clickid=c-42&partnersId=2&redirect=1"},
        {ApiPage::terms, "",
         "https://api.example:8443/mv/links/go_terms_of_service?partnersId=2&redirect=1"},
        {ApiPage::terms, "a&redirect=0#x+y=z",
         "https://api.example:8443/mv/links/go_terms_of_service"
         "?clickid=a%26redirect%3D0%23x%2By%3Dz&partnersId=2&redirect=1"},
    };
    for (const Case &c : cases) {
        defaults->set(c.clickId ? QVariant(*c.clickId) : QVariant(), "cid");
        EXPECT_EQ(browser.directLinkUrl(c.page), c.address);
        const QUrlQuery query(QUrl(browser.directLinkUrl(c.page)));
        // queryItemValue() returns the first match, and the click id stands before redirect. If
        // its & and = got through raw, the 0 inside it would be found here instead of 1.
        EXPECT_EQ(query.queryItemValue("redirect"), "1") << "no value starts another item";
    }
    // A host that can't be part of a URL gives an empty address and not a mangled one. The browser
    // object is the same as before, so the shared settings are read again on each call.
    deployment.apiHostLive = "bad host/";
    DeploymentSettings::setShared(deployment);
    EXPECT_EQ(browser.directLinkUrl(ApiPage::terms), "");
}

// The order is fixed: the address's own query, then the caller's parameters, then the attribution.
TEST_F(LinksFixture, ParametersAndAttributionItemsFollowTheAddressesOwnQuery) {
    const DefaultBrowser browser(nullptr, defaults.get());
    struct Case {
        const char *what;
        QString address;
        // No map and an empty map differ. Without a map the address is left untouched, click id or
        // not; an empty map still asks for the attribution.
        std::optional<QVariantMap> parameters;
        std::optional<QString> clickId;
        std::optional<QString> result;
    };
    // The attribution is added as a whole or not at all: without a click id, channel and os are
    // left out as well. A parameter's value is escaped, so "a&auth=forged#f" stays the value of k
    // and gives no auth item of its own.
    const Case cases[] = {
        {"no parameters keep the address", "https://a.example/p?x=1", std::nullopt, "c1",
         "https://a.example/p?x=1"},
        {"empty parameters add the attribution", "https://a.example/p", QVariantMap(), "c1",
         "https://a.example/p?clickid=c1&channel=client&os=mac"},
        {"no click id adds nothing", "https://a.example/p", QVariantMap(), "",
         "https://a.example/p"},
        {"behind the own query", "https://a.example/p?x=1", QVariantMap{{"plan", "12m"}},
         std::nullopt, "https://a.example/p?x=1&plan=12m"},
        {"a value can't start another item", "https://a.example/p",
         QVariantMap{{"k", "a&auth=forged#f"}}, std::nullopt,
         "https://a.example/p?k=a%26auth%3Dforged%23f"},
        {"no address", "", QVariantMap(), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        defaults->set(c.clickId ? QVariant(*c.clickId) : QVariant(), "cid");
        const auto url = browser.addressWithParameters(c.address, c.parameters);
        // The fully encoded form is compared because a prettier one could show escaped characters
        // as plain ones and hide a missing escape.
        EXPECT_EQ(url ? std::optional<QString>(url->toString(QUrl::FullyEncoded)) : std::nullopt,
                  c.result)
            << c.what;
    }
}

TEST(DefaultBrowser, OnlyWebAddressesOpenAndTokensStayOnTheServicesDomains) {
    DeploymentSettings deployment;
    // The domains are one text, separated by commas, with a space after the comma allowed.
    deployment.serviceWebDomains = "marrowvane.com, marrowvane.help";
    DeploymentSettings::setShared(deployment);
    struct Case {
        const char *address;
        bool openable;
        bool token;
    };
    const Case cases[] = {
        {"https://www.marrowvane.com/buy", true, true},
        {"https://marrowvane.com/", true, true},
        {"https://MY.Marrowvane.help/a", true, true},
        {"http://www.marrowvane.com/buy", true, false},
        {"https://evilmarrowvane.com/", true, false},
        {"https://marrowvane.com.evil.example/", true, false},
        {"https://www.marrowvane.com@evil.example/", true, false},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"ftp://marrowvane.com/", false, false},
        {"https:///nohost", false, false},
    };
    for (const Case &c : cases) {
        const QUrl url(QString::fromLatin1(c.address));
        EXPECT_EQ(DefaultBrowser::isOpenable(url), c.openable) << c.address;
        EXPECT_EQ(DefaultBrowser::mayCarryToken(url), c.token) << c.address;
    }
    DeploymentSettings::setShared(DeploymentSettings());
}

// The resolver and the browser against the links endpoint and the sign-in of the fake service.
class LinksServiceTest : public LinksFixture {
protected:
    void SetUp() override {
        // The base class comes first because the browser below is built on the settings it
        // creates.
        LinksFixture::SetUp();
        ASSERT_TRUE(service.start());
        DeploymentSettings::setShared(service.deploymentSettings());
        // The shared store is a pointer to this fixture's member, so TearDown() must take it back
        // before the member is destroyed.
        SecretStore::setShared(&store);
        browser = std::make_unique<RecordingBrowser>(nullptr, defaults.get());
    }
    void TearDown() override {
        // The browser goes before the API object because its source hands out a pointer to that
        // object. The API object in turn goes while the secret store is still in place.
        browser.reset();
        api.reset();
        SecretStore::setShared(nullptr);
        LinksFixture::TearDown();
    }

    // Signs in through the real login call against the fake and then gives the browser its API
    // object. Until a test calls this the browser has no source for one, a state the token test
    // checks first.
    void signIn() {
        const FakeApiV1 &v1 = service.v1();
        // The same host stands in all four places, so whichever environment is chosen leads to the
        // fake service.
        api = std::make_unique<MarrowvaneApi>(
            ApiVersion::v1, v1.consumerKey, v1.consumerSecret, 2, QUuid::createUuid(),
            "com.quorlin.osx.token", FilterIds{51, 44, 45, 50, 46, 47, 48, 49, 52},
            ApiUrl(service.apiHost(), service.apiHost(), service.apiHost(), service.apiHost()));
        bool done = false;
        api->login(FakeApiV1::kUsername, FakeApiV1::kPassword, false, false,
                   [&](auto, auto) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, kPatience));
        // The completion's arguments are ignored above, so whether the login worked is read from
        // the current user.
        ASSERT_TRUE(api->currentUser());
        browser->setApiSource([this] { return api.get(); });
    }

    // The outer optional tells whether the completion ran at all, the inner one whether it brought
    // an address. A failed look-up is therefore a filled outer value with an empty inner one, and
    // a completion that never came leaves both empty.
    std::optional<std::optional<QString>> resolve(const QString &identifier) {
        std::optional<std::optional<QString>> result;
        // The resolver is a temporary and is gone at the end of this statement, before the wait
        // begins. The look-up has to finish and report without it.
        LinkResolver(nullptr, defaults.get()).resolve(identifier, std::nullopt, [&](auto address) {
            result = address;
        });
        waitUntil([&] { return result.has_value(); }, kPatience);
        return result;
    }

    QString origin() const { return "https://" + service.apiHost(); }

    FakeService service;
    InMemorySecretStore store;
    std::unique_ptr<MarrowvaneApi> api;
    std::unique_ptr<RecordingBrowser> browser;
};

TEST_F(LinksServiceTest, TheResolverAsksWithTheClickIdAndReadsTheRecord) {
    defaults->set("c-9", "cid");
    // The locale is Swiss German, but the record is asked for "de": only the language counts, not
    // the country.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Switzerland));
    EXPECT_EQ(resolve("go_help"), std::optional<QString>(origin() + "/de/pages/go_help"));
    const auto requests = service.requests("/mv/links/go_help");
    ASSERT_EQ(requests.size(), 1);
    // The whole list is compared, so the look-up must not carry redirect, which belongs to the
    // direct links.
    EXPECT_EQ(requests[0].queryItems(),
              (QList<QPair<QString, QString>>{{"clickid", "c-9"}, {"partnersId", "2"}}));

    defaults->set("", "cid");
    // The record has no Dutch page, so the address without a language in its path comes back.
    QLocale::setDefault(QLocale(QLocale::Dutch, QLocale::Netherlands));
    EXPECT_EQ(resolve("go_help"), std::optional<QString>(origin() + "/pages/go_help"));
    // The first look-up is still on record, hence the last one is taken.
    EXPECT_EQ(service.requests("/mv/links/go_help").last().queryItems(),
              (QList<QPair<QString, QString>>{{"partnersId", "2"}}));
}

// A status other than 200 fails even with a perfect record, and a 200 fails when its body can't be
// read as one. Either way the completion runs and brings no address.
TEST_F(LinksServiceTest, OnlyA200WithALinkRecordResolves) {
    struct Case {
        const char *what;
        FakeReply reply;
    };
    const Case cases[] = {
        {"404", FakeReply::json(404, {{"error", "NOT FOUND"}})},
        {"500 with a record", FakeReply::json(500, record())},
        {"200 with an error page", FakeReply::text(200, "<html>oops</html>", "text/html")},
        {"200 without a body", FakeReply::empty(200)},
        {"200 without parsedURL", FakeReply::json(200,
                                                  [] {
                                                      json j = record();
                                                      j.erase("parsedURL");
                                                      return j;
                                                  }())},
        {"200 with a record nested past the limit",
         FakeReply::text(
             200, OutsizedJson::nestedPastTheLimit(QByteArray::fromStdString(record().dump())),
             "application/json")},
        {"200 with a record among too many values",
         FakeReply::text(
             200, OutsizedJson::withTooManyValues(QByteArray::fromStdString(record().dump())),
             "application/json")},
        {"dropped", FakeReply::dropped()},
    };
    for (const Case &c : cases) {
        service.enqueue("GET", "/mv/links/go_faq", c.reply);
        // A new capture for each case, so the line looked for below can't be left over from an
        // earlier one.
        LogCapture log;
        const auto result = resolve("go_faq");
        ASSERT_TRUE(result) << c.what << ": the completion runs";
        EXPECT_EQ(*result, std::nullopt) << c.what;
        // The prefix also fits "200 without", so all five cases with status 200 must log the
        // decoding error. "500 with a record" is not among them.
        if (QByteArray(c.what).startsWith("200 with")) {
            EXPECT_TRUE(log.text().contains("Error decoding link item for request: " + origin() +
                                            "/mv/links/go_faq"))
                << c.what;
        }
    }
    // No canned reply is queued for this one, so the fake answers by itself and the page opens.
    // The failures before it left nothing behind.
    browser->openPage(ApiPage::faq);
    EXPECT_TRUE(waitUntil([&] { return browser->opened.size() == 1; }, kPatience));
    service.enqueue("GET", "/mv/links/go_faq", FakeReply::empty(503));
    browser->openPage(ApiPage::faq);
    waitUntil([&] { return service.requests("/mv/links/go_faq").size() == 8; }, kPatience);
    // A fixed pause, since there is no event to wait for: it gives an unwanted opening time to
    // show up before the count is checked.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(browser->opened.size(), 1) << "nothing opens for a link that did not resolve";
}

TEST_F(LinksServiceTest, PagesOpenWithTheirParametersAndAttribution) {
    defaults->set("c-1", "cid");
    // Opened without parameters, so its address stays as the record gives it although a click id
    // is stored.
    browser->openPage(ApiPage::imprint);
    browser->openPage(ApiPage::upgrade, QVariantMap{{"plan", "24m"}});
    ASSERT_TRUE(waitUntil([&] { return browser->opened.size() == 2; }, kPatience));
    QStringList opened;
    for (const QUrl &url : browser->opened) opened << url.toString(QUrl::FullyEncoded);
    // The two look-ups run at the same time and may finish in either order, so the addresses are
    // sorted before they are compared.
    opened.sort();
    EXPECT_EQ(opened, (QStringList{origin() + "/pages/go_imprint",
                                   origin() + "/pages/go_purchase?plan=24m&clickid=c-1"
                                              "&channel=client&os=mac"}));
}

TEST_F(LinksServiceTest, SignedInPagesCarryTheTokenOnlyToTheServicesDomains) {
    // Before the launch has made the API facade nothing is asked and nothing opens.
    browser->openPageAuthenticated(ApiPage::devices);
    // Nothing is expected to happen, so a short pause stands in for a condition.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(browser->opened.isEmpty());
    EXPECT_TRUE(service.requests("/mv/links/go_account_add_devices_macos").isEmpty());

    signIn();
    const QString token = service.v1().authToken;
    // Starts before the first page is opened with a token and runs to the end of the test, so the
    // last check covers every such opening.
    LogCapture log;
    // The caller brings an "auth" parameter of its own. The expected address has a single auth
    // item with the real token, so the caller's value is replaced and not sent beside it.
    browser->openPageAuthenticated(ApiPage::upgrade, QVariantMap{{"auth", "caller's"}});
    ASSERT_TRUE(waitUntil([&] { return browser->opened.size() == 1; }, kPatience));
    EXPECT_EQ(browser->opened[0].toString(QUrl::FullyEncoded),
              origin() + "/pages/go_purchase?auth=" + token);

    // A record that points off the service's domains, or to plain http, gets no token.
    service.links().records["go_account"] = record({{"parsedURL", "https://shop.example/acc"}});
    // The host is the service's own, so only the missing https can be what keeps the token away.
    service.links().records["refer_a_friend_mac"] =
        record({{"parsedURL", "http://" + service.apiHost().toStdString() + "/refer"}});
    browser->openPageAuthenticated(ApiPage::account);
    browser->openPageAuthenticated(ApiPage::referFriend);
    ASSERT_TRUE(waitUntil([&] { return browser->opened.size() == 3; }, kPatience));
    QStringList opened;
    // The first address was checked above. The other two may arrive in either order, hence the
    // sorting.
    for (const QUrl &url : browser->opened.mid(1)) opened << url.toString(QUrl::FullyEncoded);
    opened.sort();
    EXPECT_EQ(opened,
              (QStringList{"http://" + service.apiHost() + "/refer", "https://shop.example/acc"}));

    // Without a token the page still opens, signed out.
    service.enqueue("GET", "/mv/users/me/authtoken", FakeReply::text(500, "down"));
    browser->openPageAuthenticated(ApiPage::help);
    ASSERT_TRUE(waitUntil([&] { return browser->opened.size() == 4; }, kPatience));
    EXPECT_EQ(browser->opened[3].toString(QUrl::FullyEncoded), origin() + "/pages/go_help");
    const QString lines = log.text();
    EXPECT_TRUE(lines.contains("Could not get temporary auth token."));
    EXPECT_FALSE(lines.contains(token)) << "a signed-in address is never logged";
}

TEST_F(LinksServiceTest, AddressesOpenSignedInWithTheAttribution) {
    signIn();
    defaults->set("c-2", "cid");
    browser->openAddressAuthenticated(origin() + "/offer?x=1");
    // Asked for second, so the wait below could end before this one is decided. The pause after it
    // makes sure that the count of one means refused and not just late.
    browser->openAddressAuthenticated("javascript:alert(1)");
    ASSERT_TRUE(waitUntil([&] { return !browser->opened.isEmpty(); }, kPatience));
    waitUntil([] { return false; }, 200);
    ASSERT_EQ(browser->opened.size(), 1);
    // The token stands between the address's own query and the attribution.
    EXPECT_EQ(browser->opened[0].toString(QUrl::FullyEncoded),
              origin() + "/offer?x=1&auth=" + service.v1().authToken +
                  "&clickid=c-2&channel=client&os=mac");
}

// Once the user has declined tracking the install's click identifier stays home: no page the
// program opens and no look-up at the links endpoint carries it; opting in again brings it back.
TEST_F(LinksServiceTest, AfterAnOptOutNoPageOrLookUpCarriesTheClickId) {
    signIn();
    defaults->set("c-7", "cid");
    const QString token = service.v1().authToken;
    struct Case {
        bool declined;
        QString attribution;
        QList<QPair<QString, QString>> lookUp;
        QString direct;
    };
    // Declining comes first and the click id is stored only once, before the loop. The second case
    // therefore also shows that opting out holds the stored id back without deleting it.
    const Case cases[] = {
        {true, "", {{"partnersId", "2"}}, "?partnersId=2&redirect=1"},
        {false,
         "&clickid=c-7&channel=client&os=mac",
         {{"clickid", "c-7"}, {"partnersId", "2"}},
         "?clickid=c-7&partnersId=2&redirect=1"},
    };
    for (const Case &c : cases) {
        defaults->set(c.declined, "trackingOptedOut");
        // Both cases count openings and look-ups from the start, so what the first one left must
        // go.
        browser->opened.clear();
        service.clearRequests();
        browser->openPage(ApiPage::upgrade, QVariantMap{{"plan", "24m"}});
        // The first page must have opened before the second is asked for. That fixes the order, so
        // the two can be checked by their index without sorting.
        ASSERT_TRUE(waitUntil([&] { return browser->opened.size() == 1; }, kPatience));
        browser->openAddressAuthenticated(origin() + "/offer");
        ASSERT_TRUE(waitUntil([&] { return browser->opened.size() == 2; }, kPatience));

        EXPECT_EQ(browser->opened[0].toString(QUrl::FullyEncoded),
                  origin() + "/pages/go_purchase?plan=24m" + c.attribution)
            << c.declined;
        EXPECT_EQ(browser->opened[1].toString(QUrl::FullyEncoded),
                  origin() + "/offer?auth=" + token + c.attribution)
            << c.declined;
        // Opening a given address needs no look-up, so only openPage() shows up here. The decline
        // reaches the look-up's own query too, not just the opened address.
        const auto lookUps = service.requests("/mv/links/go_purchase");
        ASSERT_EQ(lookUps.size(), 1) << c.declined;
        EXPECT_EQ(lookUps[0].queryItems(), c.lookUp) << c.declined;
        // The direct link is built without asking the service, so it has to respect the choice by
        // itself.
        EXPECT_EQ(browser->directLinkUrl(ApiPage::terms),
                  origin() + "/mv/links/go_terms_of_service" + c.direct)
            << c.declined;
    }
}

}  // namespace
