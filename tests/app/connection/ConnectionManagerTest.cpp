/*
 * Checks how ConnectionManager turns a connect request into probes, tunnel attempts, completions,
 * icons, events and notifications. A test typically scripts replies and tunnel statuses, makes a
 * request, moves simulated time and then reads the recorders and the stored profile. The fixture's
 * start script leaves an attempt connecting, so many tests end it themselves with vpn.emitStatus,
 * followed by settle or advance to let the manager react. Where a loop reuses one manager, starts
 * are counted as differences and the token, replies or settings are set again for each case.
 */
#include "ConnectionManagerFixture.h"
#include "app/core/settings/Settings.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/vpn/ViciProfileBuilder.h"

namespace {

using S = SystemVpnStatus;
using Kind = ConnectionTrackingEvent::Kind;

// Posted more sparingly than the other name: for connecting it needs an initiator, while
// kMvStatusChanged follows each status of the tunnel.
const QString kStatusDidChange = "VpnStatusDidChange";
const QString kMvStatusChanged = "MV.VPNStatusChanged";

// Drops the events' text fields, for tests in which only the kinds and their order matter.
std::vector<Kind> kinds(const std::vector<ConnectionTrackingEvent> &events) {
    std::vector<Kind> out;
    for (const auto &event : events) out.push_back(event.kind);
    return out;
}

}  // namespace

// --- the user must act first ------------------------------------------------------------------

TEST_F(ConnectionManagerTest, ARequestWaitsWhileTheProfileIsMissingUntilTheScreenRepeatsIt) {
    // Takes away the profile that SetUp installed. The request is then parked in connectionInfo
    // instead of failing: the icon and the popover call the user, and neither a probe nor a start
    // follows.
    manager->vpnConnection().removeProfile();
    settle();
    icon.states.clear();
    CompletionLog log;
    auto a = server("A", "10.0.0.1");
    network.answer("10.0.0.1", 0.01);

    manager->connectToServers({a}, germany(), ConnectionInitiator::user, log.completion());
    advance(5);
    EXPECT_TRUE(manager->showVpnProfileInstallView());
    EXPECT_EQ(icon.states, std::vector<StatusIconState>{StatusIconState::error});
    EXPECT_EQ(screens.popovers, 1);
    EXPECT_EQ(screens.updates, 1);
    EXPECT_TRUE(network.probed().empty());
    EXPECT_EQ(vpn.startCount(), 0);
    // The parked request keeps its completion for the repeat, so hearing an error here would make
    // it answer twice.
    EXPECT_TRUE(log.calls.empty());
    ASSERT_TRUE(manager->connectionInfo());
    EXPECT_FALSE(manager->connectionInfo()->isSingleMode);
    EXPECT_EQ(manager->connectionInfo()->servers->size(), 1u);

    // The profile screen installs, resets its flag and repeats the stored request.
    installProfile();
    manager->setShowVpnProfileInstallView(false);
    // A copy, because repeating the request may replace the stored one while its own parts are
    // being passed in.
    const LastConnectionInfo info = *manager->connectionInfo();
    manager->connectToServers(*info.servers, info.location, info.initiator, info.onCompletion);
    advance(0.01);
    EXPECT_EQ(network.probed(), std::vector<QString>{"10.0.0.1"});
    EXPECT_EQ(tunnelServer(), "10.0.0.1");
}

TEST_F(ConnectionManagerTest, TheKeychainMarkerAsksForAccessAndTheFlagStaysUntilItsScreenResetsIt) {
    // The marker as an older version left it; no write sets it any more.
    secrets.update({kService, std::nullopt},
                   {std::nullopt, std::nullopt, Keychain::requiresUserInteractionValue()});
    // Asking is what turns the marker in the keychain into the view flag; from here on the flag
    // answers by itself.
    EXPECT_TRUE(manager->needsUserInteraction());
    EXPECT_TRUE(manager->showKeychainAccessView());
    EXPECT_FALSE(manager->showVpnProfileInstallView());

    Keychain::resetRequiresUserInteraction(kService);
    // The marker is gone, yet the flag set by the earlier question still holds. It takes the
    // screen's own reset below to clear it.
    EXPECT_TRUE(manager->needsUserInteraction());
    manager->setShowKeychainAccessView(false);
    EXPECT_FALSE(manager->needsUserInteraction());
    EXPECT_FALSE(manager->checkUserInteraction());
    // A check that finds nothing for the user to do must not open the popover.
    EXPECT_EQ(screens.popovers, 0);
}

// --- one chosen server ------------------------------------------------------------------------

TEST_F(ConnectionManagerTest, OneServerFailuresGoToTheCompletionAndNoOtherServerIsTried) {
    // One row for each way a one-server request can fail. The column starts tells how far it got:
    // a start that the tunnel refuses still counts as 1, a failure before it leaves 0.
    struct Case {
        const char *what;
        std::function<void(SimulatedVpnManager &)> arrange;
        QString address;
        ConnectionError expected;
        int starts;
    };
    const Case cases[] = {
        {"no token item", [](auto &) { Keychain::deleteItem(kService); }, "10.0.0.1",
         ConnectionError::keychainAccessFailed, 0},
        {"no address", [](auto &) {}, "", ConnectionError::keychainAccessFailed, 0},
        {"the tunnel does not start",
         [](auto &vpn) {
             vpn.failNextStart({SystemVpnErrorCode::connectionFailed, {}});
         },
         "10.0.0.1", ConnectionError::tunnelStartFailed, 1},
        {"the configuration cannot be read",
         [](auto &vpn) {
             vpn.failNextLoad({SystemVpnErrorCode::configurationReadWriteFailed, {}});
         },
         "10.0.0.1", ConnectionError::generic, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier row deletes the token item, so it is put back before each row; otherwise
        // later rows would fail with keychainAccessFailed for the wrong reason.
        Keychain::setPassword(kService, "access-token", "token-secret");
        Keychain::resetRequiresUserInteraction(kService);
        // The manager and the tunnel are shared by the rows, so only the difference belongs to
        // this one.
        const int startsBefore = vpn.startCount();
        c.arrange(vpn);
        CompletionLog log;
        manager->connectToServer(server("A", c.address), germany(), ConnectionInitiator::user,
                                 log.completion());
        advance(1);
        // Comparing the whole list also proves that the completion was called once and not again
        // within the second.
        EXPECT_EQ(log.calls, std::vector<std::optional<ConnectionError>>{c.expected});
        EXPECT_EQ(vpn.startCount() - startsBefore, c.starts);
    }
}

TEST_F(ConnectionManagerTest, OneServerConnectsAndAnnouncesTheConnection) {
    NotificationCount statusDidChange(kStatusDidChange);
    CompletionLog log;
    // Connecting at once and connected half a second later; the advance of one second below passes
    // both.
    vpn.setStartScript({{S::connecting, 0}, {S::connected, 0.5}});
    // The server says FR while the request says Germany, which shows further down which stored
    // field comes from which of them.
    manager->connectToServer(server("A", "10.0.0.1", "FR"), germany(), ConnectionInitiator::user,
                             log.completion());
    advance(1);

    EXPECT_EQ(tunnelServer(), "10.0.0.1");
    EXPECT_TRUE(manager->isCurrentlyConnected());
    // The initiator belongs to the request and is cleared once its connection is up. A later
    // reconnection by the system then counts as nobody's request.
    EXPECT_EQ(manager->initiatedBy(), ConnectionInitiator::none);
    EXPECT_EQ(kinds(analytics.events), std::vector<Kind>{Kind::connectionEstablished});
    EXPECT_EQ(banners.zones, std::vector<BannerZone>{BannerZone::afterConnect});
    EXPECT_EQ(manager->statusIconState(), StatusIconState::connected);
    EXPECT_EQ(screens.connectionIssue, false);
    // Once for connecting with an initiator, once for connected.
    EXPECT_EQ(statusDidChange.count(), 2);
    // A one-server request hears of failures only.
    EXPECT_TRUE(log.calls.empty());
    // The address and country code are the server's, the name is the requested location's.
    const auto stored = Settings::shared().connectedLocation();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ip, "10.0.0.1");
    EXPECT_EQ(stored->countryCode, "FR");
    EXPECT_EQ(stored->name, "Germany");
}

