/*
 * Pins the small value types of the API client: which texts and numbers they convert to and from,
 * which inputs they refuse, and how errors compare and describe themselves. A lookup from a raw
 * value gives nullopt for anything unlisted, so the refused inputs matter here as much as the
 * accepted ones. Tables of cases hold the longer lists and are walked in loops. The last test
 * turns to merging maps with +=. Each test builds its own values and needs no service, so their
 * order does not matter.
 */
#include "api/client/ApiEnvironment.h"
#include "api/client/ApiError.h"
#include "api/client/ApiNotification.h"
#include "api/client/ApiUrl.h"
#include "api/client/DictionaryMerge.h"
#include "api/client/HttpStatus.h"
#include "api/client/LoginError.h"
#include "api/client/LoginResponseType.h"
#include "api/client/ResponseError.h"
#include "api/client/ServerProtocol.h"

#include <gtest/gtest.h>
#include <QHash>
#include <QVariantMap>
#include <map>

TEST(ApiUrl, EachEnvironmentReadsOnlyItsOwnHost) {
    const ApiUrl urls("live.example", "beta.example", "dev.example", "live.example");
    EXPECT_EQ(urls.hostname(ApiEnvironment::live), "live.example");
    EXPECT_EQ(urls.hostname(ApiEnvironment::beta), "beta.example");
    EXPECT_EQ(urls.hostname(ApiEnvironment::dev), "dev.example");
    EXPECT_EQ(urls.hostname(ApiEnvironment::staging), "live.example");
    EXPECT_EQ(urls.baseUrl(ApiEnvironment::live), "https://live.example/mv");

    // An environment without a host does not borrow another one's. baseUrl adds the scheme and
    // path without looking at the host, so the result is a URL with no host in it, not an error.
    const ApiUrl partial("live.example", "", "", "");
    EXPECT_EQ(partial.hostname(ApiEnvironment::beta), "");
    EXPECT_EQ(partial.baseUrl(ApiEnvironment::beta), "https:///mv");
}

TEST(ApiNotification, NamesAreExactlyTheRawValues) {
    EXPECT_EQ(notificationName(ApiNotification::DidLogin), "DidLogin");
    EXPECT_EQ(notificationName(ApiNotification::DidLogout), "DidLogout");
    EXPECT_EQ(apiNotificationFromRawValue(u"DidLogout"), ApiNotification::DidLogout);
    // The lookup neither trims nor folds case: a trailing space or line feed is enough to miss.
    for (const char16_t *text : {u"didlogout", u"DidLogout ", u"", u"DidLogin\n"}) {
        EXPECT_EQ(apiNotificationFromRawValue(text), std::nullopt);
    }
}

TEST(ServerProtocol, OnlyUpperCaseTexts) {
    EXPECT_EQ(rawValue(ServerProtocol::l2tp), "L2TP");
    EXPECT_EQ(rawValue(ServerProtocol::ipsec), "IPSEC");
    EXPECT_EQ(serverProtocolFromRawValue(u"IPSEC"), ServerProtocol::ipsec);
    // Lower and mixed case are refused, not folded, so a caller has to pass the text exactly as
    // rawValue gives it.
    EXPECT_EQ(serverProtocolFromRawValue(u"ipsec"), std::nullopt);
    EXPECT_EQ(serverProtocolFromRawValue(u"L2tp"), std::nullopt);
}

TEST(ResponseError, EqualityAndTexts) {
    EXPECT_EQ(ResponseError::generic("a"), ResponseError::generic("a"));
    // For generic errors the text is part of the value, so two with different texts differ
    // although their kind is the same.
    EXPECT_NE(ResponseError::generic("a"), ResponseError::generic("b"));
    EXPECT_NE(ResponseError::generic("a"), ResponseError(ResponseError::unknownError));
    // A bare constant compares equal to a ResponseError made from it, so callers can test an error
    // against a constant without wrapping it.
    EXPECT_EQ(ResponseError(ResponseError::badRequest), ResponseError::badRequest);
    EXPECT_NE(ResponseError(ResponseError::badRequest), ResponseError::maximumActivationsReached);
    EXPECT_EQ(ResponseError(ResponseError::genericError), ResponseError::generic(""));

    struct Case {
        ResponseError error;
        const char *text;
    };
    // localizedDescription leaves out the text a generic error carries: "body" does not appear in
    // the result. The comparison is letter for letter, final stops included.
    const Case cases[] = {
        {ResponseError::generic("body"), "Generic error"},
        {ResponseError::unknownError, "Unknown error"},
        {ResponseError::badRequest, "Request error."},
        {ResponseError::unauthorized, "The user is not authorized."},
        {ResponseError::paymentRequired, "Payment required."},
        {ResponseError::forbidden, "Forbidden."},
        {ResponseError::notFound, "Not found."},
        {ResponseError::maximumActivationsReached, "Maximum ativations reached."},
        {ResponseError::notReachable, "API not reachable."},
    };
    for (const auto &c : cases) EXPECT_EQ(c.error.localizedDescription(), c.text);
    // description, unlike localizedDescription, names the kind and shows the text of a generic
    // error in quotes, with the quotes inside it escaped. Kinds without a text give just their
    // name.
    EXPECT_EQ(ResponseError::generic("Service \"down\"").description(),
              R"(genericError("Service \"down\""))");
    EXPECT_EQ(ResponseError(ResponseError::notFound).description(), "notFound");
}

