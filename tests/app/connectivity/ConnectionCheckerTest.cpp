// The connectivity checker against the fake service over HTTPS on loopback.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include "CheckerRecorder.h"
#include "FakeService.h"
#include "api/model/ConnectionCheckEndpoint.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/http/Reachability.h"
#include "support/OutsizedJson.h"
#include "support/TestHome.h"

namespace {

const QByteArray kProbeAnswer =
    "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>";

using Endpoints = std::vector<std::shared_ptr<ConnectionCheckEndpoint>>;

// A port on loopback where nothing listens.
quint16 closedPort() {
    // Port 0 lets the system choose a free port. The server is destroyed on return, which closes
    // the port again, so a connection to the returned number is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

}  // namespace

// Runs the checker against the fake service on loopback and records what its delegate hears. The
// deployment settings and the default endpoint are shared by the whole process, so each test sets
// them anew and TearDown resets them for the next.
class ConnectionCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        DeploymentSettings deployment = service.deploymentSettings();
        // The portal probe address is taken from the settings and from the default endpoint, so
        // both are pointed at the same page of the fake service.
        deployment.captivePortalProbeUrl = url("/hotspot-detect.html");
        DeploymentSettings::setShared(deployment);
        ConnectionCheckEndpoint::setDefaultEndpoint(
            std::make_shared<ConnectionCheckEndpoint>(url("/hotspot-detect.html"), kProbeAnswer));
        // The status page of the service answers anyone, as the real one does.
        service.setReply("GET", "/mv/status", FakeReply::json(200, service.v1().status));
        checker.delegate = &recorder;
        checker.apiTestDomain = service.apiHost();
        checker.fallBackIP = service.fallbackAddress();
        // The fake service is reached on loopback, so the loopback address of each family is what
        // a lookup is expected to give.
        checker.expectedApiIpAdresses = {"::1", "127.0.0.1"};
    }
    void TearDown() override {
        ConnectionCheckEndpoint::setDefaultEndpoint(nullptr);
        DeploymentSettings::setShared(DeploymentSettings());
    }

    QString url(const QString &path) const { return "https://" + service.apiHost() + path; }
    std::shared_ptr<ConnectionCheckEndpoint> endpoint(const QString &path,
                                                      const QString &expected = kProbeAnswer) {
        return std::make_shared<ConnectionCheckEndpoint>(url(path), expected);
    }
    // Waits up to 20 seconds for an end. Ends of earlier runs count as well, so a test that runs
    // the checker twice assigns a fresh recorder in between.
    bool waitForEnd() {
        return waitUntil([&] { return !recorder.ends.empty(); }, 20000);
    }
    // The outcome the run reported for one step, or the empty text.
    std::string outcome(const std::string &step) const {
        for (const auto &event : recorder.outcomes()) {
            if (event.rfind(step + ": ", 0) == 0) return event.substr(step.size() + 2);
        }
        return {};
    }

    TestHome home;
    FakeService service;
    // Declared before the checker, which is given its address and must not outlive it.
    FixedReachability reachability{true};
    ConnectionChecker checker{ConnectionChecker::Services{&reachability, nullptr, nullptr, {}}};
    CheckerRecorder recorder;
};

