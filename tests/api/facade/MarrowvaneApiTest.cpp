/*
 * Drives the API facade against a fake service through log-in, log-out, token restore, status,
 * filter choice and version changes, and checks what gets logged. Calls complete later, so the
 * tests wait with waitUntil for a completion to fill an optional or raise a counter. The fixture
 * installs process-wide settings and a secret store before it builds the facade, and takes them
 * out again afterwards. It also counts DidLogout notifications and notes whether a user was still
 * set when the latest one was posted.
 */
#include <gtest/gtest.h>

#include "FakeService.h"
#include "api/client/Keychain.h"
#include "api/client/MarrowvaneApi.h"
#include "api/client/v1/ApiVersion1.h"
#include "platform/bundle/AppLocale.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/log/Log.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/secretstore/InMemorySecretStore.h"
#include "support/TestHome.h"

#include <mutex>
#include <optional>

namespace {

// The numbers all differ, so a filter taken from the wrong field shows up as a wrong number.
const FilterIds kFilters{51, 44, 45, 50, 46, 47, 48, 49, 52};

class MarrowvaneApiTest : public ::testing::Test {
protected:
    // The service has to run before its settings and host are asked for, and the settings and
    // store are in place before makeApi, so the facade is built with the test's own.
    void SetUp() override {
        AppLocale::setIdentifier(QString());
        ASSERT_TRUE(service.start());
        DeploymentSettings::setShared(service.deploymentSettings());
        SecretStore::setShared(&store);
        makeApi();
        // The user is looked up inside the notification because its order against the clearing of
        // the user matters; a check after the call could not tell which came first.
        observer = NotificationCenter::defaultCenter().addObserver(
            "DidLogout", [this](const Notification &notification) {
                ++logouts;
                userAtLogout = api->currentUser().has_value();
                EXPECT_EQ(notification.object.value<QObject *>(), api.get());
            });
    }

    // The observer captures the fixture and the shared store points at one of its members, so both
    // must be withdrawn before the fixture is destroyed.
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(observer);
        SecretStore::setShared(nullptr);
        DeploymentSettings::setShared(DeploymentSettings{});
    }

    // Replaces the facade with one that has the fake's present consumer key and secret, so a test
    // that changes these has to call it again. Every environment gets the same host, so a change
    // of environment still leads to the fake.
    void makeApi() {
        const FakeApiV1 &v1 = service.v1();
        api = std::make_unique<MarrowvaneApi>(
            ApiVersion::v1, v1.consumerKey, v1.consumerSecret, 2, QUuid::createUuid(),
            "com.quorlin.osx.token", kFilters,
            ApiUrl(service.apiHost(), service.apiHost(), service.apiHost(), service.apiHost()));
    }

    // Waits up to 15 seconds for the completion. A timeout fails the test and returns neither user
    // nor error.
    std::pair<std::optional<User>, std::optional<ApiError>> login(
        const QString &password = FakeApiV1::kPassword) {
        std::optional<std::pair<std::optional<User>, std::optional<ApiError>>> done;
        api->login(FakeApiV1::kUsername, password, false, false, [&](auto user, auto error) {
            done = {user, error};
        });
        EXPECT_TRUE(waitUntil([&] { return done.has_value(); }, 15000));
        return done.value_or(std::pair<std::optional<User>, std::optional<ApiError>>{});
    }

    std::optional<ApiError> logout() {
        // The outer optional says that the completion ran, the inner one holds its error. A
        // log-out without an error still fills the outer one, which ends the wait.
        std::optional<std::optional<ApiError>> done;
        api->logout([&](auto error) { done = error; });
        EXPECT_TRUE(waitUntil([&] { return done.has_value(); }, 15000));
        return done.value_or(std::nullopt);
    }

    // Members are destroyed in reverse order, so the facade goes before the store and the service
    // it was built on.
    FakeService service;
    InMemorySecretStore store;
    std::unique_ptr<MarrowvaneApi> api;
    NotificationCenter::ObserverId observer = 0;
    int logouts = 0;
    bool userAtLogout = false;
};

}  // namespace

TEST_F(MarrowvaneApiTest, LoginRecordsTheUserAndFailuresSignOut) {
    const auto [user, error] = login();
    ASSERT_TRUE(user.has_value());
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(api->currentUser()->username, FakeApiV1::kUsername);
    EXPECT_EQ(logouts, 0);

    // Forgets the requests of the first log-in, so the last check sees only those of the refused
    // one.
    service.clearRequests();
    const auto [noUser, refused] = login("wrong");
    EXPECT_FALSE(noUser.has_value());
    EXPECT_EQ(refused, ApiError(ResponseError::unauthorized));
    EXPECT_FALSE(api->currentUser().has_value());
    EXPECT_EQ(logouts, 1);
    // A refused log-in also signs out the user of the earlier one, and clears that user before
    // DidLogout is posted.
    EXPECT_FALSE(userAtLogout);
    // A log-in that fails at the token step never asks for the user.
    EXPECT_TRUE(service.requests("/mv/users/me").isEmpty());
}