TEST_F(ConnectionManagerTest, WhereTheTunnelLeadsIsStoredBeforeEachStatusIsAnnounced) {
    // What a listener to each announcement reads at that moment.
    std::vector<std::string> heard;
    // Reads the settings while the announcement is being delivered, which is how a listener would
    // see a location that was stored too late.
    const auto where = [] {
        const auto stored = Settings::shared().connectedLocation();
        return stored ? stored->ip.value_or(QString()).toStdString() : std::string("nowhere");
    };
    // The observer writes into the local list by reference, so the returned id is needed to remove
    // it before the test ends.
    const auto listen = [&](const QString &name) {
        return NotificationCenter::defaultCenter().addObserver(
            name, [&, name](const Notification &notification) {
                if (name == kMvStatusChanged) {
                    heard.push_back(stringValue(notification.object.value<VpnConnectionStatus>())
                                        .toStdString() +
                                    " at " + where());
                } else {
                    heard.push_back("status did change at " + where());
                }
            });
    };
    const auto mv = listen(kMvStatusChanged);
    const auto didChange = listen(kStatusDidChange);
    QObject::connect(manager.get(), &ConnectionManager::connectedLocationChanged,
                     [&] { heard.push_back("location changed to " + where()); });

    vpn.setStartScript({{S::connecting, 0}, {S::connected, 0.5}});
    manager->connectToServer(server("A", "10.0.0.1", "FR"), germany(), ConnectionInitiator::user,
                             {});
    advance(1);
    manager->disconnect();
    advance(1);
    NotificationCenter::defaultCenter().removeObserver(mv);
    NotificationCenter::defaultCenter().removeObserver(didChange);

    // Gives the position of the first such entry, or the list's length when there is none. With
    // five entries an absent one gives 5, so a "less than" check also fails if its left side was
    // not heard.
    const auto at = [&](const std::string &what) {
        return std::find(heard.begin(), heard.end(), what) - heard.begin();
    };
    const auto never = static_cast<std::ptrdiff_t>(heard.size());
    EXPECT_LT(at("location changed to 10.0.0.1"), at("connected at 10.0.0.1"));
    EXPECT_LT(at("connected at 10.0.0.1"), never);
    // Announcing connected before the location is stored would leave this entry.
    EXPECT_EQ(at("connected at nowhere"), never);
    EXPECT_LT(at("connected at 10.0.0.1"), at("status did change at 10.0.0.1"));
    // The same order on the way down: the location is cleared first, so that no listener to
    // disconnected still reads the old address.
    EXPECT_LT(at("location changed to nowhere"), at("disconnected at nowhere"));
    EXPECT_LT(at("disconnected at nowhere"), never);
    EXPECT_EQ(at("disconnected at 10.0.0.1"), never);
}

// --- candidate lists --------------------------------------------------------------------------

TEST_F(ConnectionManagerTest, CandidatesAreTriedByReplyTimeAndResortedAfterEachFailure) {
    auto a = server("A", "10.0.0.1");
    auto b = server("B", "10.0.0.2");
    auto c = server("C", "10.0.0.3");
    // Replies are scripted in seconds, while ping() reports milliseconds: 0.010 here is 10 there.
    network.answer("10.0.0.1", 0.050);
    network.answer("10.0.0.2", 0.010);
    network.answer("10.0.0.3", 0.030);
    CompletionLog log;
    manager->connectToServers({a, b, c}, germany(), ConnectionInitiator::user, log.completion());

    // The first reply starts an attempt at once; the other two candidates are still being probed
    // at this moment.
    advance(0.010);
    EXPECT_EQ(tunnelServer(), "10.0.0.2");
    EXPECT_EQ(b->ping(), 10);
    EXPECT_EQ(vpn.startCount(), 1);

    // B fails after C has answered and before A has: C comes next.
    advance(0.030);
    vpn.emitStatus(S::disconnected);
    settle();
    // The clock stands at 0.040: C's reply of 0.030 is in, A's of 0.050 is not. C overtakes A
    // although A stands before it in the list.
    EXPECT_EQ(tunnelServer(), "10.0.0.3");
    EXPECT_EQ(c->ping(), 30);

    advance(0.5);
    EXPECT_EQ(a->ping(), 50);
    vpn.emitStatus(S::disconnected);
    settle();
    // A answered while C's attempt was running, and its reply does not disturb that attempt. It
    // takes its turn when C fails.
    EXPECT_EQ(tunnelServer(), "10.0.0.1");

    vpn.emitStatus(S::disconnected);
    settle();
    EXPECT_EQ(log.calls,
              std::vector<std::optional<ConnectionError>>{ConnectionError::endOfServerListReached});
    EXPECT_EQ(vpn.startCount(), 3);
    // No tunnel was up during this request, so there is nothing to protect: on demand goes off
    // with the request's end.
    EXPECT_TRUE(manager->userWantsToBeDisconnected());
    EXPECT_FALSE(vpn.storedProfile()->isOnDemandEnabled);

    // Longer than the fifteen seconds after which a lasting drop is reported, so a late report
    // would show up as a second completion or another start.
    advance(20);
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(vpn.startCount(), 3);
}