// Steps 1 to 6 are valid, so 0 and 7 test the values just outside both ends. The result texts are
// compared exactly, including their mixed capitals.
TEST(ConnectionCheckerValues, RawValuesAreStableAndOnlyTheirOwnAreAccepted) {
    EXPECT_EQ(connectionCheckerStepFromRawValue(1), ConnectionCheckerStep::reachability);
    EXPECT_EQ(connectionCheckerStepFromRawValue(6), ConnectionCheckerStep::port);
    EXPECT_EQ(connectionCheckerStepFromRawValue(0), std::nullopt);
    EXPECT_EQ(connectionCheckerStepFromRawValue(7), std::nullopt);
    const std::pair<ConnectionCheckerResult, const char *> results[] = {
        {ConnectionCheckerResult::success, "success"},
        {ConnectionCheckerResult::noReachability, "No reachability"},
        {ConnectionCheckerResult::noInternetOnWifiOrEthernet, "No internet on wifi or ethernet"},
        {ConnectionCheckerResult::noInternetCaptivePortal, "no internet or captive portal"},
        {ConnectionCheckerResult::apiNotReachable, "api not reachable"},
        {ConnectionCheckerResult::apiUnexpectedResult, "unexpected result"},
        {ConnectionCheckerResult::dnsFailed, "dns failed"},
        {ConnectionCheckerResult::successWithFallback, "success with fallback"},
        {ConnectionCheckerResult::captiveCheckError, "error while checking captive portal"},
        {ConnectionCheckerResult::portCheckError, "error while testing ikev2 ports"},
    };
    // Each pair is checked in both directions, so a changed text fails even if the two conversions
    // still agree with each other.
    for (const auto &[result, text] : results) {
        EXPECT_EQ(rawValue(result), text);
        EXPECT_EQ(connectionCheckerResultFromRawValue(text), result) << text;
    }
    // Differs from the valid text only in its capital letter, so the lookup has to respect case.
    EXPECT_EQ(connectionCheckerResultFromRawValue("Success"), std::nullopt);
    EXPECT_EQ(connectionCheckerResultFromRawValue(""), std::nullopt);
}

TEST_F(ConnectionCheckerTest, UnreachableNetworkEndsAtOnceWithoutAnyRequest) {
    // Must come before the check starts, because the reachability step is decided at once.
    reachability.setReachable(false);
    checker.checkReachability();
    // The events are compared without waiting, so the whole run has to finish inside
    // checkReachability.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"start reachability", "reachability: No reachability",
                                        "end: No reachability"}));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(ConnectionCheckerTest, WorkingServiceWithoutApiFacadeRunsThroughToThePortProbe) {
    checker.checkReachability();
    ASSERT_TRUE(waitForEnd());
    // Without a facade there are no servers whose port could be probed.
    EXPECT_EQ(recorder.outcomes(),
              (std::vector<std::string>{"reachability: success", "internet: success",
                                        "api: success", "port: error while testing ikev2 ports",
                                        "end: error while testing ikev2 ports"}));
    // The API step asks for the status page once and is not repeated when the port step fails
    // later.
    EXPECT_EQ(service.requests("/mv/status").size(), 1);
    EXPECT_EQ(service.requests("/mv/status").first().header("Host"), service.apiHost());
}

// Each case starts at the internet step with its own list of endpoints. A wrong page moves on to
// the next endpoint, while a dropped connection ends the step even if more are listed. Addresses
// that are not web addresses, and an empty list, give the captive portal error.
TEST_F(ConnectionCheckerTest, CaptivePortalPagesDecideTheInternetStep) {
    service.setReply("GET", "/portal", FakeReply::text(200, "<html>Please sign in</html>"));
    // The expected text is surrounded by other text here, so the comparison must look for it
    // inside the body instead of asking for equality.
    service.setReply("GET", "/wrapped",
                     FakeReply::text(200, "<!-- proxy -->" + kProbeAnswer + "\n<!-- end -->"));
    // The byte 0xe9 at the end of the body is not valid UTF-8, although the header promises that
    // charset, so the body cannot be decoded as text.
    service.setReply("GET", "/latin1", FakeReply::text(200, "caf\xe9", "text/html; charset=utf-8"));
    service.setReply("GET", "/gone", FakeReply::dropped());
    struct Case {
        const char *name;
        std::vector<QString> urls;
        const char *expected;
        int attempts;  // the starts of the internet step
    };
    const QString origin = "https://" + service.apiHost();
    const Case cases[] = {
        {"the page with the expected text inside other text", {origin + "/wrapped"}, "success", 1},
        {"a portal's page", {origin + "/portal"}, "no internet or captive portal", 1},
        {"a portal's page, then the real one",
         {origin + "/portal", origin + "/hotspot-detect.html"},
         "success",
         2},
        {"no HTTP answer stops the step although more are listed",
         {origin + "/gone", origin + "/hotspot-detect.html"},
         "No internet on wifi or ethernet",
         1},
        {"a body that is not text", {origin + "/latin1"}, "error while checking captive portal", 1},
        {"only addresses that are not web pages",
         {"not a url", "file:///etc/passwd", "ftp://" + service.apiHost() + "/x", ""},
         "error while checking captive portal",
         1},
        {"no endpoints", {}, "error while checking captive portal", 1},
    };
    for (const Case &c : cases) {
        // Without a fresh recorder the wait below would be satisfied by the end of the previous
        // case.
        recorder = CheckerRecorder();
        service.clearRequests();
        Endpoints endpoints;
        for (const QString &address : c.urls) {
            endpoints.push_back(std::make_shared<ConnectionCheckEndpoint>(address, kProbeAnswer));
        }
        checker.checkInternet(endpoints);
        ASSERT_TRUE(waitForEnd()) << c.name;
        // This reads the first outcome of the step. For the portal page followed by the real one
        // it is "success", so the portal page did not report an outcome of its own before the
        // second attempt.
        EXPECT_EQ(outcome("internet"), c.expected) << c.name;
        // A start is reported for each attempt, so the count tells how many endpoints were tried.
        // The cases that try nothing usable still report one start.
        EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "start internet"),
                  c.attempts)
            << c.name;
    }
    // Nothing but the web was asked for the addresses that are no web pages.
    for (const auto &request : service.requests()) {
        EXPECT_TRUE(request.path == "/hotspot-detect.html" || request.path == "/portal" ||
                    request.path == "/wrapped" || request.path == "/latin1" ||
                    request.path == "/gone" || request.path == "/mv/status")
            << request.path.toStdString();
    }
}

