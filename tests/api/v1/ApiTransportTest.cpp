// Status mapping, retries, reachability and the fallback address of the version-1 client.
#include "ApiTestFixture.h"

#include "platform/http/HttpClient.h"
#include "platform/runtime/MainQueue.h"
#include "support/ManualScheduler.h"

#include <QElapsedTimer>
#include <cmath>

using json = nlohmann::json;

namespace {

class ApiTransportTest : public ApiTestFixture {
protected:
    // An absent body and an empty one are different results here, and calls counts the callbacks
    // so that a second completion can be noticed.
    struct Reply {
        std::optional<QByteArray> body;
        ApiResult result;
        int calls = 0;
    };

    // sendRequest of a status call, started and left to run.
    void startStatus(Reply &reply) {
        const QUrl url("https://" + service.apiHost() + "/mv/status");
        api->sendRequest(url, json::object(), ParameterEncoding::url,
                         {{"Authorization", api->getOauthHeader()}}, HttpMethod::get, 0,
                         [&reply](std::optional<QByteArray> body, ApiResult result) {
                             ++reply.calls;
                             reply.body = std::move(body);
                             reply.result = result;
                         });
    }

    Reply status() {
        Reply reply;
        startStatus(reply);
        // Waiting on the call count rather than on the body matters, because errors and a 202
        // complete without a body.
        wait([&] { return reply.calls > 0; });
        return reply;
    }
};

}  // namespace

TEST_F(ApiTransportTest, MapsEveryStatusOntoBodyOrError) {
    struct Case {
        int status;
        QByteArray body;
        std::optional<QByteArray> expectedBody;
        std::optional<ResponseError> expectedError;
    };
    // An empty 201 or 204 gives a body that is present but empty, while a 202 discards its body
    // and reports no error either. The activation text is matched with its exact case, so the
    // lower-case one is a plain badRequest. Other server errors carry the body as their message,
    // and bytes that are not UTF-8 give unknownError instead.
    const Case cases[] = {
        {200, R"({"a":1})", QByteArray(R"({"a":1})"), std::nullopt},
        {201, "", QByteArray(""), std::nullopt},
        {202, R"({"ignored":1})", std::nullopt, std::nullopt},
        {204, "", QByteArray(""), std::nullopt},
        {400, "MAXIMUM ACTIVATIONS REACHED - UPGRADE REQUIRED", std::nullopt,
         ResponseError::maximumActivationsReached},
        {400, "maximum activations reached", std::nullopt, ResponseError::badRequest},
        {400, "", std::nullopt, ResponseError::badRequest},
        {401, "NOT LOGGED IN", std::nullopt, ResponseError::unauthorized},
        {402, "", std::nullopt, ResponseError::paymentRequired},
        {403, "", std::nullopt, ResponseError::forbidden},
        {404, "{}", std::nullopt, ResponseError::notFound},
        {500, "Service down", std::nullopt, ResponseError::generic("Service down")},
        {503, "", std::nullopt, ResponseError::generic("")},
        {500, QByteArray("\xff\xfe\x00", 3), std::nullopt, ResponseError::unknownError},
    };
    for (const Case &c : cases) {
        // One reply is queued for each call, so a retry would show in the number of requests
        // compared after the loop.
        service.enqueue("GET", "/mv/status", FakeReply::text(c.status, c.body));
        const Reply reply = status();
        EXPECT_EQ(reply.calls, 1);
        EXPECT_EQ(reply.result.status, c.status);
        EXPECT_EQ(reply.body, c.expectedBody) << c.status << " " << c.body.constData();
        EXPECT_EQ(reply.result.error, c.expectedError) << c.status << " " << c.body.constData();
    }
    // HTTP error statuses are never retried.
    EXPECT_EQ(service.requests().size(), static_cast<qsizetype>(std::size(cases)));
}

