// What the version-1 client puts on the wire, checked byte for byte at the fake service.
#include "ApiTestFixture.h"

using json = nlohmann::json;

namespace {

// The literal stops inside the open quote of oauth_consumer_key, so an expected header is this
// text, the key and then a closing quote with whatever follows. With PLAINTEXT the signature is no
// hash but the consumer secret and the token secret joined by an ampersand, which travels as %26.
const QByteArray kHeaderPrefix =
    R"(OAuth oauth_version="1.0", oauth_signature_method="PLAINTEXT", oauth_consumer_key=")";

// A test starts a client call through sent(), which returns the request as the fake service
// received it. The callbacks given to sent() drop the answers, so those tests say nothing about
// how a response is read.
class ApiWireTest : public ApiTestFixture {
protected:
    // Runs `start` with a completion counter and waits for exactly one request.
    FakeRequest sent(const std::function<void(std::function<void()> done)> &start) {
        // Earlier requests, such as that of the previous table row, would otherwise break the
        // count of one below.
        service.clearRequests();
        int completions = 0;
        start([&] { ++completions; });
        // The count must be exactly one when it is checked; a call that had completed twice by
        // then would not satisfy the wait.
        wait([&] { return completions == 1; });
        EXPECT_EQ(service.requests().size(), 1);
        // The size check above doesn't end the test, so value(0) matters: on an empty list it
        // gives a default-constructed request, where indexing would read out of range.
        return service.requests().value(0);
    }

    // Built from the client's token at the moment of the call, so a test whose call may change the
    // token has to take it beforehand.
    QByteArray authorization() const { return api->getOauthHeader().toUtf8(); }
};

}  // namespace

// A token counts only when both halves are filled. For a key K and a secret S, tok-1 with sec-1
// adds oauth_token="tok-1" and signs with S%26sec-1, while no token, an empty key and an empty
// secret share one header, without oauth_token and signed S%26. The spacing differs too: the full
// form has no space before oauth_token but one before the comma after it.
TEST_F(ApiWireTest, AuthorizationHeaderWithAndWithoutToken) {
    const QByteArray key = service.v1().consumerKey.toUtf8();
    const QByteArray secret = service.v1().consumerSecret.toUtf8();
    // 6 bytes for the scheme and its space, then 21, 36 and 20 for the three parameters, the last
    // cut at its opening quote.
    EXPECT_EQ(kHeaderPrefix.size(), 83);

    struct Case {
        std::optional<OAuthToken> token;
        QByteArray expected;
    };
    const Case cases[] = {
        {std::nullopt, kHeaderPrefix + key + R"(", oauth_signature=")" + secret + R"(%26")"},
        {OAuthToken("tok-1", "sec-1"), kHeaderPrefix + key +
                                           R"(",oauth_token="tok-1" ,oauth_signature=")" + secret +
                                           R"(%26sec-1")"},
        {OAuthToken("tok-1", ""),
         kHeaderPrefix + key + R"(", oauth_signature=")" + secret + R"(%26")"},
        {OAuthToken("", "sec-1"),
         kHeaderPrefix + key + R"(", oauth_signature=")" + secret + R"(%26")"},
    };
    for (const Case &c : cases) {
        api->setOauthToken(c.token);
        const FakeRequest request =
            sent([&](auto done) { api->getStatus([done](auto, auto) { done(); }); });
        EXPECT_EQ(request.header("Authorization"), c.expected);
    }
}