TEST_F(MarrowvaneApiTest, LoginWhoseUserDoesNotDecodeCompletesWithADecodingError) {
    // The answer is good JSON with status 200 but does not decode as a user. The facade treats
    // this like a refused log-in: no user is kept and DidLogout is posted once.
    service.enqueue("GET", "/mv/users/me", FakeReply::json(200, {{"id", "not a user"}}));
    const auto [user, error] = login();
    EXPECT_FALSE(user.has_value());
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->decodingError().has_value());
    EXPECT_FALSE(api->currentUser().has_value());
    EXPECT_EQ(logouts, 1);
}

TEST_F(MarrowvaneApiTest, LogoutSignsOutWhateverTheServiceAnswers) {
    login();
    // The path ends in api->username(), which log-out empties, so the reply has to be set between
    // log-in and log-out.
    service.setReply("DELETE", "/mv/users/me/access_tokens/" + api->username(),
                     FakeReply::text(500, "down"));
    // The body of the 500 answer comes back as the text of a generic error. The caller learns of
    // the failure although the sign-out has gone through on this side.
    EXPECT_EQ(logout(), ApiError(ResponseError::generic("down")));
    EXPECT_FALSE(api->currentUser().has_value());
    EXPECT_EQ(logouts, 1);
    EXPECT_TRUE(api->username().isEmpty());
    // Log-out leaves an item under this name with "quux" in both fields, so finding an item does
    // not mean that someone is signed in.
    const auto item = Keychain::getLoginData("com.quorlin.osx.token");
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->username, "quux");
    EXPECT_EQ(item->password, "quux");
}

TEST_F(MarrowvaneApiTest, FailedTokenRestorePostsDidLogoutBeforeClearingTheUser) {
    login();
    std::optional<std::optional<ApiError>> done;
    api->setToken("unknown", "secret", [&](auto user, auto error) {
        EXPECT_FALSE(user.has_value());
        done = error;
    });
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }, 15000));
    EXPECT_EQ(*done, ApiError(ResponseError::unauthorized));
    EXPECT_EQ(logouts, 1);
    // The reverse of a refused log-in: here an observer of DidLogout still finds the old user, who
    // is cleared only afterwards.
    EXPECT_TRUE(userAtLogout);
    EXPECT_FALSE(api->currentUser().has_value());
}

TEST_F(MarrowvaneApiTest, StatusIsRecordedAndAFailedOneClearsIt) {
    std::optional<bool> ok;
    api->getStatus([&](auto status, auto) { ok = status.has_value(); });
    ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }, 15000));
    EXPECT_TRUE(api->currentStatus().has_value());

    service.enqueue("GET", "/mv/status", FakeReply::text(503, ""));
    // Without the reset the next wait would end at once on the first call's result.
    ok.reset();
    api->getStatus([&](auto status, auto) { ok = status.has_value(); });
    ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }, 15000));
    // A failed request does not leave the last good status in place.
    EXPECT_FALSE(api->currentStatus().has_value());
}

TEST_F(MarrowvaneApiTest, AReplyAfterTheFacadeIsGoneTouchesNothing) {
    FakeReply late = FakeReply::json(200, nlohmann::json{{"ip", "192.0.2.1"}});
    // The delay keeps the request under way while the facade is destroyed. The wait further down
    // has a condition that is never true, so it runs its full second and gives the reply time to
    // arrive.
    late.delay = 0.3;
    service.enqueue("GET", "/mv/status", late);
    bool called = false;
    api->getStatus([&](auto, auto) { called = true; });
    api.reset();
    // The late reply must neither reach freed memory (the sanitizer build sees that) nor run
    // a completion whose owner is gone.
    waitUntil([] { return false; }, 1000);
    EXPECT_FALSE(called);
}

