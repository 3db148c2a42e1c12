/*
 * Checks the JSON that goes to the help desk and the reading of its replies without any network.
 * Replies are built by hand as HttpResponse values and given to the parse functions, whose
 * completion has to run before they return, since the results are read right after the call.
 * Request bodies are compared as JSON values and not as text. Only the test of the upload address
 * changes shared state, the deployment settings, and it puts default ones back at its end.
 */
#include <gtest/gtest.h>

#include "app/feedback/Zendesk.h"
#include "platform/bundle/DeploymentSettings.h"

#include <limits>

namespace {

using json = nlohmann::json;

struct TicketOutcome {
    std::optional<ZendeskTicket> ticket;
    std::optional<ZendeskError> error;
    int calls = 0;
};

// Collects what the completion got. Nothing waits here: a completion that ran later would leave
// calls at 0 and fail the check for exactly one.
TicketOutcome parse(const QByteArray &body, int status) {
    HttpResponse response;
    response.status = status;
    response.body = body;
    TicketOutcome outcome;
    Zendesk::parseTicketResponse(
        response, [&](std::optional<ZendeskTicket> ticket, std::optional<ZendeskError> error) {
            outcome.ticket = std::move(ticket);
            outcome.error = std::move(error);
            ++outcome.calls;
        });
    return outcome;
}

}  // namespace

TEST(TicketVocabulary, ConstructsFromRawValuesExactly) {
    EXPECT_EQ(zendeskTicketType("Bug"), ZendeskTicketType::bug);
    EXPECT_EQ(zendeskTicketType("Feedback"), ZendeskTicketType::feedback);
    EXPECT_EQ(zendeskTicketType("Suggestion"), ZendeskTicketType::suggestion);
    // The raw values are matched with their case, so "bug" is no type although "Bug" is one.
    EXPECT_EQ(zendeskTicketType("bug"), std::nullopt);
    EXPECT_EQ(zendeskTicketType(""), std::nullopt);

    EXPECT_EQ(zendeskCustomFields(31535749), ZendeskCustomFields::mvUserName);
    // This id is larger than 32 bits can hold (4294967295 at most), so a lookup through a 32-bit
    // integer would miss it.
    EXPECT_EQ(zendeskCustomFields(360006266078), ZendeskCustomFields::operatingSystem2);
    EXPECT_EQ(zendeskCustomFields(12345), std::nullopt);
    // Every id round-trips, and none is given twice.
    for (ZendeskCustomFields field : allZendeskCustomFields()) {
        // If two fields shared an id, the lookup could give back only one of them and the check
        // would fail for the other.
        EXPECT_EQ(zendeskCustomFields(rawValue(field)), field) << rawValue(field);
    }
    // The two ends pin the order of the list, which the loop above would not notice.
    EXPECT_EQ(allZendeskCustomFields().front(), ZendeskCustomFields::operatingSystemInternal);
    EXPECT_EQ(allZendeskCustomFields().back(), ZendeskCustomFields::vpnLog);
}