TEST_F(ConnectionManagerTest, EqualReplyTimesKeepTheShuffledOrderAndStartOneAttempt) {
    auto a = server("A", "10.0.0.1");
    auto b = server("B", "10.0.0.2");
    auto c = server("C", "10.0.0.3");
    for (const char *address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) network.answer(address, 0.02);
    // Swap 0 with 2, then 1 with 2: C, A, B.
    draws = {2, 1};
    manager->connectToServers({a, b, c}, germany(), ConnectionInitiator::user, {});
    // A draw counts from the position being filled. From A, B, C the draw 2 at position 0 brings
    // C, B, A; the draw 1 at position 1 then brings C, A, B. Probes leave during the call itself,
    // so no time has to pass before this check.
    EXPECT_EQ(network.probed(), (std::vector<QString>{"10.0.0.3", "10.0.0.1", "10.0.0.2"}));

    // Three replies fall due at the same instant. The first one starts the attempt and the other
    // two must find it running.
    advance(0.02);
    EXPECT_EQ(vpn.startCount(), 1);
    EXPECT_EQ(tunnelServer(), "10.0.0.3");
    vpn.emitStatus(S::disconnected);
    settle();
    // With equal times the ranking must be stable, or the shuffle's order would be lost between
    // attempts.
    EXPECT_EQ(tunnelServer(), "10.0.0.1");
    vpn.emitStatus(S::disconnected);
    settle();
    EXPECT_EQ(tunnelServer(), "10.0.0.2");
}

TEST_F(ConnectionManagerTest, TheShuffleDrawsFromAShrinkingRange) {
    std::vector<quint32> bounds;
    ConnectionManager::Services services;
    services.scheduler = &scheduler;
    services.makePing = [this] { return Ikev2Ping::make(network.maker(), scheduler); };
    // Replaces the fixture's scripted draws, because this test wants to see the bounds and not to
    // choose an order.
    services.random = [&bounds](quint32 upperBound) {
        bounds.push_back(upperBound);
        return quint32{0};
    };
    // Takes the place of the fixture's manager. The profile lives in the simulated tunnel, so it
    // is still installed for the new one.
    manager = std::make_unique<ConnectionManager>(kService, services);
    settle();
    manager->connectToServers({server("A", "1.1.1.1"), server("B", "1.1.1.2"),
                               server("C", "1.1.1.3"), server("D", "1.1.1.4")},
                              germany(), ConnectionInitiator::user, {});
    // Four candidates need three draws: 4 choices for the first position, 3 for the second, 2 for
    // the third. The last position has no choice left, so there is no draw from 1.
    EXPECT_EQ(bounds, (std::vector<quint32>{4, 3, 2}));
    // No swap drawn: the list keeps its order.
    EXPECT_EQ(network.probed(), (std::vector<QString>{"1.1.1.1", "1.1.1.2", "1.1.1.3", "1.1.1.4"}));
}

TEST_F(ConnectionManagerTest, WhenNobodyAnswersTheCandidatesAreTriedInShuffledOrder) {
    // The first candidate has no address: it is skipped, not a dead end.
    auto noAddress = server("X", "");
    auto a = server("A", "10.0.0.1");
    auto b = server("B", "10.0.0.2");
    CompletionLog log;
    manager->connectToServers({noAddress, a, b}, germany(), ConnectionInitiator::user,
                              log.completion());
    // The candidate without an address gets no probe, since there is nowhere to send one. The
    // other two keep their order because no draws are scripted.
    EXPECT_EQ(network.probed(), (std::vector<QString>{"10.0.0.1", "10.0.0.2"}));

    // Together with the next step this brackets the moment at which silent probes are given up:
    // nothing has started at 3.59 seconds, and at 3.61 the first attempt has.
    advance(3.59);
    EXPECT_EQ(vpn.startCount(), 0);
    advance(0.02);
    EXPECT_EQ(vpn.startCount(), 1);
    EXPECT_EQ(tunnelServer(), "10.0.0.1");
    vpn.emitStatus(S::disconnected);
    settle();
    EXPECT_EQ(tunnelServer(), "10.0.0.2");
    // One failed attempt does not answer the request while another candidate is left.
    EXPECT_TRUE(log.calls.empty());
    vpn.emitStatus(S::disconnected);
    settle();
    EXPECT_EQ(log.calls,
              std::vector<std::optional<ConnectionError>>{ConnectionError::endOfServerListReached});
}

TEST_F(ConnectionManagerTest, AListWithoutAnyAddressEndsAtOnce) {
    CompletionLog log;
    manager->connectToServers({server("X", ""), server("Y", "")}, germany(),
                              ConnectionInitiator::user, log.completion());
    // No time is moved here: with no address to probe, the request must not wait for the probes'
    // time limit.
    settle();
    EXPECT_EQ(log.calls,
              std::vector<std::optional<ConnectionError>>{ConnectionError::endOfServerListReached});
    EXPECT_EQ(vpn.startCount(), 0);
}

TEST_F(ConnectionManagerTest, WhenNobodyAnswersOnlyThreeCandidatesAreTriedBeforeTheListEnds) {
    // Both rows use the same five servers. Without any reply two of them are left untried; a
    // single reply lifts the limit for the whole list, including the four that stay silent.
    struct Case {
        const char *what;
        std::vector<QString> answering;
        int attempts;
    };
    // With a reply to rank them, every candidate still gets its turn.
    const Case cases[] = {
        {"nobody answers", {}, ConnectionManager::maxUnansweredAttempts},
        {"one answers", {"10.0.0.5"}, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &address : c.answering) network.answer(address, 0.01);
        const int startsBefore = vpn.startCount();
        std::vector<std::shared_ptr<ServerItem>> candidates;
        for (int i = 1; i <= 5; ++i) {
            candidates.push_back(server(QString("S%1").arg(i), QString("10.0.0.%1").arg(i)));
        }
        CompletionLog log;
        manager->connectToServers(candidates, germany(), ConnectionInitiator::user,
                                  log.completion());
        // Past the silent probes' time limit. In the row with a reply the first attempt began at
        // 0.01 and is still connecting, as the default script leaves it.
        advance(3.61);
        for (int attempt = 1; attempt <= c.attempts; ++attempt) {
            // Checked before each failure: the attempts so far have each cost one start, and the
            // completion stays silent until the last one fails.
            EXPECT_EQ(vpn.startCount() - startsBefore, attempt);
            EXPECT_TRUE(log.calls.empty());
            vpn.emitStatus(S::disconnected);
            settle();
        }
        EXPECT_EQ(vpn.startCount() - startsBefore, c.attempts);
        EXPECT_EQ(log.calls, std::vector<std::optional<ConnectionError>>{
                                 ConnectionError::endOfServerListReached});
        // The list is emptied when the limit ends the request too, so no candidate left over can
        // be taken up by a later status.
        EXPECT_TRUE(manager->servers().empty());
        EXPECT_TRUE(manager->userWantsToBeDisconnected());
        EXPECT_FALSE(vpn.storedProfile()->isOnDemandEnabled);
        advance(20);
        EXPECT_EQ(vpn.startCount() - startsBefore, c.attempts);
        // The simulated network outlives the row, so its replies are withdrawn again.
        for (const QString &address : c.answering) network.silence(address);
    }
}

