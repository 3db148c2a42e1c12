// The ticket client and the form's sender against the fake help desk over real HTTPS.
#include <gtest/gtest.h>

#include "FakeService.h"
#include "app/feedback/FeedbackForm.h"
#include "app/feedback/FeedbackSender.h"
#include "platform/bundle/DeploymentSettings.h"
#include "support/OutsizedJson.h"
#include "support/TestHome.h"

#include <sys/stat.h>
#include <QFile>
#include <QTemporaryDir>

namespace {

using json = nlohmann::json;
using F = ZendeskCustomFields;

// Limit for a wait on a reply. Running out of it fails the expectation in send(), so a completion
// that is lost shows as a failure and not as a hang.
constexpr int kPatience = 20'000;

// What the completion handed over. The calls are counted separately because a second completion
// would overwrite the first one's ticket and error without a trace.
struct HelpDeskOutcome {
    std::optional<ZendeskTicket> ticket;
    std::optional<ZendeskError> error;
    int calls = 0;
};

// Each test gets its own running service, and the client reaches it through the shared deployment
// settings, not through an argument. Within a test the service is one and the same, so loops over
// cases must clear what it has recorded.
class HelpDesk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        // The shared settings outlast the test. TearDown() puts default ones in their place, so a
        // later test can't reach for this service after it is gone.
        DeploymentSettings::setShared(service.deploymentSettings());
        // These values go to feedbackCustomFields() in ticket(), so the fields can be built
        // without asking the machine the tests run on.
        environment.productName = QStringLiteral("Quorlin VPN");
        environment.shortVersion = QStringLiteral("1.2");
        environment.buildVersion = QStringLiteral("345");
        environment.systemVersion = QStringLiteral("Linux 6.1");
        environment.accountUserName = QStringLiteral("alex");
        environment.logText = QStringLiteral("12:00:01 INFO [AppDelegate] signed in\n");
    }
    void TearDown() override { DeploymentSettings::setShared(DeploymentSettings()); }

    // A complete ticket without a file; a test that needs one sets attachmentPath on the result.
    // The message holds a line break and a letter outside ASCII, so both have to survive the way
    // through JSON. withLog adds one custom field, ten in place of nine.
    FeedbackTicket ticket(bool withLog) const {
        return {QStringLiteral("Ada Lovelace"),
                QStringLiteral("ada@example.com"),
                QStringLiteral("Tunnel drops"),
                QStringLiteral("It drops after sleep.\n\u00e9"),
                feedbackCustomFields(ZendeskTicketType::bug, QStringLiteral("Ada Lovelace"),
                                     withLog, environment),
                std::nullopt};
    }

    // Turns the sender's asynchronous completion into a return value. The lambda writes to the
    // local outcome, which is why the wait has to come before the return.
    HelpDeskOutcome send(const FeedbackTicket &ticket) {
        HelpDeskOutcome outcome;
        FeedbackSender::send(
            ticket, [&](std::optional<ZendeskTicket> created, std::optional<ZendeskError> error) {
                outcome.ticket = std::move(created);
                outcome.error = std::move(error);
                ++outcome.calls;
            });
        // The wait asks for more than zero calls and not for exactly one, so two completions in
        // quick succession also end it and then show up in the callers' check of the count.
        EXPECT_TRUE(waitUntil([&] { return outcome.calls > 0; }, kPatience));
        return outcome;
    }

    // The file is closed when the function returns, so the bytes are written out before the sender
    // opens the path. An existing file of that name is emptied first.
    QString writeFile(const QString &name, const QByteArray &data) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }

    // No credential of any kind, and none of the client's secrets, in anything sent.
    void expectNoSecrets() {
        const DeploymentSettings settings = service.deploymentSettings();
        for (const FakeRequest &request : service.requests()) {
            for (const char *header : {"Authorization", "Cookie", "Proxy-Authorization"}) {
                EXPECT_FALSE(request.hasHeader(header)) << request.line().toStdString();
            }
            // Query, body and headers are put into one buffer, so a secret is found wherever in
            // the request it was placed.
            QByteArray everything = request.query + request.body;
            for (const auto &[name, value] : request.headers) everything += name + value;
            for (const QString &secret : {settings.oauthConsumerKey, settings.oauthConsumerSecret,
                                          QStringLiteral("OBFUSCATED")}) {
                EXPECT_FALSE(everything.contains(secret.toUtf8())) << secret.toStdString();
            }
        }
    }

    TestHome home;
    QTemporaryDir dir;
    FakeService service;
    FeedbackEnvironment environment;
};

}  // namespace