// The expected bodies are written out in full, so a key that is added, dropped or moved to another
// level fails the comparison.
TEST(TicketBody, CarriesRequesterSubjectCommentAndFieldsInOrder) {
    struct Case {
        const char *what;
        // Absent is not the same as empty here, yet the body must have its "body" key either way:
        // no message gives "", and no fields give an empty list, not null.
        std::optional<QString> message;
        std::optional<QList<ZendeskCustomField>> fields;
        QStringList uploads;
        json expected;
    };
    const json requester = {{"name", "Ada"}, {"email", "ada@example.com"}};
    const Case cases[] = {
        {"no message and no fields: empty body and empty list",
         std::nullopt,
         std::nullopt,
         {},
         {{"request",
           {{"requester", requester},
            {"subject", "Hi"},
            {"comment", {{"body", ""}}},
            {"custom_fields", json::array()}}}}},
        {"fields in their order, ids as 64-bit integers, values unchanged",
         QStringLiteral("it broke\n"),
         QList<ZendeskCustomField>{{ZendeskCustomFields::operatingSystem2, "linux"},
                                   {ZendeskCustomFields::name, "  spaced  "}},
         {},
         {{"request",
           {{"requester", requester},
            {"subject", "Hi"},
            {"comment", {{"body", "it broke\n"}}},
            {"custom_fields",
             {{{"id", 360006266078}, {"value", "linux"}},
              {{"id", 31535969}, {"value", "  spaced  "}}}}}}}},
        {"uploads go with the first comment",
         QStringLiteral("see file"),
         QList<ZendeskCustomField>{},
         {"tok-1"},
         {{"request",
           {{"requester", requester},
            {"subject", "Hi"},
            {"comment", {{"body", "see file"}, {"uploads", {"tok-1"}}}},
            {"custom_fields", json::array()}}}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            Zendesk::ticketBody("Ada", "ada@example.com", "Hi", c.message, c.fields, c.uploads),
            c.expected)
            << c.what;
    }
    // The type is checked separately because the JSON library counts 5 and 5.0 as equal, so the
    // comparisons above would also accept an id written as a floating-point number.
    EXPECT_TRUE(
        Zendesk::customFieldsJson({{ZendeskCustomFields::mtr, "x"}})[0]["id"].is_number_integer());
}

// The status is handed in but must not decide: a complete ticket counts even with 500, and a body
// without one is an error even with 200 or 201.
TEST(TicketReply, GivesTheTicketOrTheErrorByTheBodyAlone) {
    struct Case {
        const char *what;
        QByteArray body;
        int status;
        std::optional<ZendeskTicket> ticket;
        // The exact error text, or only its start for the decoder's own errors.
        QString error;
        bool exact;
    };
    // The members stand in the order subject, id, requester_id.
    const ZendeskTicket created{QStringLiteral("Hi"), 17, 42};
    const QByteArray helpDeskError = R"({"error":"RecordInvalid","description":"no"})";
    // Three outcomes are told apart. An empty body gives a fixed text, an object whose request is
    // absent or null gives the body quoted, and anything else that doesn't decode gives the
    // decoder's message behind a fixed start. The two large ids mark the edge: 9223372036854775807
    // is the largest qint64 and is read exactly, while one more must fail and not wrap around.
    const Case cases[] = {
        {"complete ticket",
         R"({"request":{"id":17,"requester_id":42,"subject":"Hi","x":1}})",
         201,
         created,
         {},
         true},
        {"any status with a complete ticket",
         R"({"request":{"id":17,"requester_id":42,
         "subject":"Hi"}})",
         500,
         created,
         {},
         true},
        {"no body", "", 201, std::nullopt, "Could not create ticket with this input parameters",
         true},
        {"error object without request", helpDeskError, 422, std::nullopt,
         "Could not create ticket. Response: " + QString::fromUtf8(helpDeskError), true},
        {"request null", R"({"request":null})", 200, std::nullopt,
         R"(Could not create ticket. Response: {"request":null})", true},
        {"no requester_id", R"({"request":{"id":17,"subject":"Hi"}})", 201, std::nullopt,
         "The reply could not be read: ", false},
        {"null subject", R"({"request":{"id":17,"requester_id":42,"subject":null}})", 201,
         std::nullopt, "The reply could not be read: ", false},
        {"id as text", R"({"request":{"id":"17","requester_id":42,"subject":"Hi"}})", 201,
         std::nullopt, "The reply could not be read: ", false},
        {"id beyond 64 bits", R"({"request":{"id":9223372036854775808,"requester_id":42,
         "subject":"Hi"}})",
         201, std::nullopt, "The reply could not be read: ", false},
        {"id with a fraction", R"({"request":{"id":17.5,"requester_id":42,"subject":"Hi"}})", 201,
         std::nullopt, "The reply could not be read: ", false},
        {"largest id",
         R"({"request":{"id":9223372036854775807,"requester_id":42,"subject":"Hi"}})",
         201,
         ZendeskTicket{QStringLiteral("Hi"), std::numeric_limits<qint64>::max(), 42},
         {},
         true},
        {"web error page", "<html><body>502 Bad Gateway</body></html>", 502, std::nullopt,
         "The reply could not be read: ", false},
        {"JSON array", "[]", 200, std::nullopt, "The reply could not be read: ", false},
    };
    for (const Case &c : cases) {
        const TicketOutcome outcome = parse(c.body, c.status);
        EXPECT_EQ(outcome.calls, 1) << c.what;
        // Covers failures too, since two empty optionals are equal: a half-read ticket handed over
        // next to an error would fail here.
        EXPECT_EQ(outcome.ticket, c.ticket) << c.what;
        if (c.ticket) {
            EXPECT_FALSE(outcome.error) << c.what;
            continue;
        }
        ASSERT_TRUE(outcome.error) << c.what;
        const QString text = outcome.error->localizedDescription();
        EXPECT_EQ(text, outcome.error->text) << c.what;
        if (c.exact) {
            EXPECT_EQ(text, c.error) << c.what;
        } else {
            // The text must be longer than its fixed start, so that the decoder's own reason
            // really follows it.
            EXPECT_TRUE(text.startsWith(c.error) && text.size() > c.error.size())
                << c.what << ": " << text.toStdString();
        }
    }
}