TEST_F(MarrowvaneApiTest, PicksTheFilterOfEachListCall) {
    struct Case {
        std::optional<QString> countryCode;
        ServerProfile profile;
        qint64 filter;
    };
    // The country changes the choice for the general profile, 51 without one and 45 with one,
    // while downloading gives 47 either way.
    const Case cases[] = {
        {std::nullopt, ServerProfile::general, 51},
        {std::nullopt, ServerProfile::downloading, 47},
        {std::nullopt, ServerProfile::streaming, 49},
        {QString("DE"), ServerProfile::general, 45},
        {QString("DE"), ServerProfile::downloading, 47},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(api->candidateServerFilter(c.countryCode, c.profile), c.filter);
    }

    login();
    // Drops the log-in's requests, which would otherwise be counted among the list calls below.
    service.clearRequests();
    int done = 0;
    api->getCountries(ServerProfile::streaming, std::nullopt, std::nullopt,
                      [&](auto, auto) { ++done; });
    api->getServers("NL", std::nullopt, std::nullopt, [&](auto, auto) { ++done; });
    api->getDefaultFavorites([&](auto, auto) { ++done; });
    ASSERT_TRUE(waitUntil([&] { return done == 3; }, 15000));
    QStringList filters;
    for (const FakeRequest &request : service.requests()) {
        // A request without a filter is entered as "?", so it spoils the comparison and is not
        // passed over.
        filters.append(request.queryValue("filter").value_or("?"));
    }
    // The three calls are under way together and may arrive in any order, so only the set of
    // filters is compared.
    filters.sort();
    EXPECT_EQ(filters, QStringList({"48", "50", "52"}));
}

TEST_F(MarrowvaneApiTest, VersionRebuildStartsWithoutTokenAndKeepsFallbackMode) {
    login();
    api->setUseFallbackIp(true);
    api->setEnvironment(ApiEnvironment::beta);
    // Setting the version already in use still rebuilds the client behind the facade. The token is
    // lost, while the environment, the fallback mode and the recorded user carry over.
    api->setVersion(ApiVersion::v1);
    EXPECT_TRUE(api->username().isEmpty());
    EXPECT_TRUE(api->useFallbackIp());
    EXPECT_EQ(api->api()->environment(), ApiEnvironment::beta);
    EXPECT_TRUE(api->currentUser().has_value());

    api->setVersion(ApiVersion::v2);
    EXPECT_TRUE(api->useFallbackIp());
    std::optional<std::optional<ApiError>> done;
    api->getStatus([&](auto, auto error) { done = error; });
    // There is no wait here: under v2 the completion runs before getStatus returns, with
    // notReachable.
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(*done, ApiError(ResponseError::notReachable));
}

TEST_F(MarrowvaneApiTest, NoSecretReachesAnyLogLine) {
    // Each text is distinctive enough that finding it in a log line can only mean that the value
    // itself was logged.
    const QString username = "canary-user-5b1f@example.com";
    const QString password = "canary-pass-77d2";
    const QString token = "canary-token-9c4e";
    const QString secret = "canary-secret-1a8f";
    FakeApiV1 &v1 = service.v1();
    v1.accounts[username] = FakeApiV1::Account{4712, username, username, password};
    v1.nextTokens.push_back({token, secret});
    v1.consumerSecret = "canary-consumer-3e6d";
    // SetUp built the facade with the old consumer secret, so the settings and the facade are
    // renewed to take up the new one.
    DeploymentSettings::setShared(service.deploymentSettings());
    makeApi();

    std::mutex mutex;
    QStringList lines;
    const int recorder =
        Log::addRecorder(LogLevel::verbose, [&](LogLevel, const std::string &line) {
            // The lock lets lines be recorded from a thread other than the test's.
            std::lock_guard lock(mutex);
            lines.append(QString::fromStdString(line));
        });

    std::optional<std::optional<ApiError>> loggedIn;
    api->login(username, password, false, false, [&](auto, auto error) { loggedIn = error; });
    ASSERT_TRUE(waitUntil([&] { return loggedIn.has_value(); }, 15000));
    ASSERT_FALSE(loggedIn->has_value()) << loggedIn->value().description().toStdString();

    int done = 0;
    api->getStatus([&](auto, auto) { ++done; });
    api->setActiveFeatures({1, 8}, [&](auto) { ++done; });
    api->getAuthToken([&](auto text, auto) {
        EXPECT_EQ(text, v1.authToken);
        ++done;
    });
    api->getDevices([&](auto, auto) { ++done; });
    ASSERT_TRUE(waitUntil([&] { return done == 4; }, 15000));
    EXPECT_FALSE(logout().has_value());
    // Flushing comes before the recorder is removed, so that lines still pending reach it and are
    // searched too.
    Log::flush();
    Log::removeRecorder(recorder);

    std::lock_guard lock(mutex);
    // The search below would also pass on an empty log. These two checks make sure that plenty was
    // recorded and that some of it had values masked.
    EXPECT_GT(lines.size(), 20);
    EXPECT_TRUE(lines.join('\n').contains("OBFUSCATED"));
    // The user name is not among the texts searched for; the password, both parts of the token,
    // the consumer secret and the auth token are.
    for (const QString &canary : {password, token, secret, v1.consumerSecret, v1.authToken}) {
        for (const QString &line : lines) {
            EXPECT_FALSE(line.contains(canary))
                << canary.toStdString() << " in " << line.toStdString();
        }
    }
}