// Rows share one sign-in and are compared as raw bytes, so parameter order counts: expected
// queries and JSON bodies have their keys in alphabetical order. The default parameters travel in
// the query of the GET calls and in the body of the POST and PUT calls, except that getDevices is
// a GET with them in its body.
TEST_F(ApiWireTest, EveryCallSendsItsMethodPathParametersAndHeaders) {
    signIn("tok-1", "sec-1");
    const QByteArray host = service.apiHost().toUtf8();
    const QByteArray featuresBody =
        R"({"features_ids":[1,8],"language":"en","machine_name":")" + QByteArray(kMachineId) +
        R"(","os":"mac","partnersId":"2","region":"US","version":")" + version() + R"("})";
    struct Case {
        const char *name;
        std::function<void(std::function<void()>)> start;
        QByteArray method;
        QString path;
        QByteArray query;
        QByteArray body;
        bool standardHeaders;  // Content-Type and Accept "application/json"
    };
    const Case cases[] = {
        {"currentUser", [&](auto done) { api->currentUser([done](auto, auto) { done(); }); }, "GET",
         "/mv/users/me", "flags=17&" + defaults(), "", true},
        {"getStatus", [&](auto done) { api->getStatus([done](auto, auto) { done(); }); }, "GET",
         "/mv/status", defaults(), "", true},
        {"getCountries",
         [&](auto done) { api->getCountries(44, 52.52, 13.405, [done](auto, auto) { done(); }); },
         "GET", "/mv/servers",
         "filter=44&filter_user_latitude=52.52&filter_user_longitude=13.405&" + defaults(), "",
         true},
        {"getCountries without longitude",
         [&](auto done) {
             // A latitude alone is no position: neither coordinate goes out, and the query is
             // filter=46 and the defaults.
             api->getCountries(46, 52.52, std::nullopt, [done](auto, auto) { done(); });
         },
         "GET", "/mv/servers", "filter=46&" + defaults(), "", true},
        {"getServers",
         [&](auto done) {
             // The two absent optionals leave no empty keys behind, while filter_protocol=ipsec
             // appears although the caller names no protocol.
             api->getServers(50, "DE", std::nullopt, std::nullopt, [done](auto, auto) { done(); });
         },
         "GET", "/mv/servers", "filter=50&filter_country=DE&filter_protocol=ipsec&" + defaults(),
         "", true},
        {"getCandidateServers with a service",
         [&](auto done) {
             api->getCandidateServers(49, QString("US"), 7, [done](auto, auto) { done(); });
         },
         "GET", "/mv/servers",
         "filter=49&filter_content_id=7&filter_country=US&filter_protocol=ipsec&" + defaults(), "",
         true},
        {"getCandidateServers, service without country",
         [&](auto done) {
             // Without a country the service number is dropped as well, so 7 is nowhere in the
             // expected query; the row before sends it as filter_content_id=7.
             api->getCandidateServers(51, std::nullopt, 7, [done](auto, auto) { done(); });
         },
         "GET", "/mv/servers", "filter=51&filter_protocol=ipsec&" + defaults(), "", true},
        {"getServer", [&](auto done) { api->getServer(1021, [done](auto, auto) { done(); }); },
         "GET", "/mv/servers/1021", defaults(), "", true},
        {"getDefaultFavorites",
         [&](auto done) { api->getDefaultFavorites(52, [done](auto, auto) { done(); }); }, "GET",
         "/mv/servers", "filter=52&" + defaults(), "", true},
        {"getDevices", [&](auto done) { api->getDevices([done](auto, auto) { done(); }); }, "GET",
         "/mv/users/me/access_tokens", "",
         R"({"language":"en","os":"mac","partnersId":"2","region":"US","version":")" + version() +
             R"("})",
         true},
        {"getAuthToken", [&](auto done) { api->getAuthToken([done](auto, auto) { done(); }); },
         "GET", "/mv/users/me/authtoken", defaults(), "", false},
        {"createUser",
         [&](auto done) { api->createUser("new@example.com", "pw 1", [done](auto) { done(); }); },
         "POST", "/mv/users", "",
         R"({"hid":")" + QByteArray(kMachineId) +
             R"(","language":"en","os":"mac","partnersId":"2","password":"pw 1","region":"US",)"
             R"("source":"mac","useremail":"new@example.com","username":"new@example.com",)"
             R"("version":")" +
             version() + R"(","x_auth_machineid":")" + QByteArray(kMachineId) +
             R"(","x_auth_machinename":")" + ApiVersion1::computerName().toUtf8() + R"("})",
         true},
        {"updateUser password with the old one",
         [&](auto done) {
             api->updateUser(UserField::password, "Correct-Horse-8", QString(FakeApiV1::kPassword),
                             [done](auto) { done(); });
         },
         "PUT", "/mv/users/me", "",
         R"({"language":"en","new_password":"Correct-Horse-8","old_password":"Correct-Horse-7",)"
         R"("os":"mac","partnersId":"2","region":"US","version":")" +
             version() + R"("})",
         true},
        {"updateUser email never sends the old value",
         [&](auto done) {
             // An old value has to be passed here, or its absence from the expected body would
             // show nothing.
             api->updateUser(UserField::email, "b@example.com", QString("old"),
                             [done](auto) { done(); });
         },
         "PUT", "/mv/users/me", "",
         R"({"language":"en","new_email":"b@example.com","os":"mac","partnersId":"2",)"
         R"("region":"US","version":")" +
             version() + R"("})",
         true},
        {"setActiveFeatures",
         [&](auto done) {
             api->setActiveFeatures({1, 8}, [done](auto) { done(); });
         },
         "PUT", "/mv/users/me/access_tokens/tok-1", "", featuresBody, true},
    };
    for (const Case &c : cases) {
        const FakeRequest request = sent(c.start);
        EXPECT_EQ(request.method, c.method) << c.name;
        EXPECT_EQ(request.path, c.path) << c.name;
        EXPECT_EQ(request.query, c.query) << c.name;
        EXPECT_EQ(request.body, c.body) << c.name;
        EXPECT_EQ(request.header("Host"), host) << c.name;
        EXPECT_EQ(request.header("Authorization"), authorization()) << c.name;
        if (c.standardHeaders) {
            EXPECT_EQ(request.header("Content-Type"), "application/json") << c.name;
            EXPECT_EQ(request.header("Accept"), "application/json") << c.name;
        } else {
            // Reached by getAuthToken alone. Asking whether the header exists tells a missing
            // header from an empty one.
            EXPECT_FALSE(request.hasHeader("Content-Type")) << c.name;
            EXPECT_FALSE(request.hasHeader("Accept")) << c.name;
        }
    }
}