TEST_F(ApiTransportTest, RetriesTransportFailuresWithGrowingDelaysThenReportsNotReachable) {
    // Time moves just when the test advances it, so the delays, a little over six seconds
    // together, cost no real waiting.
    ManualScheduler scheduler;
    Scheduler::setShared(&scheduler);
    service.stop();

    Reply reply;
    startStatus(reply);
    std::vector<double> delays;
    // Five retries follow the first attempt, which makes six attempts before the client gives up.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The failed connection is real and takes the event loop to surface. After that exactly
        // one retry must be pending, and no callback may have run yet.
        wait([&] { return scheduler.pendingCount() == 1; });
        delays.push_back(scheduler.nextDueIn());
        EXPECT_EQ(reply.calls, 0);
        scheduler.advance(scheduler.nextDueIn());
    }
    wait([&] { return reply.calls > 0; });
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(reply.calls, 1);
    // Status 0 stands for "no HTTP reply at all".
    EXPECT_EQ(reply.result.status, 0);
    EXPECT_EQ(reply.result.error, ResponseError::notReachable);
    EXPECT_FALSE(reply.body.has_value());

    // The delay before retry r is e to the power 0.1 times r, counted from 0: r = 1 gives 1.1052
    // and r = 4 gives 1.4918. The rounded table checks the formula against fixed numbers, and the
    // second check below asks for the exact value.
    const double expected[] = {1.0, 1.1052, 1.2214, 1.3499, 1.4918};
    ASSERT_EQ(delays.size(), 5u);
    for (std::size_t r = 0; r < 5; ++r) {
        EXPECT_NEAR(delays[r], expected[r], 0.0001) << r;
        EXPECT_DOUBLE_EQ(delays[r], std::exp(0.1 * static_cast<double>(r)));
    }
}