// The step passes only if the answer is JSON with a non-empty text under "realip". JSON of another
// shape gives "unexpected result"; a body that cannot be read as JSON within the limits, or no
// answer at all, gives "api not reachable".
TEST_F(ConnectionCheckerTest, StatusAnswersDecideTheApiStep) {
    struct Case {
        const char *name;
        FakeReply reply;
        const char *expected;
    };
    const Case cases[] = {
        {"an address", FakeReply::json(200, {{"realip", "203.0.113.9"}}), "success"},
        {"an empty address", FakeReply::json(200, {{"realip", ""}}), "unexpected result"},
        {"an address that is no text", FakeReply::json(200, {{"realip", 7}}), "unexpected result"},
        {"no address", FakeReply::json(200, {{"phpapi", "1"}}), "unexpected result"},
        {"a bare value", FakeReply::json(200, "realip"), "unexpected result"},
        {"a page that is no JSON", FakeReply::text(200, "<html>blocked</html>"),
         "api not reachable"},
        {"an address nested past the limit",
         FakeReply::text(200, OutsizedJson::nestedPastTheLimit(R"({"realip": "203.0.113.9"})"),
                         "application/json"),
         "api not reachable"},
        {"an address among too many values",
         FakeReply::text(200, OutsizedJson::withTooManyValues(R"({"realip": "203.0.113.9"})"),
                         "application/json"),
         "api not reachable"},
        {"no answer", FakeReply::dropped(), "api not reachable"},
    };
    for (const Case &c : cases) {
        recorder = CheckerRecorder();
        service.enqueue("GET", "/mv/status", c.reply);
        // False asks the API host by its name; true, as used further down, goes straight to the
        // fallback address.
        checker.checkAPI(false);
        ASSERT_TRUE(waitForEnd()) << c.name;
        EXPECT_EQ(outcome("api"), c.expected) << c.name;
        // Every failed API probe is followed by the name check.
        const bool passed = std::string(c.expected) == "success";
        // The DNS outcome has to be empty exactly when the API step passed, so this checks both
        // directions at once.
        EXPECT_EQ(outcome("dns").empty(), passed) << c.name;
    }
}

TEST_F(ConnectionCheckerTest, BlockedApiHostIsReachedThroughTheFallbackAddressWithItsOwnName) {
    // The API host's port is closed; its name resolves to loopback, which is expected, and
    // the fallback address reaches the service, whose certificate names the API host.
    checker.apiTestDomain = QStringLiteral("localhost:%1").arg(closedPort());
    checker.fallBackIP = service.fallbackAddress();
    checker.checkReachability();
    ASSERT_TRUE(waitForEnd());
    // The run goes through every link of the detour: the refused API step starts the DNS step, and
    // its success starts the fallback step, whose own result then becomes the result of the whole
    // run.
    EXPECT_EQ(
        recorder.outcomes(),
        (std::vector<std::string>{
            "reachability: success", "internet: success", "api: api not reachable", "dns: success",
            "fallback: success with fallback", "end: success with fallback"}));
    const auto status = service.requests("/mv/status");
    // Only the fallback request reached the service. Its Host header still has the API host's name
    // and port, so the fallback address changes where the connection goes but not whom it asks
    // for.
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status.first().header("Host"), checker.apiTestDomain);
}