TEST(LoginError, FromResponseTextMatchesUpperCasedPrefixesInOrder) {
    struct Case {
        const char *text;
        std::optional<LoginError> expected;
    };
    // The reply is upper-cased, then has to begin with a known text: "invalid consumer key given"
    // becomes "INVALID CONSUMER KEY GIVEN", and the word after the prefix is ignored. "maximum
    // activations reached" gives nothing because it stops short of the full prefix, which runs on
    // to "UPGRADE REQUIRED". A leading space also prevents a match, as nothing is trimmed.
    const Case cases[] = {
        {"not logged in, please sign in", LoginError::loginRequired},
        {"invalid consumer key given", LoginError::invalidConsumerKey},
        {"INVALID CONSUMER ACCESS RIGHTS", LoginError::invalidConsumerRights},
        {"Maximum activations reached - upgrade required!", LoginError::upgradeRequired},
        {"consumer key missing or invalid", LoginError::consumerKeyMissing},
        {"maximum activations reached", std::nullopt},
        {"", std::nullopt},
        {" NOT LOGGED IN", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(loginErrorFromResponseText(c.text), c.expected) << c.text;
    EXPECT_EQ(responseText(LoginError::noOauthToken), "");
    EXPECT_EQ(responseText(LoginError::qlUserMigrationRequired), "");
    EXPECT_EQ(responseText(LoginError::upgradeRequired),
              "MAXIMUM ACTIVATIONS REACHED - UPGRADE REQUIRED");
}

// Stricter than loginErrorFromResponseText: the text is neither upper-cased nor matched by prefix,
// so one trailing space is enough to refuse it.
TEST(LoginResponseType, AcceptsOnlyTheExactTexts) {
    EXPECT_EQ(loginResponseTypeFromRawValue(u"NOT LOGGED IN"), LoginResponseType::loginRequired);
    EXPECT_EQ(loginResponseTypeFromRawValue(u"not logged in"), std::nullopt);
    EXPECT_EQ(loginResponseTypeFromRawValue(u"NOT LOGGED IN "), std::nullopt);
    EXPECT_EQ(rawValue(LoginResponseType::consumerKeyMissing), "CONSUMER KEY MISSING OR INVALID");
}

TEST(HttpStatus, KnownCodesOnly) {
    EXPECT_EQ(httpStatusFromRawValue(200), HttpStatus::ok);
    EXPECT_EQ(httpStatusFromRawValue(429), HttpStatus::tooManyRequests);
    // Being a number in the usual range of status codes is not enough; a code that is not listed
    // gives nullopt, just as a negative one does.
    EXPECT_EQ(httpStatusFromRawValue(418), std::nullopt);
    EXPECT_EQ(httpStatusFromRawValue(-1), std::nullopt);
    EXPECT_EQ(rawValue(HttpStatus::serverError), 500);
}

TEST(ApiError, TellsTheKindsApart) {
    // An ApiError is made directly from the error it holds. The accessor for that kind returns it,
    // the one for another kind returns nullopt, and description passes on the held error's own
    // text.
    const ApiError unreachable = ResponseError::notReachable;
    EXPECT_EQ(unreachable.responseError(), ResponseError::notReachable);
    EXPECT_EQ(unreachable.loginError(), std::nullopt);
    EXPECT_EQ(unreachable.description(), "notReachable");

    const ApiError login = LoginError::qlUserMigrationRequired;
    EXPECT_EQ(login.loginError(), LoginError::qlUserMigrationRequired);
    EXPECT_EQ(login.responseError(), std::nullopt);

    // A decoding error describes itself as its kind, the last argument in brackets, then the
    // message.
    const ApiError notLoggedIn =
        DecodingError(DecodingError::Kind::valueNotFound, {}, "Not logged in Error.", "ApiItem");
    EXPECT_TRUE(notLoggedIn.decodingError());
    EXPECT_EQ(notLoggedIn.description(), "valueNotFound(ApiItem): Not logged in Error.");
    EXPECT_NE(unreachable, login);
}

TEST(DictionaryMerge, RightSideWinsAndLeftOnlyKeysStay) {
    QVariantMap headers{{"Accept", "text/html"}, {"Host", "api.example"}};
    // Accept is on both sides and takes the right value, Host is only on the left and stays, and
    // X-Extra is added.
    headers += QVariantMap{{"Accept", "application/json"}, {"X-Extra", 1}};
    EXPECT_EQ(
        headers,
        (QVariantMap{{"Accept", "application/json"}, {"Host", "api.example"}, {"X-Extra", 1}}));

    QVariantMap unchanged{{"a", 1}};
    unchanged += QVariantMap{};
    EXPECT_EQ(unchanged, (QVariantMap{{"a", 1}}));

    QHash<QString, QString> empty;
    const QHash<QString, QString> right{{"k", "v"}};
    empty += right;
    EXPECT_EQ(empty, right);

    // The same rule for standard maps: b goes from 2 to 3, a stays and c is added.
    // std::map::insert would have kept b at 2.
    std::map<std::string, int> standard{{"a", 1}, {"b", 2}};
    standard += std::map<std::string, int>{{"b", 3}, {"c", 4}};
    EXPECT_EQ(standard, (std::map<std::string, int>{{"a", 1}, {"b", 3}, {"c", 4}}));
}