TEST_F(ApiTransportTest, ARetryThatSucceedsReportsTheReplyOnce) {
    ManualScheduler scheduler;
    Scheduler::setShared(&scheduler);
    service.stop();
    Reply reply;
    startStatus(reply);
    wait([&] { return scheduler.pendingCount() == 1; });
    EXPECT_DOUBLE_EQ(scheduler.nextDueIn(), 1.0);

    // The service must be back before the clock moves, since advancing by one second fires the
    // retry. That retry goes to the URL built before the stop, so the service has to return under
    // the same host.
    ASSERT_TRUE(service.start());
    scheduler.advance(1.0);
    wait([&] { return reply.calls > 0; });
    EXPECT_EQ(reply.result.status, 200);
    EXPECT_FALSE(reply.result.error.has_value());
    ASSERT_TRUE(reply.body.has_value());
    EXPECT_TRUE(reply.body->contains("realip"));
    // Gives a wrongly repeated callback the chance to run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(reply.calls, 1);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(ApiTransportTest, UnreachableServiceIsReportedInsideTheCallWithNothingSent) {
    // The client consults this before it sends anything, so the running service plays no part in
    // the result.
    FixedReachability offline(false);
    Reachability::setShared(&offline);
    std::optional<std::optional<ApiError>> error;
    api->getStatus([&](auto status, auto e) {
        EXPECT_FALSE(status.has_value());
        error = e;
    });
    // Nothing is waited for: the callback must have run before getStatus() returned. The log-in
    // below is held to the same rule.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, ApiError(ResponseError::notReachable));

    std::optional<std::optional<ApiError>> loginError;
    api->login("a", "b", false, false, [&](auto e) { loginError = e; });
    ASSERT_TRUE(loginError.has_value());
    EXPECT_EQ(*loginError, ApiError(ResponseError::notReachable));
    // A request sent by mistake would need the event loop to reach the service, so the loop is
    // turned before checking that none came.
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(ApiTransportTest, FallbackAddressNeedsACertificateForTheApiHostName) {
    using Identity = FakeService::Identity;
    struct Case {
        Identity identity;
        bool accepted;
    };
    // The run begins and ends with an accepted certificate, which shows that neither an earlier
    // success nor an earlier refusal decides the next case.
    const Case cases[] = {
        {Identity::apiHost, true},
        {Identity::otherName, false},
        {Identity::unknownAuthority, false},
        {Identity::apiHost, true},
    };
    ManualScheduler scheduler;
    Scheduler::setShared(&scheduler);
    api->setUseFallbackIp(true);
    for (const Case &c : cases) {
        service.present(c.identity);
        service.clearRequests();
        std::optional<std::optional<ApiError>> error;
        bool gotStatus = false;
        api->getStatus([&](auto status, auto e) {
            gotStatus = status.has_value();
            error = e;
        });
        // A refused certificate is handled like a failed connection and retried. Each turn waits
        // for either the result or a pending retry, and moves the clock to that retry, until the
        // client reports an outcome.
        while (!error.has_value()) {
            wait([&] { return error.has_value() || scheduler.pendingCount() > 0; });
            if (scheduler.pendingCount() > 0) scheduler.advance(scheduler.nextDueIn());
        }
        EXPECT_EQ(gotStatus, c.accepted) << static_cast<int>(c.identity);
        // With a refused certificate the handshake fails before any HTTP request is sent, so the
        // service must have seen none.
        EXPECT_EQ(service.requests().isEmpty(), !c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(*error, ApiError(ResponseError::notReachable));
        }
    }
}

TEST_F(ApiTransportTest, ListsDecodeAsWholes) {
    signIn();
    struct Case {
        const char *name;
        FakeReply reply;
        // The three calls yield different list types, so each is wrapped to report just whether
        // there is a list, its size and whether an error came.
        std::function<void(std::function<void(bool hasList, std::size_t size, bool error)>)> call;
        bool hasList;
        std::size_t size;
    };
    // The inner callback holds report by value, because the wrapper returns long before the reply
    // arrives.
    auto servers = [&](auto report) {
        api->getServers(50, "DE", std::nullopt, std::nullopt, [report](auto list, auto error) {
            report(list.has_value(), list ? list->size() : 0, error.has_value());
        });
    };
    auto countries = [&](auto report) {
        api->getCountries(44, std::nullopt, std::nullopt, [report](auto list, auto error) {
            report(list.has_value(), list ? list->size() : 0, error.has_value());
        });
    };
    auto favorites = [&](auto report) {
        api->getDefaultFavorites(52, [report](auto list, auto error) {
            report(list.has_value(), list ? list->size() : 0, error.has_value());
        });
    };
    // An empty array means "no list" for servers and favourites, but a list of size 0 for
    // countries. One element of the wrong type costs the whole country list, so DE is lost along
    // with the 5, and still no error is reported.
    const Case cases[] = {
        {"empty server list", FakeReply::json(200, json::array()), servers, false, 0},
        {"empty country list", FakeReply::json(200, json::array()), countries, true, 0},
        {"one bad country fails the list",
         FakeReply::json(200, json::array({{{"countrycode", "DE"}}, {{"countrycode", 5}}})),
         countries, false, 0},
        {"empty favourites", FakeReply::json(200, json::array()), favorites, false, 0},
        {"202 gives no list", FakeReply::empty(202), countries, false, 0},
    };
    for (const Case &c : cases) {
        // Servers, countries and default favourites are all fetched from this one path, so a
        // single queue serves every case.
        service.enqueue("GET", "/mv/servers", c.reply);
        std::optional<std::tuple<bool, std::size_t, bool>> got;
        c.call([&](bool hasList, std::size_t size, bool error) { got = {hasList, size, error}; });
        wait([&] { return got.has_value(); });
        EXPECT_EQ(std::get<0>(*got), c.hasList) << c.name;
        EXPECT_EQ(std::get<1>(*got), c.size) << c.name;
        EXPECT_FALSE(std::get<2>(*got)) << c.name;
    }

    std::optional<LocationList> items;
    // Nothing is queued now, so the fake answers with its own favourites, which mix a server with
    // two countries in one list.
    api->getDefaultFavorites(52, [&](auto list, auto) { items = list.value_or(LocationList{}); });
    wait([&] { return items.has_value(); });
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[0]->equatableString(), "Server:1031");
    EXPECT_EQ((*items)[1]->equatableString(), "Country:NLSection:downloading");
    EXPECT_EQ((*items)[2]->equatableString(), "Country:USSection:streaming");
}