TEST_F(HelpDesk, TicketsArriveWithTheExactBodyAndHeaders) {
    // The length is given because the zero byte after "log" would otherwise end the data. It
    // counts 13 characters and the literal's own closing zero, 14 bytes. With 0xff among them the
    // data isn't valid UTF-8 either, so an upload treated as text would not arrive unchanged.
    const QByteArray fileBytes = QByteArray("log\0\xff\x01 binary", 14);
    struct Case {
        const char *what;
        bool withLog;
        std::optional<QByteArray> attachment;
    };
    const Case cases[] = {
        {"without the log", false, std::nullopt},
        {"with the log", true, std::nullopt},
        {"with the log and a file", true, fileBytes},
    };
    for (const Case &c : cases) {
        // The cases share one service. Without clearing, the second case would find two tickets
        // where exactly one is expected.
        service.clearRequests();
        service.helpDesk().clear();
        // The ticket is kept in a variable because the expected custom fields are read from it
        // further down.
        FeedbackTicket sent = ticket(c.withLog);
        // The space in the name has to be encoded in the upload's address and come back as a space
        // in the recorded file name.
        if (c.attachment) sent.attachmentPath = writeFile("crash report.txt", *c.attachment);

        const HelpDeskOutcome outcome = send(sent);
        ASSERT_TRUE(outcome.ticket) << c.what << ": " << outcome.error->text.toStdString();
        EXPECT_FALSE(outcome.error) << c.what;
        EXPECT_EQ(outcome.ticket->subject, "Tunnel drops") << c.what;
        EXPECT_EQ(outcome.calls, 1) << c.what;

        // Holds the token the fake gave out for the upload. The ticket must name this very token,
        // which ties the two requests together.
        QStringList tokens;
        if (c.attachment) {
            ASSERT_EQ(service.helpDesk().uploads.size(), 1) << c.what;
            const auto &upload = service.helpDesk().uploads.front();
            EXPECT_EQ(upload.fileName, "crash report.txt") << c.what;
            EXPECT_EQ(upload.data, *c.attachment) << c.what;
            const FakeRequest request = service.requests(FakeHelpDesk::uploadsPath()).front();
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.header("Content-Type"), "application/binary");
            EXPECT_EQ(request.header("Accept"), "application/json");
            tokens.append(upload.token);
        } else {
            EXPECT_TRUE(service.requests(FakeHelpDesk::uploadsPath()).isEmpty()) << c.what;
        }

        ASSERT_EQ(service.helpDesk().tickets.size(), 1) << c.what;
        const FakeRequest &request = service.helpDesk().tickets.front();
        EXPECT_EQ(request.method, "POST") << c.what;
        EXPECT_EQ(request.header("Content-Type"), "application/json") << c.what;
        EXPECT_EQ(request.header("Accept"), "application/json") << c.what;
        json comment = {{"body", "It drops after sleep.\n\u00e9"}};
        // The key exists only when there is a file; a ticket without one must not carry an empty
        // list. The braces around the single token make a JSON array of one element.
        if (!tokens.isEmpty()) comment["uploads"] = {tokens.front().toStdString()};
        json fields = json::array();
        // The expected list follows the ticket's own fields in their order, so this compares what
        // was sent with what was handed in. Whether the log made it into the fields is left to the
        // count below.
        for (const auto &field : sent.customFields) {
            fields.push_back({{"id", rawValue(field.key)}, {"value", field.value.toStdString()}});
        }
        const json expected = {
            {"request",
             {{"requester", {{"name", "Ada Lovelace"}, {"email", "ada@example.com"}}},
              {"subject", "Tunnel drops"},
              {"comment", comment},
              {"custom_fields", fields}}}};
        // Both sides are parsed JSON: the order of keys and the white space don't matter, but an
        // extra key, a missing one or a changed order in the field list fails.
        EXPECT_EQ(request.json(), expected) << c.what << "\n" << request.json().dump(2);
        EXPECT_EQ(request.json()["request"]["custom_fields"].size(), c.withLog ? 10u : 9u);
        // Runs inside the loop, since the next case clears the recorded requests.
        expectNoSecrets();
    }
}