TEST_F(ConnectionManagerTest, ADroppedCandidateConnectionMovesOnThenLeavesOnDemandToTheSystem) {
    vpn.setStartScript({{S::connecting, 0}, {S::connected, 0.1}});
    network.answer("10.0.0.1", 0.01);
    network.answer("10.0.0.2", 0.02);
    auto a = server("A", "10.0.0.1");
    auto b = server("B", "10.0.0.2");
    CompletionLog log;
    manager->connectToServers({a, b}, germany(), ConnectionInitiator::user, log.completion());
    advance(1);
    ASSERT_EQ(manager->vpnConnection().connectedServer()->ip, "10.0.0.1");
    // A left the list when its attempt began. What remains is what a later drop can move on to.
    EXPECT_EQ(manager->servers(), std::vector<std::shared_ptr<ServerItem>>{b});

    // Up, then down: the next candidate at once, not after the grace period.
    vpn.emitStatus(S::disconnected);
    settle();
    // B's address is configured without any time passing, although its reply took longer than A's:
    // its probe was answered long ago.
    EXPECT_EQ(tunnelServer(), "10.0.0.2");
    advance(1);
    ASSERT_EQ(manager->vpnStatus(), VpnConnectionStatus::connected);
    EXPECT_EQ(manager->vpnConnection().connectedServer()->ip, "10.0.0.2");
    // A list's completion hears of each connection the list brings up, so one request can report
    // success more than once.
    EXPECT_EQ(log.calls, (std::vector<std::optional<ConnectionError>>{std::nullopt, std::nullopt}));

    // None left: the list's error, but on demand stays on, so the kill switch goes on
    // holding the traffic and the system on trying the last server, until the user turns
    // it off. No further candidate is tried.
    vpn.emitStatus(S::disconnected);
    settle();
    EXPECT_EQ(log.calls, (std::vector<std::optional<ConnectionError>>{
                             std::nullopt, std::nullopt, ConnectionError::endOfServerListReached}));
    EXPECT_TRUE(vpn.storedProfile()->isOnDemandEnabled);
    // Two starts, one for each candidate. The manager itself begins no third one; bringing the
    // last server back is left to on demand.
    EXPECT_EQ(vpn.startCount(), 2);
    EXPECT_EQ(manager->requestState(), ConnectionManager::RequestState::idle);

    // The user's off ends it.
    manager->disconnect();
    advance(1);
    EXPECT_FALSE(vpn.storedProfile()->isOnDemandEnabled);
    EXPECT_EQ(manager->vpnStatus(), VpnConnectionStatus::disconnected);
}