TEST_F(ApiTransportTest, ServerAndCountryListsArriveRecordForRecord) {
    signIn();
    // Lenient values, a nested and a flat place, and a member given twice (the later counts).
    service.enqueue("GET", "/mv/servers",
                    FakeReply::text(200,
                                    R"([{"id": "7", "id": 8, "name": "de-1", "countrycode": "DE",
                                         "city": "Berlin", "Max_Users": "200", "totalusers": 50,
                                         "full": "1", "configurations": [{"type": "ipsec"}]},
                                        {"id": 9, "location": {"countrycode": "AT",
                                         "city": "Wien", "latitude": "48.2"},
                                         "statistics": {"totalusers": 1, "maxusers": 4}}])",
                                    "application/json"));
    std::optional<ServerList> servers;
    // A missing list is turned into an empty one, so the wait still ends and the size check below
    // reports the failure.
    api->getServers(50, "DE", std::nullopt, std::nullopt,
                    [&](auto list, auto) { servers = list.value_or(ServerList{}); });
    wait([&] { return servers.has_value(); });
    ASSERT_EQ(servers->size(), 2u);
    const Server &first = *(*servers)[0];
    // The id is given first as the string "7" and then as the number 8, and the later value wins.
    EXPECT_EQ(first.id(), 8);
    EXPECT_EQ(first.name(), "de-1");
    EXPECT_EQ(first.location()->city, "Berlin");
    // 50 users of 200 make a load of 25 percent, read from the flat members. The second server
    // reaches the same 25 from 1 of 4 in its nested statistics.
    EXPECT_EQ(first.statistics().load(), 25);
    EXPECT_TRUE(first.isFull());
    ASSERT_EQ(first.configurations().size(), 1u);
    EXPECT_EQ(first.configurations()[0].type, APIProtocol::ipsec);
    const Server &second = *(*servers)[1];
    EXPECT_EQ(second.countryCode(), "AT");
    // The latitude arrives as the string "48.2" and is read as a number, just as the string "1"
    // above counts as true for full.
    EXPECT_EQ(second.location()->latitude, 48.2);
    EXPECT_EQ(second.statistics().load(), 25);

    service.enqueue("GET", "/mv/servers",
                    FakeReply::text(200,
                                    R"([{"countrycode": "DE", "type": "2", "max_users": 10},
                                        {"countrycode": "FR", "full": true, "name": "x"}])",
                                    "application/json"));
    std::optional<CountryList> countries;
    api->getCountries(44, std::nullopt, std::nullopt,
                      [&](auto list, auto) { countries = list.value_or(CountryList{}); });
    wait([&] { return countries.has_value(); });
    ASSERT_EQ(countries->size(), 2u);
    // The section follows from the type, which is the string "2" in the reply.
    EXPECT_EQ((*countries)[0]->section(), LocationSection::streaming);
    EXPECT_EQ((*countries)[0]->maxUsers(), 10);
    EXPECT_TRUE((*countries)[1]->isFull());
    EXPECT_EQ((*countries)[1]->serviceName(), "x");

    // A bad element early and a broken text later: the text's fault is what counts.
    service.enqueue(
        "GET", "/mv/servers",
        FakeReply::text(200, R"([{"id": 1}, {"countrycode": "DE", )", "application/json"));
    std::optional<std::optional<ApiError>> error;
    api->getServers(50, "DE", std::nullopt, std::nullopt, [&](auto, auto e) { error = e; });
    wait([&] { return error.has_value(); });
    ASSERT_TRUE(error->has_value() && (*error)->decodingError());
    // The text breaks off inside its second element, so the error must name corrupt data rather
    // than a fault in the first element.
    EXPECT_EQ((*error)->decodingError()->kind(), DecodingError::Kind::dataCorrupted);
}