TEST_F(HelpDesk, EveryFailureEndsOnceWithAnErrorAndNoHalfTicket) {
    struct Case {
        const char *what;
        // Queues the case's canned reply. It is called in the loop just before the send, so each
        // reply meets its own case's request and not an earlier one's.
        std::function<void()> arrange;
        bool withFile;
        // Start of the error's text; whether the user is told about the file.
        QString error;
        bool aboutFile;
    };
    const QByteArray refusal = R"({"error":"RecordInvalid","description":"Email is invalid"})";
    const Case cases[] = {
        {"the help desk refuses the ticket",
         [&] {
             service.enqueue("POST", FakeHelpDesk::requestsPath(),
                             FakeReply::text(422, refusal, "application/json"));
         },
         false, "Could not create ticket. Response: " + QString::fromUtf8(refusal), false},
        {"an error page instead of JSON",
         [&] {
             // A body that isn't empty is decoded whatever the status is, so this page ends as an
             // unreadable reply and not as a refusal with the response quoted.
             service.enqueue("POST", FakeHelpDesk::requestsPath(),
                             FakeReply::text(502, "<html>Bad Gateway</html>", "text/html"));
         },
         false, "The reply could not be read: ", false},
        {"the connection drops",
         [&] { service.enqueue("POST", FakeHelpDesk::requestsPath(), FakeReply::dropped()); },
         false, "Could not create ticket with this input parameters", false},
        {"a ticket nested past the limit",
         [&] {
             // The ticket inside is complete and the status is 201, so only the excess nesting can
             // be the reason for the error.
             service.enqueue(
                 "POST", FakeHelpDesk::requestsPath(),
                 FakeReply::text(
                     201,
                     OutsizedJson::nestedPastTheLimit(
                         R"({"request": {"id": 17, "requester_id": 42, "subject": "Hi"}})"),
                     "application/json"));
         },
         false, "The reply could not be read: ", false},
        {"an upload token among too many values",
         [&] {
             // The token is there, but the reply can't be accepted. That is no fault of the file,
             // so the user is told nothing about it, unlike with the 413 below.
             service.enqueue(
                 "POST", FakeHelpDesk::uploadsPath(),
                 FakeReply::text(201,
                                 OutsizedJson::withTooManyValues(R"({"upload": {"token": "t-1"}})"),
                                 "application/json"));
         },
         true, "Could not upload the file. Response: ", false},
        {"the file is refused",
         [&] {
             service.enqueue("POST", FakeHelpDesk::uploadsPath(),
                             FakeReply::json(413, {{"error", "too large"}}));
         },
         true, "Could not upload the file. Response: ", true},
    };
    for (const Case &c : cases) {
        service.clearRequests();
        service.helpDesk().clear();
        c.arrange();
        FeedbackTicket sent = ticket(false);
        if (c.withFile) sent.attachmentPath = writeFile("notes.txt", "notes");
        const HelpDeskOutcome outcome = send(sent);
        EXPECT_EQ(outcome.calls, 1) << c.what;
        EXPECT_FALSE(outcome.ticket) << c.what;
        ASSERT_TRUE(outcome.error) << c.what;
        EXPECT_TRUE(outcome.error->text.startsWith(c.error))
            << c.what << ": " << outcome.error->text.toStdString();
        // Checked in both directions: a message for the user must be there when the file is the
        // reason and must be empty otherwise.
        EXPECT_EQ(!outcome.error->userMessage.isEmpty(), c.aboutFile) << c.what;
        // In the two upload cases this shows that the ticket waits for the upload: when the file
        // fails, no ticket goes out without it.
        EXPECT_TRUE(service.helpDesk().tickets.isEmpty()) << c.what;
    }
}

TEST_F(HelpDesk, AFileTooLargeOrGoneIsNeverSent) {
    const QString large = dir.filePath("huge.bin");
    {
        // The inner scope closes the file before it is sent. One byte over the limit is the
        // smallest size that has to be refused.
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sparse: the size is all that is read.
        ASSERT_TRUE(file.resize(Zendesk::maxUploadBytes + 1));
    }
    // A path that became a FIFO after it was picked is refused without waiting for a writer.
    const QString fifo = dir.filePath("pipe");
    // Mode 0600 lets the owner open the pipe, so the refusal can't come from missing permissions.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {large, dir.filePath("gone.txt"), fifo}) {
        FeedbackTicket sent = ticket(true);
        sent.attachmentPath = path;
        const HelpDeskOutcome outcome = send(sent);
        ASSERT_TRUE(outcome.error) << path.toStdString();
        EXPECT_EQ(outcome.error->userMessage, outcome.error->text);
        // The message names the file by the last part of its path, in quotes, and not by the whole
        // path.
        EXPECT_TRUE(
            outcome.error->userMessage.startsWith("\"" + QFileInfo(path).fileName() + "\""));
    }
    // Nothing is cleared between the three paths, so this one check covers them all: neither an
    // upload nor a ticket went out.
    EXPECT_TRUE(service.requests().isEmpty());
}
