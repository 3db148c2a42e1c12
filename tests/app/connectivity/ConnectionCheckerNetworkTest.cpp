// The name-service and port probes of the connectivity checker against real peers: a DNS
// server the system's resolver asks, IKEv2 ports that answer or stay silent, and the fake
// service, all on the loopback of a private network.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QUdpSocket>

#include "CheckerRecorder.h"
#include "DnsResponder.h"
#include "FakeService.h"
#include "PrivateNetwork.h"
#include "api/client/MarrowvaneApi.h"
#include "app/core/support/MVConstants.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/http/Reachability.h"
#include "support/TestHome.h"

namespace {

// Before main: no thread may exist yet, so that every thread the process makes later lives
// in the private network too.
const bool kPrivateNetwork = PrivateNetwork::instance().ready();

const QByteArray kProbeAnswer =
    "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>";

// Holds UDP port 500 of an address and never answers.
struct SilentPort {
    // The bound but unread socket swallows the datagrams. With no socket on the port, the sender
    // could get a port-unreachable error, which is not the same as silence.
    explicit SilentPort(const char *address) { socket.bind(QHostAddress(address), 500); }
    QUdpSocket socket;
};

// Answers every datagram on port 500 of an address.
struct AnsweringPort {
    explicit AnsweringPort(const char *address) {
        socket.bind(QHostAddress(address), 500);
        // The socket is also the context object, so the connection ends with it. The lambda holds
        // the address of this struct, which therefore must not move while the socket lives.
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            // One readyRead may stand for several datagrams, and Qt does not signal again while
            // some are left unread, so the queue is drained here.
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = socket.receiveDatagram();
                ++received;
                socket.writeDatagram(datagram.makeReply("ike answer"));
            }
        });
    }
    QUdpSocket socket;
    int received = 0;
};

}  // namespace

// Runs the checker with a fake service, a DNS responder and port 500 sockets inside the private
// network. The deployment settings and the default endpoint are process-wide, so SetUp points them
// at the fake service and TearDown puts them back.
class ConnectionCheckerNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Entering the private network needs privileges, so its absence skips the test instead of
        // failing it. TearDown still runs after a skip and must cope with a fixture that was not
        // set up.
        if (!kPrivateNetwork) {
            GTEST_SKIP() << "no private network: "
                         << PrivateNetwork::instance().error().toStdString();
        }
        // The responder must hold port 53 here, or every lookup of the tests would fail for the
        // wrong reason.
        ASSERT_TRUE(dns.isListening());
        ASSERT_TRUE(service.start());
        DeploymentSettings deployment = service.deploymentSettings();
        DeploymentSettings::setShared(deployment);
        ConnectionCheckEndpoint::setDefaultEndpoint(std::make_shared<ConnectionCheckEndpoint>(
            "https://" + service.apiHost() + "/hotspot-detect.html", kProbeAnswer));
        service.setReply("GET", "/mv/status", FakeReply::json(200, service.v1().status));
        checker.delegate = &recorder;
        checker.apiTestDomain = service.apiHost();
        checker.fallBackIP = service.fallbackAddress();
        // One expected address for each family, both from the ranges reserved for documentation. A
        // lookup can match them only when the responder was told to give them.
        checker.expectedApiIpAdresses = {"2001:db8::10", "192.0.2.10"};
    }
    void TearDown() override {
        api.reset();
        ConnectionCheckEndpoint::setDefaultEndpoint(nullptr);
        DeploymentSettings::setShared(DeploymentSettings());
    }

    // A facade signed in to the fake service, whose three best servers have these addresses.
    void signIn(const std::vector<const char *> &serverAddresses) {
        // The servers are copies of the first one the fake service has, changed only in id,
        // address and user count. The first gets id 7001 and 1 user, the second 7002 and 2 users,
        // so the load rises in the order of the list.
        nlohmann::json servers = nlohmann::json::array();
        const nlohmann::json model = service.v1().servers.at(0);
        int users = 1;
        for (const char *address : serverAddresses) {
            nlohmann::json server = model;
            server["id"] = 7000 + users;
            server["ip"] = address;
            // The count is raised only here, after the id was made from the same value.
            server["totalusers"] = users++;
            servers.push_back(server);
        }
        service.v1().servers = servers;
        FakeApiV1::Token token;
        token.token = "tok-1";
        token.secret = "sec-1";
        token.username = FakeApiV1::kUsername;
        service.v1().tokens["tok-1"] = token;
        const FakeApiV1 &v1 = service.v1();
        api = std::make_unique<MarrowvaneApi>(
            ApiVersion::v1, v1.consumerKey, v1.consumerSecret, MVConstants::partnersId,
            QUuid::createUuid(), MVConstants::keychainTokenService(), MVConstants::filterIds(),
            ApiUrl(service.apiHost(), service.apiHost(), service.apiHost(), service.apiHost()));
        bool done = false;
        api->setToken("tok-1", "sec-1", [&](auto, auto) { done = true; });
        // A failed assertion leaves only this helper, not the test that called it; the checker is
        // then left without the facade.
        ASSERT_TRUE(waitUntil([&] { return done; }, 15000));
        // The callback ignores its arguments, so its arrival alone does not prove a sign-in; a
        // current user does.
        ASSERT_TRUE(api->currentUser());
        checker.api = api.get();
    }

    bool waitForEnd(int milliseconds = 20000) {
        // The list of ends keeps earlier runs, so with a used recorder this returns at once.
        return waitUntil([&] { return !recorder.ends.empty(); }, milliseconds);
    }
    // Gives the first outcome of a step without its label: for "dns" the line "dns: dns failed" is
    // cut after 3 + 2 characters and leaves "dns failed". A step that reported nothing gives the
    // empty text.
    std::string outcome(const std::string &step) const {
        for (const auto &event : recorder.outcomes()) {
            if (event.rfind(step + ": ", 0) == 0) return event.substr(step.size() + 2);
        }
        return {};
    }

    TestHome home;
    DnsResponder dns;
    FakeService service;
    FixedReachability reachability{true};
    // The checker is given the address of the reachability object, which is declared before it and
    // so outlives it.
    ConnectionChecker checker{ConnectionChecker::Services{&reachability, nullptr, nullptr, {}}};
    CheckerRecorder recorder;
    std::unique_ptr<MarrowvaneApi> api;
};