TEST_F(ApiTransportTest, OneDroppedConnectionGivesExactlyTwoAttemptsAboutASecondApart) {
    // No manual scheduler is installed here, so this test measures the retry delay in real time.
    QList<double> seenAt;
    QElapsedTimer clock;
    clock.start();
    // The observer refers to locals of this test and is therefore removed before the test ends.
    service.setObserver([&](const FakeRequest &request) {
        if (request.path == "/mv/status") seenAt.append(double(clock.elapsed()) / 1000.0);
    });
    // Just the first request is dropped. The retry finds no queued reply and gets the fake's usual
    // status.
    service.enqueue("GET", "/mv/status", FakeReply::dropped());
    Reply reply;
    startStatus(reply);
    wait([&] { return reply.calls > 0; });
    QCoreApplication::processEvents();
    service.setObserver(nullptr);

    EXPECT_EQ(reply.calls, 1);
    EXPECT_EQ(reply.result.status, 200);
    ASSERT_EQ(seenAt.size(), 2);
    // The first delay is e to the power 0, one second. The tolerance of 0.3 allows for connecting
    // again and for a busy machine.
    EXPECT_NEAR(seenAt[1] - seenAt[0], 1.0, 0.3);
}

TEST_F(ApiTransportTest, HostileRepliesEndInTimeWithAnError) {
    ManualScheduler scheduler;
    Scheduler::setShared(&scheduler);
    HttpClient &session = ApiVersion1::sessionManager();
    // The session is shared by the whole process, so its limits are saved here and put back at the
    // end. Otherwise later tests would run with the tight ones.
    const HttpClient::Limits saved = session.limits();
    HttpClient::Limits limits = saved;
    limits.maxReplyBytes = 1024 * 1024;
    // The trickled reply would need 1,000 times 50 ms, or 50 seconds. Each attempt is cut off
    // after 0.8 seconds instead, so six attempts take about 4.8 seconds.
    limits.attemptTimeoutMs = 800;
    session.setLimits(limits);

    QByteArray deepObject;
    for (int i = 0; i < 20'000; ++i) deepObject += R"({"a":)";
    deepObject += '1' + QByteArray(20'000, '}');
    struct Case {
        const char *name;
        FakeReply reply;
        std::optional<ApiError> error;
        qsizetype attempts;
    };
    // Timeouts are the one case that is retried, which gives the first attempt plus five more. A
    // reply over the 1 MiB limit is refused at once, whether or not its size was announced, and so
    // is the redirect. A 200 that does not decode gives neither a status nor an error from this
    // call.
    const Case cases[] = {
        {"an array 20,000 deep",
         FakeReply::text(200, QByteArray(20'000, '[') + QByteArray(20'000, ']'),
                         "application/json"),
         std::nullopt, 1},
        {"an object 20,000 deep", FakeReply::text(200, deepObject, "application/json"),
         std::nullopt, 1},
        {"a gibibyte", FakeReply::huge(qint64(1) << 30), ApiError(ResponseError::replyTooLarge), 1},
        {"a gibibyte unannounced", FakeReply::huge(qint64(1) << 30, false),
         ApiError(ResponseError::replyTooLarge), 1},
        {"one byte every 50 ms", FakeReply::trickled(QByteArray(1000, ' '), 0.05),
         ApiError(ResponseError::notReachable), 6},
        {"not JSON", FakeReply::text(200, "oauth_token=abc&oauth_token_secret=def"), std::nullopt,
         1},
        {"a redirect to another origin",
         FakeReply::empty(302).withHeader("Location", "https://elsewhere.invalid/mv/status"),
         ApiError(ResponseError::redirectRefused), 1},
    };
    for (const Case &c : cases) {
        service.clearRequests();
        // The reply is set rather than queued, because all six attempts of the slow case have to
        // meet it.
        service.setReply("GET", "/mv/status", c.reply);
        std::optional<std::optional<ApiError>> error;
        int calls = 0;
        api->getStatus([&](auto status, auto e) {
            EXPECT_FALSE(status.has_value()) << c.name;
            ++calls;
            error = e;
        });
        // The scheduler is manual while the attempt timeout runs in real time, so the loop waits
        // for a failure and then fires the retry it left behind.
        while (!error.has_value()) {
            wait([&] { return error.has_value() || scheduler.pendingCount() > 0; });
            if (scheduler.pendingCount() > 0) scheduler.advance(scheduler.nextDueIn());
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(*error, c.error) << c.name;
        EXPECT_EQ(service.requests("/mv/status").size(), c.attempts) << c.name;
    }
    // Replies that were set stay in force until they are cleared.
    service.clearReplies();
    session.setLimits(saved);
}

TEST_F(ApiTransportTest, AServerListThatDoesNotDecodeIsADecodingErrorNotAnEmptyList) {
    signIn();
    struct Case {
        const char *name;
        FakeReply reply;
        bool decodingError;
    };
    // A server list keeps the two outcomes apart: a body that is no list of servers gives a
    // decoding error, while an empty array gives no list and no error.
    const Case cases[] = {
        {"not JSON", FakeReply::text(200, "<html>maintenance</html>", "text/html"), true},
        {"an object", FakeReply::json(200, {{"servers", json::array()}}), true},
        {"an element that is no server", FakeReply::json(200, json::array({1})), true},
        {"empty", FakeReply::json(200, json::array()), false},
    };
    for (const Case &c : cases) {
        service.enqueue("GET", "/mv/servers", c.reply);
        std::optional<std::optional<ApiError>> error;
        // Starts as true, so that the check below passes only if the callback has really reported
        // a missing list.
        bool gotList = true;
        api->getServers(50, "DE", std::nullopt, std::nullopt, [&](auto list, auto e) {
            gotList = list.has_value();
            error = e;
        });
        wait([&] { return error.has_value(); });
        EXPECT_FALSE(gotList) << c.name;
        EXPECT_EQ(error->has_value() && (*error)->decodingError().has_value(), c.decodingError)
            << c.name;
        if (!c.decodingError) {
            EXPECT_FALSE(error->has_value()) << c.name;
        }
    }
}

TEST_F(ApiTransportTest, DecodedRepliesCompleteOnTheMainQueueOnceAndInOrder) {
    signIn();
    QList<int> order;
    bool allOnMain = true;
    for (int i = 0; i < 3; ++i) {
        // The replies come at 0, 50 and 100 ms, and the broken one at 200 ms, so the four arrive
        // one after another.
        service.enqueue("GET", "/mv/servers", FakeReply::json(200, json::array()).after(0.05 * i));
    }
    service.enqueue("GET", "/mv/servers", FakeReply::text(200, "[", "application/json").after(0.2));
    for (int i = 0; i < 3; ++i) {
        // The index is copied because the loop variable is gone when the callback runs. The other
        // locals are held by reference and stay alive through the wait below.
        api->getServers(50, "DE", std::nullopt, std::nullopt, [&, i](auto, auto) {
            allOnMain = allOnMain && MainQueue::isMainThread();
            order.append(i);
        });
    }
    // A reply that does not decode keeps its place too.
    std::optional<std::size_t> servers;
    // This fourth call uses the same path and so receives the broken text. It must still complete,
    // in last place.
    api->getCandidateServers(50, std::nullopt, std::nullopt, [&](auto list, auto) {
        allOnMain = allOnMain && MainQueue::isMainThread();
        servers = list ? list->size() : 0;
        order.append(3);
    });
    wait([&] { return order.size() == 4; });
    // A callback that ran twice would add a fifth entry to order now, and the comparison with the
    // four expected ones would fail.
    QCoreApplication::processEvents();
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(order, QList<int>({0, 1, 2, 3}));
}