// Once a tunnel of ours was up, only the user turns the kill switch off: a new location whose
// every server refuses, or a fail-over that finds the token item gone, ends the request and
// leaves on demand to the system, which goes on trying while the block holds the traffic.
TEST_F(ConnectionManagerTest, WhileProtectedARequestThatCantGoOnLeavesOnDemandOn) {
    // tokenGone chooses between two ways of getting stuck: no candidate that accepts, or a
    // candidate left that cannot be tried without the token.
    struct Case {
        const char *what;
        bool tokenGone;
        ConnectionError expected;
    };
    const Case cases[] = {
        {"every server of the new location refuses", false,
         ConnectionError::endOfServerListReached},
        {"the token item is gone at the fail-over", true, ConnectionError::keychainAccessFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Keychain::setPassword(kService, "access-token", "token-secret");
        vpn.setStartScript({{S::connecting, 0}, {S::connected, 0.1}});
        // This tunnel is what makes the case a protected one; without it the same errors would
        // turn on demand off.
        manager->connectToServer(server("X", "10.9.9.9"), germany(), ConnectionInitiator::user, {});
        advance(1);
        ASSERT_EQ(manager->vpnStatus(), VpnConnectionStatus::connected);

        network.answer("10.0.0.1", 0.01);
        network.answer("10.0.0.2", 0.02);
        CompletionLog log;
        if (c.tokenGone) {
            // A has to come up first, so this row's completion hears a success before the error. B
            // is still left when A drops, which makes the missing token the reason for stopping.
            manager->connectToServers({server("A", "10.0.0.1"), server("B", "10.0.0.2")}, germany(),
                                      ConnectionInitiator::smartRule, log.completion());
            advance(1);
            ASSERT_EQ(tunnelServer(), "10.0.0.1");
            Keychain::deleteItem(kService);
            vpn.emitStatus(S::disconnected);
            settle();
        } else {
            // From here on attempts fail by themselves after 0.1 seconds. With A's reply at 0.01
            // the request is over well within the half second below.
            vpn.setStartScript({{S::connecting, 0}, {S::disconnected, 0.1}});
            manager->connectToServers({server("A", "10.0.0.1")}, germany(),
                                      ConnectionInitiator::smartRule, log.completion());
            advance(0.5);
        }
        // The last call is compared, since the row with the fail-over has an earlier success in
        // its log.
        EXPECT_EQ(log.calls.back(), c.expected);
        EXPECT_TRUE(vpn.storedProfile()->isOnDemandEnabled);
        EXPECT_EQ(manager->requestState(), ConnectionManager::RequestState::idle);
        // The request must be over although the system goes on trying, or a later request would
        // seem to compete with it.
        EXPECT_FALSE(manager->isConnectRequestRunning());

        // The user's off ends it.
        manager->disconnect();
        advance(1);
        EXPECT_FALSE(vpn.storedProfile()->isOnDemandEnabled);
        network.silence("10.0.0.1");
        network.silence("10.0.0.2");
    }
}

TEST_F(ConnectionManagerTest, AnEarlierTunnelComingBackWhileProbingIsNotTheNewRequestsSuccess) {
    vpn.setStartScript({{S::connecting, 0}, {S::connected, 0.1}});
    manager->connectToServer(server("X", "10.9.9.9", "FR"), germany(), ConnectionInitiator::user,
                             {});
    advance(1);
    ASSERT_EQ(manager->vpnStatus(), VpnConnectionStatus::connected);
    // Forgets the first connection's event and banner, so that the checks below see only what the
    // comeback and the new request cause.
    analytics.events.clear();
    banners.zones.clear();

    // X drops; the system brings it back on demand while the new request is still probing.
    vpn.setOnDemandDelay(0.2);
    // Unlike emitStatus(disconnected), which just reports a status, this loses the tunnel and lets
    // on demand bring it back after the delay set above.
    vpn.drop();
    settle();
    // The reply is due after one second, and the old tunnel is to be back after 0.2. The look at
    // half a second therefore falls between the two.
    network.answer("10.0.0.1", 1);
    const UILocation netherlands{.kind = LocationType::country,
                                 .name = "Netherlands",
                                 .countryCode = "NL",
                                 .category = LocationCategory::general};
    CompletionLog log;
    manager->connectToServers({server("A", "10.0.0.1", "NL")}, netherlands,
                              ConnectionInitiator::user, log.completion());
    advance(0.5);
    ASSERT_EQ(manager->vpnStatus(), VpnConnectionStatus::connected);
    EXPECT_EQ(manager->vpnConnection().connectedServer()->ip, "10.9.9.9");
    // The tunnel is up, but to X and not through an attempt of this request, so its completion
    // must stay silent.
    EXPECT_TRUE(log.calls.empty());
    auto stored = Settings::shared().connectedLocation();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ip, "10.9.9.9");
    // Storing the running request's name here would show Netherlands for a tunnel that leads to X.
    EXPECT_EQ(stored->name, "Germany");
    EXPECT_EQ(kinds(analytics.events),
              std::vector<Kind>{Kind::connectionAutomaticallyReestablished});
    EXPECT_TRUE(banners.zones.empty());
    // The comeback must not use up what the request still needs: its initiator and its untried
    // candidate.
    EXPECT_EQ(manager->initiatedBy(), ConnectionInitiator::user);
    EXPECT_EQ(manager->servers().size(), 1u);

    // The probe answers: the request's own attempt replaces that tunnel and completes it.
    advance(1);
    ASSERT_EQ(manager->vpnStatus(), VpnConnectionStatus::connected);
    // At 1.5 seconds the reply of second 1 has started the attempt, and A has taken over from X.
    EXPECT_EQ(manager->vpnConnection().connectedServer()->ip, "10.0.0.1");
    EXPECT_EQ(log.calls, std::vector<std::optional<ConnectionError>>{std::nullopt});
    stored = Settings::shared().connectedLocation();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ip, "10.0.0.1");
    EXPECT_EQ(stored->name, "Netherlands");
    EXPECT_EQ(kinds(analytics.events),
              (std::vector<Kind>{Kind::connectionAutomaticallyReestablished,
                                 Kind::connectionEstablished}));
    EXPECT_EQ(banners.zones, std::vector<BannerZone>{BannerZone::afterConnect});
    // The earlier drop's report finds the tunnel up and says nothing.
    advance(20);
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_TRUE(manager->isCurrentlyConnected());
}

TEST_F(ConnectionManagerTest, AStartFailureMovesOnWithoutTellingTheCompletion) {
    network.answer("10.0.0.1", 0.01);
    network.answer("10.0.0.2", 0.02);
    CompletionLog log;
    // Only the next start fails, which is A's, the faster to reply; B's goes through.
    vpn.failNextStart({SystemVpnErrorCode::connectionFailed, {}});
    manager->connectToServers({server("A", "10.0.0.1"), server("B", "10.0.0.2")}, germany(),
                              ConnectionInitiator::user, log.completion());
    advance(0.01);
    // A's refused start counts as one. The failure that a one-server request would report only
    // moves a list on, within the same instant.
    EXPECT_EQ(vpn.startCount(), 2);
    EXPECT_EQ(tunnelServer(), "10.0.0.2");
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ConnectionManagerTest, NoTokenItemStopsTheListWithKeychainAccessFailed) {
    network.answer("10.0.0.1", 0.01);
    CompletionLog log;
    manager->connectToServers({server("A", "10.0.0.1")}, germany(), ConnectionInitiator::user,
                              log.completion());
    // Deleted after the request was accepted and before the reply at 0.01. The token is read when
    // an attempt begins, so the request still runs into the gap.
    Keychain::deleteItem(kService);
    advance(0.01);
    EXPECT_EQ(log.calls,
              std::vector<std::optional<ConnectionError>>{ConnectionError::keychainAccessFailed});
    EXPECT_EQ(vpn.startCount(), 0);
    EXPECT_TRUE(manager->userWantsToBeDisconnected());
}

TEST_F(ConnectionManagerTest, TheUserDisconnectingStopsTheFailOverAndSilencesTheRequest) {
    network.answer("10.0.0.1", 0.01);
    network.answer("10.0.0.2", 0.01);
    CompletionLog log;
    manager->connectToServers({server("A", "10.0.0.1"), server("B", "10.0.0.2")}, germany(),
                              ConnectionInitiator::user, log.completion());
    advance(0.01);
    ASSERT_EQ(vpn.startCount(), 1);
    manager->disconnect();
    // The same status that would otherwise move the list on to B, which has answered its probe
    // too. Since the user's disconnect came first, it must not count as a failed attempt.
    vpn.emitStatus(S::disconnected);
    advance(20);
    EXPECT_EQ(vpn.startCount(), 1);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ConnectionManagerTest, DisconnectingWhileProbingStartsNothingWhenRepliesComeIn) {
    network.answer("10.0.0.1", 0.5);
    CompletionLog log;
    manager->connectToServers({server("A", "10.0.0.1")}, germany(), ConnectionInitiator::user,
                              log.completion());
    advance(0.1);
    manager->disconnect();
    // Covers both moments that could start an attempt: the reply at 0.5 and the end of the time
    // limit for silent probes, a little over 3.5 seconds.
    advance(5);
    EXPECT_EQ(vpn.startCount(), 0);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ConnectionManagerTest, RepliesToAnEarlierRequestDoNotStartASecondAttempt) {
    network.answer("10.0.0.1", 0.5);
    network.answer("10.0.0.2", 0.01);
    manager->connectToServers({server("A", "10.0.0.1")}, germany(), ConnectionInitiator::user, {});
    advance(0.1);
    // Replaces the first request while its probe is under way. B answers at 0.11 and starts the
    // attempt; A's reply at 0.5 then belongs to a request that is over.
    manager->connectToServers({server("B", "10.0.0.2")}, germany(), ConnectionInitiator::user, {});
    advance(1);
    EXPECT_EQ(vpn.startCount(), 1);
    EXPECT_EQ(tunnelServer(), "10.0.0.2");
}