TEST_F(ConnectionCheckerTest, FallbackAddressWithACertificateForAnotherNameFails) {
    service.present(FakeService::Identity::otherName);
    checker.apiTestDomain = QStringLiteral("localhost:%1").arg(closedPort());
    // Starts directly at the fallback step, so no API or DNS outcome comes before it.
    checker.checkAPI(true);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder.outcomes(),
              (std::vector<std::string>{"fallback: api not reachable", "end: api not reachable"}));
    // The certificate is refused during the TLS handshake, before an HTTP request is sent, so the
    // service has none on record.
    EXPECT_TRUE(service.requests("/mv/status").isEmpty());
    // The next probe of the same checker is checked just as strictly.
    recorder = CheckerRecorder();
    checker.checkAPI(true);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(outcome("fallback"), "api not reachable");
}

TEST_F(ConnectionCheckerTest, NameThatResolvesElsewhereEndsWithDnsFailed) {
    // The system's own resolution of "localhost" gives loopback, which is not expected here.
    checker.expectedApiIpAdresses = {"185.94.48.10"};
    checker.checkDNS();
    ASSERT_TRUE(waitForEnd());
    // The fallback step is missing from the list: a name that resolves to a foreign address ends
    // the run.
    EXPECT_EQ(recorder.outcomes(),
              (std::vector<std::string>{"dns: dns failed", "end: dns failed"}));
}

TEST_F(ConnectionCheckerTest, AddressesAreComparedAsAddressesNotAsText) {
    // The first entry has leading zeros and a written-out zero group, the second a leading space.
    // The last two are no addresses at all and must neither match anything nor spoil the others.
    checker.expectedApiIpAdresses = {"2a0b:4d80:0030:0000::10", " 185.94.48.10", "bogus", ""};
    // The third case is the IPv4 address in its IPv6-mapped form, which has to count as the same
    // address. The fourth only begins with the digits of an expected one, so it would pass a
    // comparison of text prefixes.
    const std::pair<const char *, bool> cases[] = {
        {"2a0b:4d80:30::10", true}, {"185.94.48.10", true},      {"::ffff:185.94.48.10", true},
        {"185.94.48.100", false},   {"2a0b:4d80:30::11", false},
    };
    for (const auto &[address, expected] : cases) {
        EXPECT_EQ(checker.isExpectedAddress(QHostAddress(QString::fromLatin1(address))), expected)
            << address;
    }
}

TEST_F(ConnectionCheckerTest, ARunWithoutDelegateStillEndsAndAGoneCheckerHearsNothing) {
    checker.delegate = nullptr;
    checker.checkReachability();
    // With no delegate there is no end to wait for, so the request for the status page serves as
    // the sign that the run got as far as the API step.
    ASSERT_TRUE(waitUntil([&] { return service.requests("/mv/status").size() == 1; }, 20000));
    {
        ConnectionChecker shortLived(
            ConnectionChecker::Services{&reachability, nullptr, nullptr, {}});
        shortLived.apiTestDomain = service.apiHost();
        shortLived.delegate = &recorder;
        // The checker is destroyed at the end of this block, while its request is still under way.
        shortLived.checkAPI(false);
    }
    // The result is ignored on purpose: the second request may have been dropped with its checker
    // and never arrive.
    waitUntil([&] { return service.requests("/mv/status").size() == 2; }, 20000);
    // A condition that stays false just lets 200 milliseconds pass, so that a late callback would
    // have time to show up.
    waitUntil([] { return false; }, 200);
    // Only outcomes are compared, since the start of the API step may be heard while the checker
    // is still alive.
    EXPECT_EQ(recorder.outcomes(), std::vector<std::string>{});
}