// This comparison is between parsed objects, not bytes: key order is free, but a missing, extra or
// differently typed member fails. The flags are the text "1", not a number or a boolean.
TEST_F(ApiWireTest, LoginSendsCredentialsDefaultsAndFlagsAsOneJsonBody) {
    service.v1().nextTokens.push_back({"tok-9", "sec-9"});
    const FakeRequest request = sent([&](auto done) {
        api->login(FakeApiV1::kUsername, FakeApiV1::kPassword, true, true,
                   [done](auto) { done(); });
    });
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/mv/oauth/access_token");
    EXPECT_TRUE(request.query.isEmpty());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "application/json");
    const json expected = {{"x_auth_machinename", ApiVersion1::computerName().toStdString()},
                           {"x_auth_machineid", kMachineId},
                           {"x_auth_username", FakeApiV1::kUsername},
                           {"x_auth_password", FakeApiV1::kPassword},
                           {"x_auth_mode", "client_auth"},
                           {"reset", "1"},
                           {"import", "1"},
                           {"language", "en"},
                           {"region", "US"},
                           {"version", version().toStdString()},
                           {"os", "mac"},
                           {"partnersId", "2"}};
    EXPECT_EQ(request.json(), expected);

    // Without the flags neither key goes out, not even as "0".
    api->setOauthToken(std::nullopt);
    const FakeRequest plain = sent([&](auto done) {
        api->login(FakeApiV1::kUsername, FakeApiV1::kPassword, false, false,
                   [done](auto) { done(); });
    });
    EXPECT_FALSE(plain.json().contains("reset"));
    EXPECT_FALSE(plain.json().contains("import"));
}

TEST_F(ApiWireTest, LogoutSendsNoParametersAndOnlyTheAuthorization) {
    signIn("tok-1", "sec-1");
    // Taken before the call, so the comparison below holds whatever logout does to the client's
    // token.
    const QByteArray header = authorization();
    const FakeRequest request = sent([&](auto done) { api->logout([done](auto) { done(); }); });
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.path, "/mv/users/me/access_tokens/tok-1");
    EXPECT_TRUE(request.query.isEmpty());
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_FALSE(request.hasHeader("Content-Type"));
    EXPECT_FALSE(request.hasHeader("Accept"));
    EXPECT_EQ(request.header("Authorization"), header);
    EXPECT_EQ(request.header("Host"), service.apiHost().toUtf8());
}

// de_CH is split into language=de and region=CH, and the space in the click id becomes %20, not a
// plus sign. The click id takes its alphabetical place, ahead of the language.
TEST_F(ApiWireTest, DefaultParametersFollowLocaleAndClickId) {
    AppLocale::setIdentifier(QString("de_CH"));
    UserDefaults::standard().set(QString("click 42"), "cid");
    FakeRequest request = sent([&](auto done) { api->getStatus([done](auto, auto) { done(); }); });
    EXPECT_EQ(request.query,
              "clickid=click%2042&language=de&os=mac&partnersId=2&region=CH&version=" + version());

    // With the id removed and the locale identifier null, the same client must send the plain
    // defaults: neither value may be kept from the first request, and an absent id drops its key
    // altogether.
    UserDefaults::standard().removeObject("cid");
    AppLocale::setIdentifier(QString());
    request = sent([&](auto done) { api->getStatus([done](auto, auto) { done(); }); });
    EXPECT_EQ(request.query, defaults());
}

TEST_F(ApiWireTest, FallbackModeAddressesTheAddressWithTheHostHeaderOfTheApiHost) {
    api->setUseFallbackIp(true);
    EXPECT_EQ(api->baseUrl(), "https://" + service.fallbackAddress() + "/mv");
    // The outer optional says whether the callback ran, the inner one whether it reported an
    // error. Success is therefore a filled outer around an empty inner, and that is enough to end
    // the wait below.
    std::optional<std::optional<ApiError>> error;
    api->getStatus([&](auto status, auto e) {
        error = e;
        EXPECT_TRUE(status.has_value());
    });
    wait([&] { return error.has_value(); });
    EXPECT_FALSE(error->has_value());
    // This has to end the test on failure, as front() on an empty list is undefined.
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests().front().header("Host"), service.apiHost().toUtf8());
}
