/*
 * Drives HttpClient over HTTPS against a FakeService and compares what the caller receives with
 * what the service recorded. The fixture starts the service and shares its deployment settings
 * before a test body runs; the test then prepares replies by method and path, sends, and waits for
 * the callback. Counting requests at the service, beside checking the response, exposes a hidden
 * resend, a followed redirect or a request that should have ended at the handshake. Tables that
 * count requests clear the record before each case.
 */
#include <gtest/gtest.h>

#include "FakeService.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/http/HttpClient.h"
#include "platform/runtime/MainQueue.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <optional>

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        DeploymentSettings::setShared(service.deploymentSettings());
    }
    // The settings are shared by the whole process, so defaults go back in before the next test.
    void TearDown() override { DeploymentSettings::setShared(DeploymentSettings{}); }

    QUrl url(const QString &path, const QString &host = {}) const {
        return QUrl("https://" + (host.isEmpty() ? service.apiHost() : host) + path);
    }

    // Turns the callback into a return value by waiting up to 15 seconds for it. On a timeout the
    // caller gets a default response along with the recorded failure, so a test can go on to its
    // own checks without reading an empty optional.
    HttpResponse send(const HttpRequest &request, HttpClient &through) {
        std::optional<HttpResponse> received;
        int calls = 0;
        through.send(request, [&](const HttpResponse &response) {
            ++calls;
            received = response;
        });
        EXPECT_TRUE(waitUntil([&] { return received.has_value(); }, 15000));
        EXPECT_EQ(calls, 1);
        return received.value_or(HttpResponse{});
    }
    HttpResponse send(const HttpRequest &request) { return send(request, client); }

    // Both members are built before SetUp runs, so `client` exists before the service's settings
    // are shared and has to work with settings that arrive later. It is destroyed before the
    // service.
    FakeService service;
    HttpClient client;
};

HttpRequest get(const QUrl &url) {
    HttpRequest request;
    request.url = url;
    return request;
}

}  // namespace

TEST_F(HttpClientTest, SendsParametersAsQueryFormOrJsonBodyOnAnyMethod) {
    struct Case {
        HttpMethod method;
        ParameterEncoding encoding;
        const char *query;
        const char *body;
        const char *contentType;
    };
    // With url encoding, GET and DELETE carry the parameters in the query, POST and PUT in a form
    // body; json puts them in the body for all four. The text "a b+c" becomes a%20b%2Bc: the space
    // is not written as a plus, and the real plus is escaped so that it can't be read back as a
    // space.
    const Case cases[] = {
        {HttpMethod::get, ParameterEncoding::url, "filter=44&text=a%20b%2Bc", "", ""},
        {HttpMethod::delete_, ParameterEncoding::url, "filter=44&text=a%20b%2Bc", "", ""},
        {HttpMethod::post, ParameterEncoding::url, "", "filter=44&text=a%20b%2Bc",
         "application/x-www-form-urlencoded; charset=utf-8"},
        {HttpMethod::put, ParameterEncoding::url, "", "filter=44&text=a%20b%2Bc",
         "application/x-www-form-urlencoded; charset=utf-8"},
        {HttpMethod::get, ParameterEncoding::json, "", R"({"filter":44,"text":"a b+c"})",
         "application/json"},
        {HttpMethod::post, ParameterEncoding::json, "", R"({"filter":44,"text":"a b+c"})",
         "application/json"},
        {HttpMethod::put, ParameterEncoding::json, "", R"({"filter":44,"text":"a b+c"})",
         "application/json"},
        {HttpMethod::delete_, ParameterEncoding::json, "", R"({"filter":44,"text":"a b+c"})",
         "application/json"},
    };
    for (const Case &c : cases) {
        service.clearRequests();
        HttpRequest request = get(url("/echo"));
        request.method = c.method;
        request.encoding = c.encoding;
        request.parameters = {{"filter", 44}, {"text", "a b+c"}};
        send(request);

        ASSERT_EQ(service.requests().size(), 1);
        const FakeRequest &seen = service.requests().front();
        const QByteArray label = HttpRequest::methodName(c.method) + ' ' + c.body;
        EXPECT_EQ(seen.method, HttpRequest::methodName(c.method)) << label.constData();
        EXPECT_EQ(seen.path, "/echo");
        EXPECT_EQ(seen.query, QByteArray(c.query)) << label.constData();
        EXPECT_EQ(seen.body, QByteArray(c.body)) << label.constData();
        EXPECT_EQ(seen.header("Content-Type"), QByteArray(c.contentType)) << label.constData();
        // The first character of `body` is the terminator when no body is expected, and then even
        // a Content-Length of 0 would fail.
        EXPECT_EQ(seen.hasHeader("Content-Length"), *c.body != 0) << label.constData();
    }
}