TEST_F(ConnectionManagerTest, SwitchingLocationWhileConnectedKeepsTheBestCandidate) {
    vpn.setStartScript({{S::connecting, 0}, {S::connected, 0.1}});
    manager->connectToServer(server("X", "10.9.9.9"), germany(), ConnectionInitiator::user, {});
    advance(1);
    ASSERT_EQ(manager->vpnStatus(), VpnConnectionStatus::connected);
    // The tunnel to X has already cost a start, so the switch is measured from here.
    const int starts = vpn.startCount();

    NotificationCount statuses(kMvStatusChanged);
    network.answer("10.0.0.1", 0.01);
    network.answer("10.0.0.2", 0.02);
    CompletionLog log;
    manager->connectToServers({server("A", "10.0.0.1"), server("B", "10.0.0.2")}, germany(),
                              ConnectionInitiator::user, log.completion());
    advance(20);

    // The old tunnel went down for the new attempt; that was no failure of the attempt.
    std::vector<VpnConnectionStatus> seen;
    // The notifications carry the status inside a QVariant; it is unpacked for comparison as a
    // plain list.
    for (const auto &object : statuses.objects) seen.push_back(object.value<VpnConnectionStatus>());
    EXPECT_EQ(seen, (std::vector<VpnConnectionStatus>{
                        VpnConnectionStatus::disconnecting, VpnConnectionStatus::disconnected,
                        VpnConnectionStatus::connecting, VpnConnectionStatus::connected}));
    // If the old tunnel's disconnected were taken for a failure of the new attempt, A would be
    // dropped for B and a second start would show here.
    EXPECT_EQ(vpn.startCount(), starts + 1);
    EXPECT_EQ(manager->vpnConnection().connectedServer()->ip, "10.0.0.1");
    EXPECT_EQ(log.calls, std::vector<std::optional<ConnectionError>>{std::nullopt});
    // The candidate not tried stays, should this connection drop.
    ASSERT_EQ(manager->servers().size(), 1u);
    EXPECT_EQ(manager->servers()[0]->ip(), "10.0.0.2");
    // One event for X and one for A: the tunnel that went down for the switch reports neither a
    // drop nor an end. The size is tested first so that the index is valid.
    EXPECT_TRUE(analytics.events.size() == 2 &&
                analytics.events[1].kind == Kind::connectionEstablished);
}

// --- tunnel status ------------------------------------------------------------------------

class ConnectedManagerTest : public ConnectionManagerTest {
protected:
    // Brings up a connection through a list with a single candidate, so a drop finds no further
    // one. Reply and script take 0.21 seconds, well within the second allowed.
    void SetUp() override {
        ConnectionManagerTest::SetUp();
        vpn.setStartScript({{S::connecting, 0}, {S::connected, 0.2}});
        network.answer("10.0.0.1", 0.01);
        manager->connectToServers({server("A", "10.0.0.1", "FR", LocationCategory::streaming)},
                                  germany(), ConnectionInitiator::user, log.completion());
        advance(1);
        ASSERT_TRUE(manager->isCurrentlyConnected());
        ASSERT_EQ(log.calls, std::vector<std::optional<ConnectionError>>{std::nullopt});
        // Clears what connecting itself recorded, so that a test sees only the effects of its own
        // steps.
        analytics.events.clear();
        banners.zones.clear();
        icon.states.clear();
        log.calls.clear();
    }
    CompletionLog log;
};

TEST_F(ConnectedManagerTest, TheConnectedLocationCarriesTheServerAndTheRequestsName) {
    const auto stored = Settings::shared().connectedLocation();
    ASSERT_TRUE(stored);
    // Name and kind come from the request, the remaining fields from the server. The category
    // shows the difference: the request says general, the server streaming.
    EXPECT_EQ(stored->name, "Germany");
    EXPECT_EQ(stored->kind, LocationType::country);
    EXPECT_EQ(stored->ip, "10.0.0.1");
    EXPECT_EQ(stored->countryCode, "FR");
    EXPECT_EQ(stored->city, "City of A");
    EXPECT_EQ(stored->category, LocationCategory::streaming);

    vpn.emitStatus(S::disconnected);
    settle();
    // The location is cleared with the drop itself, without waiting for any report about it.
    EXPECT_FALSE(Settings::shared().connectedLocation());
}

// A drop of a candidate list's connection moves on to the next candidate at once; a connection
// to one chosen server waits out the grace period instead.
class OneServerConnectedTest : public ConnectionManagerTest {
protected:
    void SetUp() override {
        ConnectionManagerTest::SetUp();
        vpn.setStartScript({{S::connecting, 0}, {S::connected, 0.2}});
        // A one-server request sends no probe, so no reply is scripted. Its log needs no clearing
        // either, because success is not reported to it.
        manager->connectToServer(server("A", "10.0.0.1", "FR"), germany(),
                                 ConnectionInitiator::user, log.completion());
        advance(1);
        ASSERT_TRUE(manager->isCurrentlyConnected());
        analytics.events.clear();
        banners.zones.clear();
        icon.states.clear();
    }
    CompletionLog log;
};

TEST_F(OneServerConnectedTest, ADropThatHealsWithinTheGracePeriodIsNotReported) {
    vpn.setOnDemandDelay(5);
    vpn.drop();
    // The tunnel comes back at about 5 seconds. The check at 15 then runs and finds it up, so it
    // must stay silent; stopping earlier would prove nothing about it.
    advance(20);
    EXPECT_TRUE(manager->isCurrentlyConnected());
    EXPECT_EQ(manager->vpnStatus(), VpnConnectionStatus::connected);
    // The comeback is recorded, the drop before it is not.
    EXPECT_EQ(kinds(analytics.events),
              std::vector<Kind>{Kind::connectionAutomaticallyReestablished});
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(banners.zones.empty());
    // Only the system's own reconnecting shows: connecting without an initiator, connected.
    EXPECT_EQ(icon.states, (std::vector<StatusIconState>{StatusIconState::connectedError,
                                                         StatusIconState::connected}));
}