// The cases show that one foreign address beside an expected one fails the step, while a single
// expected address of either family's pair is enough. A server failure and an answer without
// addresses count as failures too.
TEST_F(ConnectionCheckerNetworkTest, NameServiceAnswersDecideTheDnsStep) {
    using Mode = DnsResponder::Mode;
    struct Case {
        const char *name;
        DnsResponder::Entry entry;
        const char *expected;
    };
    const Case cases[] = {
        {"expected.api.test",
         {Mode::answer, {QHostAddress("192.0.2.10"), QHostAddress("2001:db8::10")}},
         "success"},
        {"expected-v4.api.test", {Mode::answer, {QHostAddress("192.0.2.10")}}, "success"},
        {"hijacked.api.test",
         {Mode::answer, {QHostAddress("192.0.2.10"), QHostAddress("198.51.100.7")}},
         "dns failed"},
        {"failing.api.test", {Mode::fail, {}}, "dns failed"},
        {"silent.api.test", {Mode::empty, {}}, "dns failed"},
    };
    for (const Case &c : cases) {
        dns.set(c.name, c.entry);
        // The assignment empties the recorder in place, so the checker's delegate pointer stays
        // valid.
        recorder = CheckerRecorder();
        checker.apiTestDomain = c.name;
        checker.checkDNS();
        ASSERT_TRUE(waitForEnd()) << c.name;
        EXPECT_EQ(outcome("dns"), c.expected) << c.name;
        // Only a name that resolves as expected goes on to the fallback address.
        EXPECT_EQ(outcome("fallback").empty(), std::string(c.expected) != "success") << c.name;
    }
    // Shows that the lookups really reached the responder and were not settled by some other
    // source of names.
    EXPECT_GT(dns.queries(), 0);
}

// The only server that answers is second in the list, so the probe has to get past a silent first
// one. The fourth address has no socket in this test.
TEST_F(ConnectionCheckerNetworkTest, FirstAnsweringServerEndsThePortProbe) {
    SilentPort first("127.0.0.2");
    AnsweringPort second("127.0.0.1");
    SilentPort third("127.0.0.3");
    signIn({"127.0.0.2", "127.0.0.1", "127.0.0.3", "127.0.0.4"});
    QElapsedTimer clock;
    clock.start();
    checker.checkPort();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"start port", "port: success", "end: success"}));
    // A single datagram arrived, so the answering server was not asked again.
    EXPECT_EQ(second.received, 1);
    // Success clears the probes that were still waiting for the silent servers.
    EXPECT_TRUE(checker.pings().empty());
    // The silent servers' time-outs were called off: nothing more is reported.
    waitUntil([] { return false; }, 4000);
    EXPECT_EQ(recorder.events.size(), 3u);
}

// Two pending probes at the same moment show that the servers are asked side by side, not one
// after the other. The step must not fail while either of them is still waiting.
TEST_F(ConnectionCheckerNetworkTest, PortProbeFailsOnlyWhenEveryServerStaysSilent) {
    SilentPort first("127.0.0.2");
    SilentPort second("127.0.0.3");
    signIn({"127.0.0.2", "127.0.0.3"});
    checker.checkPort();
    // Both probes wait until their time-outs, then the port step fails.
    ASSERT_TRUE(waitUntil([&] { return checker.pings().size() == 2u; }));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder.outcomes(),
              (std::vector<std::string>{"port: error while testing ikev2 ports",
                                        "end: error while testing ikev2 ports"}));
    EXPECT_TRUE(checker.pings().empty());
}

TEST_F(ConnectionCheckerNetworkTest, NoServersOrNoFacadeFailThePortProbeAtOnce) {
    checker.checkPort();
    // There is no wait before this check: without a facade the failure is reported before
    // checkPort returns.
    EXPECT_EQ(recorder.outcomes(),
              (std::vector<std::string>{"port: error while testing ikev2 ports",
                                        "end: error while testing ikev2 ports"}));
    recorder = CheckerRecorder();
    // Now there is a facade with a signed-in user but an empty server list, which has to give the
    // same outcome.
    signIn({});
    checker.checkPort();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(outcome("port"), "error while testing ikev2 ports");
}

TEST_F(ConnectionCheckerNetworkTest, WorkingNetworkPassesEveryStepThatRuns) {
    AnsweringPort server("127.0.0.1");
    signIn({"127.0.0.1"});
    checker.checkReachability();
    ASSERT_TRUE(waitForEnd());
    // The full event list also proves what did not run: after a successful API step there is no
    // DNS or fallback step, and the port step comes next.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                   "start reachability", "reachability: success", "start internet",
                                   "internet: success", "start api", "api: success", "start port",
                                   "port: success", "end: success"}));
}