TEST_F(HttpClientTest, SendsTheGivenHeadersAndHostButNoCookies) {
    service.setReply("GET", "/cookie",
                     FakeReply::json(200, {{"ok", 1}}).withHeader("Set-Cookie", "session=abc"));
    HttpRequest request = get(url("/cookie"));
    // The uneven spacing and the stray comma in Authorization are deliberate input: the value must
    // arrive byte for byte, not parsed and rebuilt.
    request.headers = {{"Host", "api.quorlin.test:443"},
                       {"Authorization", R"(OAuth oauth_version="1.0", oauth_token="t" ,x)"},
                       {"Accept", "application/json"}};
    send(request);
    // The first reply sets a cookie, so this second request is the one in which a cookie store
    // would show.
    send(request);

    ASSERT_EQ(service.requests().size(), 2);
    for (const FakeRequest &seen : service.requests()) {
        EXPECT_EQ(seen.header("Host"), "api.quorlin.test:443");
        EXPECT_EQ(seen.header("Authorization"), R"(OAuth oauth_version="1.0", oauth_token="t" ,x)");
        EXPECT_EQ(seen.header("Accept"), "application/json");
        EXPECT_FALSE(seen.hasHeader("Cookie"));
        EXPECT_TRUE(seen.header("User-Agent").startsWith("Quorlin"));
    }
}

TEST_F(HttpClientTest, AWithheldHeaderGoesOutNotEvenAsTheTransportsDefault) {
    HttpRequest request = get(url("/plain"));
    send(request);
    // Leaving a header out of `headers` and withholding it are different: the first lets the
    // transport fill in its default, the second keeps the header off the wire.
    request.withheldHeaders = {"Accept"};
    send(request);

    ASSERT_EQ(service.requests().size(), 2);
    // Without a word from the caller the transport names its own.
    EXPECT_EQ(service.requests()[0].header("Accept"), "*/*");
    EXPECT_FALSE(service.requests()[1].hasHeader("Accept"));
    EXPECT_TRUE(service.requests()[1].header("User-Agent").startsWith("Quorlin"));
}

TEST_F(HttpClientTest, DeliversEveryStatusWithItsBodyOnTheMainQueueLater) {
    struct Case {
        int status;
        QByteArray body;
    };
    const Case cases[] = {{200, R"({"a":1})"},
                          {201, ""},
                          {202, ""},
                          {204, ""},
                          {400, "MAXIMUM ACTIVATIONS REACHED"},
                          {401, "no"},
                          {402, ""},
                          {403, ""},
                          {404, "{}"},
                          {500, "boom"},
                          {503, ""}};
    for (const Case &c : cases) {
        service.enqueue("GET", "/status", FakeReply::text(c.status, c.body));
        // The flag is true only while `send` is running, and the callback copies it. A callback
        // made from within `send` would therefore record true, and callers could be re-entered
        // before their own setup is done.
        bool insideSend = true;
        std::optional<HttpResponse> received;
        bool calledInsideSend = false;
        bool calledOnMain = false;
        client.send(get(url("/status")), [&](const HttpResponse &response) {
            calledInsideSend = insideSend;
            calledOnMain = MainQueue::isMainThread();
            received = response;
        });
        insideSend = false;
        ASSERT_TRUE(waitUntil([&] { return received.has_value(); }));
        EXPECT_FALSE(calledInsideSend);
        EXPECT_TRUE(calledOnMain);
        EXPECT_EQ(received->status, c.status);
        EXPECT_EQ(received->body, c.body) << c.status;
        // A 400 or 500 is still a delivered reply: it keeps its status and body and has no error
        // text, which is left to transport failures.
        EXPECT_TRUE(received->errorText.isEmpty()) << received->errorText.toStdString();
    }
}

TEST_F(HttpClientTest, TransportFailuresHaveStatusZero) {
    service.setReply("GET", "/drop", FakeReply::dropped());
    const HttpResponse dropped = send(get(url("/drop")));
    EXPECT_EQ(dropped.status, 0);
    EXPECT_TRUE(dropped.isTransportFailure());
    EXPECT_FALSE(dropped.errorText.isEmpty());

    const QUrl refusedUrl = url("/status");
    service.stop();
    const HttpResponse refused = send(get(refusedUrl));
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.errorText.isEmpty());
}