TEST_F(OneServerConnectedTest, ADropThatLastsIsReportedAfterFifteenSeconds) {
    NotificationCount statusDidChange(kStatusDidChange);
    // Far beyond the time this test runs, so the tunnel stays down when the grace period ends.
    vpn.setOnDemandDelay(100);
    vpn.drop();
    const int updates = screens.updates;
    // Stops just before the limit, and the next step of 0.2 crosses it: 14.9 is still silent, 15.1
    // has the report.
    advance(14.9);
    EXPECT_TRUE(analytics.events.empty());
    EXPECT_TRUE(log.calls.empty());
    advance(0.2);
    EXPECT_EQ(analytics.events,
              (std::vector<ConnectionTrackingEvent>{{Kind::connectionDropped, "", ""}}));
    // A one-server request's completion hears of the facade's failures only.
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(icon.states, std::vector<StatusIconState>{StatusIconState::connectedError});
    EXPECT_EQ(screens.updates, updates + 1);
    EXPECT_FALSE(manager->isCurrentlyConnected());
    // A lasting drop shows through the icon, the event and the screen update; this notification is
    // not posted for it.
    EXPECT_EQ(statusDidChange.count(), 0);
    // The one start is the original connection's. The manager leaves the reconnecting to the
    // system.
    EXPECT_EQ(vpn.startCount(), 1);
}

TEST_F(ConnectedManagerTest, TheUsersDisconnectIsReportedAtOnce) {
    NotificationCount statusDidChange(kStatusDidChange);
    std::vector<std::optional<SystemVpnError>> stopped;
    bool completed = false;
    manager->disconnect([&](auto) { completed = true; });
    // No time is moved: a disconnect the user asked for does not wait for the grace period that a
    // drop gets.
    settle();
    EXPECT_TRUE(completed);
    EXPECT_EQ(manager->vpnStatus(), VpnConnectionStatus::disconnected);
    EXPECT_EQ(banners.zones, std::vector<BannerZone>{BannerZone::afterDisconnect});
    EXPECT_EQ(kinds(analytics.events), std::vector<Kind>{Kind::connectionTerminated});
    EXPECT_EQ(manager->statusIconState(), StatusIconState::normal);
    EXPECT_EQ(statusDidChange.count(), 1);
    EXPECT_FALSE(manager->isCurrentlyConnected());
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ConnectionManagerTest, TheUsersDisconnectOfAnAttemptShowsNoBannerAndNoEvent) {
    network.answer("10.0.0.1", 0.01);
    manager->connectToServers({server("A", "10.0.0.1")}, germany(), ConnectionInitiator::user, {});
    advance(0.01);
    // Makes sure that the attempt is under way and not yet up, since a tunnel that was up would
    // bring both the banner and the event.
    ASSERT_EQ(manager->vpnStatus(), VpnConnectionStatus::connecting);
    // Created after the attempt began, so the post for its connecting is not included in the count
    // below.
    NotificationCount statusDidChange(kStatusDidChange);
    manager->disconnect();
    settle();
    EXPECT_TRUE(banners.zones.empty());
    EXPECT_TRUE(analytics.events.empty());
    EXPECT_EQ(manager->statusIconState(), StatusIconState::normal);
    EXPECT_EQ(statusDidChange.count(), 1);
}

TEST_F(ConnectionManagerTest, AOneServerAttemptThatNeverComesUpSendsTwoFailedEvents) {
    NotificationCount statusDidChange(kStatusDidChange);
    manager->connectToServer(server("A", "10.0.0.1"), germany(), ConnectionInitiator::user, {});
    advance(0.1);
    vpn.emitStatus(S::disconnected);
    // An attempt that fails waits out the same fifteen seconds as a dropped connection: nothing at
    // 14.9, both events by 15.1.
    advance(14.9);
    EXPECT_TRUE(analytics.events.empty());
    advance(0.2);
    EXPECT_EQ(analytics.events,
              (std::vector<ConnectionTrackingEvent>{
                  {Kind::connectionFailed, "", ""},
                  {Kind::connectionFailed, "unexpectedVpnManagerError",
                   "An error occured while trying to establish the vpn connection."}}));
    // Connecting with an initiator, then the failure report.
    EXPECT_EQ(statusDidChange.count(), 2);
    // No tunnel had been up, so the failed attempt leaves the manager in the state that a
    // disconnect by the user would.
    EXPECT_TRUE(manager->userWantsToBeDisconnected());
}

TEST_F(ConnectionManagerTest, AConnectionTheSystemMadeByItselfIsReestablishedQuietly) {
    // Both conditions for launching an application are met, so the empty launch list below can
    // only be due to the missing initiator.
    defaults->set(true, "autoAppLaunch");
    Settings::shared().setSavedStartupApplication(
        SavedApplication{"Editor", "org.example.Editor", {}});
    // Reported without any request before it, which is how a connection made by the system looks
    // to the manager.
    vpn.emitStatus(S::connecting);
    settle();
    EXPECT_EQ(manager->statusIconState(), StatusIconState::connectedError);
    vpn.emitStatus(S::connected);
    settle();
    EXPECT_EQ(kinds(analytics.events),
              std::vector<Kind>{Kind::connectionAutomaticallyReestablished});
    EXPECT_TRUE(banners.zones.empty());
    EXPECT_TRUE(workspace.launched.empty());
    EXPECT_EQ(manager->statusIconState(), StatusIconState::connected);
}

TEST_F(ConnectionManagerTest, TheSavedApplicationIsLaunchedAfterARequestedConnection) {
    struct Case {
        bool autoLaunch;
        std::optional<SavedApplication> application;
        std::vector<QString> launched;
    };
    // Launching needs both the switch and a saved application; the second and third rows each
    // leave one of them out.
    const Case cases[] = {
        {true, SavedApplication{"Editor", "org.example.Editor", {}}, {"org.example.Editor"}},
        {false, SavedApplication{"Editor", "org.example.Editor", {}}, {}},
        {true, std::nullopt, {}},
    };
    vpn.setStartScript({{S::connecting, 0}, {S::connected, 0}});
    for (const auto &c : cases) {
        defaults->set(c.autoLaunch, "autoAppLaunch");
        Settings::shared().setSavedStartupApplication(c.application);
        workspace.launched.clear();
        // A smart rule counts as a request as much as the user does, so the launch is not tied to
        // the user's own connects.
        manager->connectToServer(server("A", "10.0.0.1"), germany(), ConnectionInitiator::smartRule,
                                 {});
        advance(1);
        EXPECT_EQ(workspace.launched, c.launched) << c.autoLaunch;
        // Each row needs a connection of its own, as the launch happens when one comes up.
        manager->disconnect();
        advance(1);
    }
}