// Absent members leave no key at all, not a null. With everything absent the result is still an
// object, {}.
TEST(TicketReply, EncodesOnlyTheFieldsPresent) {
    ZendeskTicketWrapper wrapper;
    EXPECT_EQ(wrapper.encode(), json::object());
    wrapper.request = ZendeskTicket{std::nullopt, 5, std::nullopt};
    EXPECT_EQ(wrapper.encode(), (json{{"request", {{"id", 5}}}}));
    wrapper.request = ZendeskTicket{QStringLiteral("s"), 5, 6};
    // Goes through encode() and back, so both directions must agree on the key names.
    EXPECT_EQ(ZendeskTicketWrapper::decode(wrapper.encode()).request, wrapper.request);
}

TEST(UploadReply, GivesTheTokenOrSaysWhyNot) {
    struct Case {
        const char *what;
        QByteArray body;
        // -1: the attempt timed out.
        int status;
        std::optional<QString> token;
        // Whether the error has a message for the user. A refusal for size and a timeout have one;
        // a server fault, no answer and an empty token don't.
        bool toldToUser;
    };
    const Case cases[] = {
        {"token", R"({"upload":{"token":"abc","attachment":{}}})", 201, "abc", false},
        {"refused as too large", R"({"error":"too large"})", 413, std::nullopt, true},
        {"server fault", "<html>oops</html>", 503, std::nullopt, false},
        {"no answer", "", 0, std::nullopt, false},
        {"too slow to send", "", -1, std::nullopt, true},
        {"empty token", R"({"upload":{"token":""}})", 201, std::nullopt, false},
    };
    for (const Case &c : cases) {
        HttpResponse response;
        // A timed-out attempt has no HTTP status, so -1 becomes 0. That makes it look just like
        // the case without an answer, status 0 and an empty body, and only the failure value set
        // below tells the two apart.
        response.status = std::max(c.status, 0);
        response.body = c.body;
        if (c.status < 0) response.failure = HttpFailure::timedOut;
        int calls = 0;
        Zendesk::parseUploadResponse(
            response, [&](std::optional<QString> token, std::optional<ZendeskError> error) {
                ++calls;
                EXPECT_EQ(token, c.token) << c.what;
                // Exactly one of token and error is given, never both and never neither.
                EXPECT_EQ(error.has_value(), !c.token) << c.what;
                if (error) {
                    EXPECT_EQ(!error->userMessage.isEmpty(), c.toldToUser) << c.what;
                }
            });
        EXPECT_EQ(calls, 1) << c.what;
    }
}

// A raw & would start another query item and a raw # would end the query. Each is escaped, & as
// %26, = as %3D, the space as %20 and # as %23, so the whole name stays the value of filename.
TEST(UploadAddress, KeepsAnyFileNameOneQueryValue) {
    DeploymentSettings settings;
    settings.helpDeskHost = QStringLiteral("help.example.test");
    DeploymentSettings::setShared(settings);
    EXPECT_EQ(
        Zendesk::uploadUrl(QStringLiteral("a&b=c #1.txt")).toEncoded(),
        QByteArray("https://help.example.test/api/v2/uploads.json?filename=a%26b%3Dc%20%231.txt"));
    // There is no fixture here to do it, so the test itself takes its host out of the shared
    // settings again.
    DeploymentSettings::setShared(DeploymentSettings());
}