TEST_F(HttpClientTest, RepliesComeBackInTheirOwnTimeEachOnce) {
    service.enqueue("GET", "/slow", FakeReply::json(200, {{"n", "slow"}}).after(0.3));
    service.enqueue("GET", "/fast", FakeReply::json(200, {{"n", "fast"}}));
    QList<QByteArray> order;
    // The slow request goes first and is held back 0.3 seconds, so the fast reply can come first
    // only if the second request doesn't wait for the first.
    client.send(get(url("/slow")), [&](const HttpResponse &r) { order.append(r.body); });
    client.send(get(url("/fast")), [&](const HttpResponse &r) { order.append(r.body); });
    ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, QList<QByteArray>({R"({"n":"fast"})", R"({"n":"slow"})"}));
}

TEST_F(HttpClientTest, TrustsTheTestAuthorityOnlyWhenTheSettingsNameIt) {
    // A copy with just the authority cleared, so that trust is the one thing that changes between
    // the two attempts.
    DeploymentSettings withoutCa = service.deploymentSettings();
    withoutCa.extraTrustedCaFile.clear();
    DeploymentSettings::setShared(withoutCa);
    {
        // Each attempt gets a new client, so that no connection made under other settings can be
        // reused.
        HttpClient fresh;
        const HttpResponse refused = send(get(url("/mv/status")), fresh);
        EXPECT_EQ(refused.status, 0);
    }
    DeploymentSettings::setShared(service.deploymentSettings());
    {
        HttpClient fresh;
        EXPECT_EQ(send(get(url("/mv/status")), fresh).status, 200);
    }
    // The refused attempt ended before its request was sent, so the service has seen only the
    // second one.
    EXPECT_EQ(service.requests().size(), 1);
}

TEST_F(HttpClientTest, AddressConnectionIsCheckedAgainstThePeerNameNeverTheAddress) {
    using Identity = FakeService::Identity;
    struct Case {
        const char *peerVerifyName;
        Identity identity;
        bool accepted;
    };
    // The URL holds an address, so an empty name means checking against that address, which fails.
    // The apiHost certificate is good for both localhost and api.quorlin.test. A mismatch is tried
    // from both sides, with the wrong certificate and with the wrong expected name, and an unknown
    // authority fails whatever the name.
    const Case cases[] = {
        {"", Identity::apiHost, false},  // the certificate names hosts, not the address
        {"localhost", Identity::apiHost, true},
        {"api.quorlin.test", Identity::apiHost, true},
        {"localhost", Identity::otherName, false},
        {"other.quorlin.test", Identity::apiHost, false},
        {"localhost", Identity::unknownAuthority, false},
    };
    for (const Case &c : cases) {
        service.present(c.identity);
        service.clearRequests();
        // A client kept from the previous case might reuse its connection and never see the newly
        // presented certificate.
        HttpClient fresh;
        HttpRequest request = get(url("/mv/status", service.fallbackAddress()));
        request.peerVerifyName = c.peerVerifyName;
        request.headers = {{"Host", service.apiHost()}};
        const HttpResponse response = send(request, fresh);
        EXPECT_EQ(response.status != 0, c.accepted)
            << c.peerVerifyName << " " << static_cast<int>(c.identity) << " "
            << response.errorText.toStdString();
        // On refusal the count must be 0: the headers may not leave before the peer has been
        // verified.
        EXPECT_EQ(service.requests().size(), c.accepted ? 1 : 0);
    }
}

TEST_F(HttpClientTest, ADroppedConnectionIsOneRequestAtTheServiceEvenAfterAnEarlierOne) {
    // An earlier request would leave a connection to reuse, where a resend could hide.
    EXPECT_EQ(send(get(url("/mv/status"))).status, 200);
    service.clearRequests();
    service.enqueue("POST", "/mv/oauth/access_token", FakeReply::dropped());
    HttpRequest login = get(url("/mv/oauth/access_token"));
    login.method = HttpMethod::post;
    login.encoding = ParameterEncoding::json;
    login.parameters = {{"x_auth_username", "a"}};
    const HttpResponse response = send(login);
    EXPECT_EQ(response.failure, HttpFailure::connection);
    // Gives a late resend a chance to show before the count. A login repeated behind the caller's
    // back would not be visible in the response.
    QCoreApplication::processEvents();
    EXPECT_EQ(service.requests().size(), 1);
}