// The whole road of a setting the tunnel honours: Settings::tunnelPreferences, handed by the
// manager to the tunnel facade, the profile the IKEv2 manager builds from it, and the load-conn
// message the strongSwan layer makes of that profile for charon.
TEST_F(ConnectionManagerTest, TheServerDomainReachesTheIdentityCharonDemandsOfTheServer) {
    struct Case {
        const char *domain;
        const char *remoteId;
    };
    // The first domain returns in the third row. A value kept from an earlier connect would show
    // up there or in the second row, so the setting has to be read for each connect.
    const Case cases[] = {
        {"marrowvane.net", "*.marrowvane.net"},
        {"vpn.lab.test", "*.vpn.lab.test"},
        {"marrowvane.net", "*.marrowvane.net"},
    };
    // The deployment settings are shared by the whole process, so they are kept here and put back
    // after the loop.
    const DeploymentSettings saved = DeploymentSettings::shared();
    const ViciProfileBuilder builder("quorlin");
    vpn.setStartScript({{S::connecting, 0}, {S::connected, 0}});
    for (const Case &c : cases) {
        DeploymentSettings deployment = saved;
        deployment.vpnServerDomain = c.domain;
        DeploymentSettings::setShared(deployment);
        manager->connectToServer(server("A", "10.0.0.1"), germany(), ConnectionInitiator::user, {});
        advance(1);
        ASSERT_TRUE(vpn.storedProfile()) << c.domain;
        const auto message = builder.connection(*vpn.storedProfile());
        ASSERT_TRUE(message.ok()) << c.domain;
        // The builder files the connection under the name it was constructed with.
        const ViciMessage *connection = message->section("quorlin");
        ASSERT_TRUE(connection) << c.domain;
        const ViciMessage *remote = connection->section("remote-1");
        ASSERT_TRUE(remote) << c.domain;
        // The wildcard accepts any host directly below the configured domain, while the profile's
        // server address is a bare IP.
        EXPECT_EQ(remote->text("id"), c.remoteId) << c.domain;
        EXPECT_EQ(remote->text("auth"), "pubkey") << c.domain;
        manager->disconnect();
        advance(1);
    }
    DeploymentSettings::setShared(saved);
}

TEST_F(ConnectionManagerTest, EveryStatusIsAnnouncedAndConnectingOnlyWithAnInitiator) {
    NotificationCount mvStatus(kMvStatusChanged);
    NotificationCount statusDidChange(kStatusDidChange);
    // Four statuses are reported in a row and delivered together by the settle below. Each must
    // still be announced, in order, rather than just the last.
    for (S status : {S::invalid, S::connecting, S::reasserting, S::disconnecting}) {
        vpn.emitStatus(status);
    }
    settle();
    ASSERT_EQ(mvStatus.count(), 4);
    EXPECT_EQ(mvStatus.objects[0].value<VpnConnectionStatus>(), VpnConnectionStatus::invalid);
    EXPECT_EQ(mvStatus.objects[2].value<VpnConnectionStatus>(), VpnConnectionStatus::reasserting);
    // Connecting without an initiator shows the error icon and refreshes the screen instead.
    EXPECT_EQ(statusDidChange.count(), 0);
    EXPECT_EQ(screens.updates, 1);
    EXPECT_EQ(manager->statusIconState(), StatusIconState::connectedError);

    // A disconnection nobody is waiting for is reported at once.
    vpn.emitStatus(S::disconnected);
    settle();
    EXPECT_EQ(mvStatus.count(), 5);
    // No request is running and no connection was up, so there is no grace period to wait for.
    EXPECT_EQ(statusDidChange.count(), 1);
    EXPECT_EQ(manager->statusIconState(), StatusIconState::normal);
}

TEST_F(ConnectionManagerTest, FinishingInitialisationIsAnnouncedOnce) {
    NotificationCount finished("vpnDidFinishInitializing");
    // The manager built by SetUp has already announced itself; only the second one is to be
    // counted.
    screens.finishedInitializing = 0;
    // The tunnel is up before the new manager exists, so its first look must find it connected, as
    // when the application starts under a running tunnel.
    vpn.emitStatus(S::connected);
    makeManager();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(screens.finishedInitializing, 1);
    EXPECT_EQ(manager->statusIconState(), StatusIconState::connected);
    EXPECT_EQ(manager->vpnStatus(), VpnConnectionStatus::connected);
}

TEST_F(ConnectionManagerTest, StoppingHandsOnTheTunnelsErrorAndResetsTheIcon) {
    // Makes the load that stopping needs fail, so the stop has an error to hand on.
    vpn.failNextLoad({SystemVpnErrorCode::configurationReadWriteFailed, {}});
    // From a state other than the reset one, so that the reset shows.
    manager->setStatusIconState(StatusIconState::connectedError);
    icon.states.clear();
    std::optional<VpnError> error;
    // Kept apart from the error, because an empty error alone could also mean that the completion
    // was not called.
    bool completed = false;
    manager->stopVpn([&](std::optional<VpnError> e) {
        completed = true;
        error = e;
    });
    settle();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(error.has_value());
    // The icon is reset even though the stop failed, and exactly once.
    EXPECT_EQ(icon.states, std::vector<StatusIconState>{StatusIconState::normal});
}

TEST(ConnectionManagerTexts, EachErrorHasItsUserVisibleText) {
    // Three of the errors share one text, so code that has to tell them apart must compare the
    // error and not its message. The texts are compared character for character.
    struct Case {
        ConnectionError error;
        const char *text;
    };
    const Case cases[] = {
        {ConnectionError::reconnectFailed,
         "An error occured while trying to reconnect to the vpn server."},
        {ConnectionError::keychainAccessFailed,
         "Please allow keychain access to establish the vpn connection."},
        {ConnectionError::generic,
         "An error occured while trying to establish the vpn connection."},
        {ConnectionError::tunnelStartFailed,
         "An error occured while trying to establish the vpn connection."},
        {ConnectionError::endOfServerListReached,
         "An error occured while trying to establish the vpn connection."},
        {ConnectionError::blockedByAnotherUser,
         "Another user of this computer has the kill switch on, which blocks this computer's "
         "internet connection. It stays blocked until they unblock their connection or quit the "
         "app."},
    };
    for (const auto &c : cases) EXPECT_EQ(ConnectionManager::errorMessage(c.error), c.text);
}