TEST_F(HttpClientTest, RepliesOverTheSizeCapEndAtOnceWithoutBeingRead) {
    HttpClient::Limits limits;
    // The cap is 1,048,576 bytes and is inclusive: a body of exactly that size is delivered whole,
    // and 1,048,577 bytes are refused. An announced size can be judged from the headers, while an
    // unannounced one has to be counted as it arrives, so both forms are tried at the boundary.
    limits.maxReplyBytes = 1024 * 1024;
    client.setLimits(limits);
    struct Case {
        const char *name;
        FakeReply reply;
        HttpFailure failure;
    };
    const Case cases[] = {
        {"a gibibyte announced", FakeReply::huge(qint64(1) << 30), HttpFailure::tooLarge},
        {"one byte over, announced", FakeReply::huge(limits.maxReplyBytes + 1),
         HttpFailure::tooLarge},
        {"one byte over, unannounced", FakeReply::huge(limits.maxReplyBytes + 1, false),
         HttpFailure::tooLarge},
        {"a gibibyte unannounced", FakeReply::huge(qint64(1) << 30, false), HttpFailure::tooLarge},
        {"exactly the cap", FakeReply::huge(limits.maxReplyBytes), HttpFailure::none},
        {"exactly the cap, unannounced", FakeReply::huge(limits.maxReplyBytes, false),
         HttpFailure::none},
        {"under the cap, unannounced", FakeReply::huge(700'001, false), HttpFailure::none},
    };
    for (const Case &c : cases) {
        service.enqueue("GET", "/big", c.reply);
        const HttpResponse response = send(get(url("/big")));
        EXPECT_EQ(response.failure, c.failure) << c.name;
        if (c.failure == HttpFailure::none) {
            EXPECT_EQ(response.body.size(), c.reply.generatedBodyBytes) << c.name;
            // The generated body is all spaces, so this shows that the content is intact and not
            // just its length.
            EXPECT_EQ(response.body.count(' '), response.body.size()) << c.name;
        } else {
            // Although the service did answer, a reply over the cap is reported like a transport
            // failure, with no partial body.
            EXPECT_EQ(response.status, 0) << c.name;
            EXPECT_TRUE(response.body.isEmpty()) << c.name;
        }
    }
}

TEST_F(HttpClientTest, ATrickledReplyEndsAtTheAttemptsDeadline) {
    HttpClient::Limits limits;
    // The reply is 1000 bytes at 0.1 seconds each, about 100 seconds in all, so a limit on silence
    // alone would never end it. The deadline of 1.5 seconds covers the whole attempt. The 10
    // second bound below leaves room for a slow machine and still lies under the 15 seconds that
    // `send` waits.
    limits.attemptTimeoutMs = 1500;
    client.setLimits(limits);
    // Each byte comes well within any idle timeout; the whole never would.
    service.enqueue("GET", "/slow", FakeReply::trickled(QByteArray(1000, ' '), 0.1));
    QElapsedTimer clock;
    clock.start();
    const HttpResponse response = send(get(url("/slow")));
    EXPECT_EQ(response.failure, HttpFailure::timedOut);
    EXPECT_EQ(response.status, 0);
    EXPECT_LT(clock.elapsed(), 10'000);
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithinTheOriginAndRefusedBeyondIt) {
    // This is the same service under its other address, so a client that followed the redirect
    // would reach it and raise the request count.
    const QByteArray otherOrigin = "https://" + service.fallbackAddress().toUtf8() + "/moved";
    struct Case {
        const char *name;
        QByteArray location;
        int status;
        HttpFailure failure;
        int requests;
    };
    // Followed redirects count 2 requests, /old and then /moved; refused ones stop at 1 with
    // status 0, so the caller doesn't get the 302. The last case keeps the host and changes just
    // the scheme, which already makes it another origin.
    const Case cases[] = {
        {"relative path", "/moved", 200, HttpFailure::none, 2},
        {"same origin absolute", "https://" + service.apiHost().toUtf8() + "/moved", 200,
         HttpFailure::none, 2},
        {"another host", otherOrigin, 0, HttpFailure::crossOriginRedirect, 1},
        {"plain http", "http://" + service.apiHost().toUtf8() + "/moved", 0,
         HttpFailure::crossOriginRedirect, 1},
    };
    service.setReply("GET", "/moved", FakeReply::json(200, {{"moved", true}}));
    for (const Case &c : cases) {
        service.clearRequests();
        service.enqueue("GET", "/old", FakeReply::empty(302).withHeader("Location", c.location));
        const HttpResponse response = send(get(url("/old")));
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.failure, c.failure) << c.name;
        EXPECT_EQ(service.requests().size(), c.requests) << c.name;
    }
}
