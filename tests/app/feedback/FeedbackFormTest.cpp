/*
 * Tests the rules behind the feedback form without opening a window: when a form is complete, what
 * goes into a ticket's custom fields, how the system is described, and how picked files are named
 * or refused. Tables of cases are run through the functions, and a failure prints the case it
 * belongs to. The ticket tests share environment() and take values away from it. The desktop test
 * changes environment variables of the whole process and puts them back, and the attachment test
 * works on real files in a temporary folder.
 */
#include <gtest/gtest.h>

#include "PermissionBits.h"
#include "app/feedback/FeedbackForm.h"

#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>

namespace {

using F = ZendeskCustomFields;

// Returns a fresh copy at each call, so a test may clear a member without affecting the others.
FeedbackEnvironment environment() {
    FeedbackEnvironment env;
    env.productName = QStringLiteral("Quorlin VPN");
    env.shortVersion = QStringLiteral("1.2");
    env.buildVersion = QStringLiteral("345");
    env.systemVersion = QStringLiteral("Linux 6.1 (Debian GNU/Linux 12 (bookworm))");
    env.accountUserName = QStringLiteral("alex");
    env.logText = QStringLiteral("line two\nline one\n");
    return env;
}

}  // namespace

TEST(FeedbackForm, SendsOnlyWhenEveryFieldIsFilledAndTheAddressIsValid) {
    struct Case {
        const char *name, *email, *subject, *message;
        bool complete;
    };
    // A lone space as the message passes while an empty one fails: the message is tested for
    // emptiness, not for visible text. A space after the address fails, since the match has to
    // reach the end.
    const Case cases[] = {
        {"Ada", "ada@example.com", "Hi", "text", true},
        {"Ada", "ada@example.com", "Hi", " ", true},
        {"", "ada@example.com", "Hi", "text", false},
        {"Ada", "ada@example.com", "", "text", false},
        {"Ada", "ada@example.com", "Hi", "", false},
        {"Ada", "", "Hi", "text", false},
        // More than one dot after the at sign, a one-letter final label, no dot at all.
        {"Ada", "ada@mail.example.com", "Hi", "text", false},
        {"Ada", "ada@example.c", "Hi", "text", false},
        {"Ada", "ada@example", "Hi", "text", false},
        // Anchored at the end only: text before a good address passes.
        {"Ada", "write to ada@example.com", "Hi", "text", true},
        {"Ada", "ada@example.com ", "Hi", "text", false},
        {"Ada", "o\u2019neil@example.ie", "Hi", "text", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            isFeedbackFormComplete(QString::fromUtf8(c.name), QString::fromUtf8(c.email),
                                   QString::fromUtf8(c.subject), QString::fromUtf8(c.message)),
            c.complete)
            << c.name << " | " << c.email << " | " << c.subject << " | " << c.message;
    }
}

TEST(FeedbackForm, AddsTheNineDiagnosticFieldsAndTheLogLast) {
    // Order counts, as the lists are compared element by element. The typed name "Ada" fills both
    // userName and name, while mvUserName takes the account name "alex".
    const QList<ZendeskCustomField> nine = {
        {F::productName, "Quorlin VPN"},
        // The help desk's own drop-down values, whatever the system.
        {F::operatingSystemInternal, "Mac OS"},
        {F::operatingSystem, "mac_os"},
        {F::operatingSystem2, "mac_os"},
        {F::productVersion, "Version 1.2 Build 345"},
        {F::ticketType, "Bug"},
        {F::userName, "Ada"},
        {F::name, "Ada"},
        {F::mvUserName, "alex"},
    };
    EXPECT_EQ(feedbackCustomFields(ZendeskTicketType::bug, "Ada", false, environment()), nine);

    // With the log switched on, the nine stay as they are and one entry follows. Its text is a
    // header of product name, short version and system, then the log text unchanged; the build
    // number 345 isn't in it.
    QList<ZendeskCustomField> ten = nine;
    ten.append({F::vpnLog,
                "Quorlin VPN\n V: 1.2\n Sys: Linux 6.1 (Debian GNU/Linux 12 (bookworm))\n"
                "line two\nline one\n"});
    EXPECT_EQ(feedbackCustomFields(ZendeskTicketType::bug, "Ada", true, environment()), ten);
}

TEST(FeedbackForm, FillsTheFieldsOfMissingValues) {
    struct Case {
        const char *what;
        FeedbackEnvironment env;
        QString name;
        F field;
        QString value;
    };
    // Default-constructed, with no versions or product name. The version text keeps its fixed
    // words around the gaps, hence the two spaces in "Version  Build ".
    FeedbackEnvironment bare;
    const FeedbackEnvironment signedOut = [] {
        FeedbackEnvironment env = environment();
        env.accountUserName.reset();
        return env;
    }();
    // An empty name is treated in two ways: name falls back to "unknown", while userName keeps the
    // empty text.
    const Case cases[] = {
        {"no versions", bare, "Ada", F::productVersion, "Version  Build "},
        {"no product name", bare, "Ada", F::productName, ""},
        {"signed out", signedOut, "Ada", F::mvUserName, "not logged in"},
        {"empty name", environment(), "", F::name, "unknown"},
        {"empty name as typed", environment(), "", F::userName, ""},
    };
    for (const Case &c : cases) {
        const auto fields = ticketCustomFields(ZendeskTicketType::feedback, c.name, c.env);
        const auto found = std::find_if(fields.begin(), fields.end(),
                                        [&](const auto &f) { return f.key == c.field; });
        ASSERT_NE(found, fields.end()) << c.what;
        EXPECT_EQ(found->value, c.value) << c.what;
    }
    // The log box on with nothing recorded: the field goes, empty.
    const auto fields = feedbackCustomFields(ZendeskTicketType::feedback, "Ada", true, bare);
    // Nine diagnostic fields and the log. With no log recorded its header is left out as well, so
    // the value is empty.
    ASSERT_EQ(fields.size(), 10);
    EXPECT_EQ(fields.last(), (ZendeskCustomField{F::vpnLog, QString()}));
}

TEST(FeedbackForm, DescribesTheDistributionKernelAndDesktop) {
    // The current desktop wins over the session name, which steps in when the first is unset; with
    // neither, the word is "unknown". A colon turns into a slash, and the session type adds its
    // brackets only when it isn't empty.
    struct Case {
        const char *desktop, *desktopSession, *sessionType;
        QString described;
    };
    // Unset where null.
    const Case cases[] = {
        {"GNOME", nullptr, "wayland", "desktop GNOME (wayland)"},
        {"ubuntu:GNOME", "ubuntu", "x11", "desktop ubuntu/GNOME (x11)"},
        {nullptr, "xfce", nullptr, "desktop xfce"},
        {nullptr, nullptr, "tty", "desktop unknown (tty)"},
        {"", "", "", "desktop unknown"},
    };
    const char *names[] = {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_TYPE"};
    QByteArray saved[3];
    bool wasSet[3];
    for (int i = 0; i < 3; ++i) {
        // qgetenv() gives empty bytes for an unset variable as for an empty one, so whether it was
        // set is kept apart.
        wasSet[i] = qEnvironmentVariableIsSet(names[i]);
        saved[i] = qgetenv(names[i]);
    }
    const QString system = QSysInfo::prettyProductName() + ", kernel " + QSysInfo::kernelVersion();
    for (const Case &c : cases) {
        const char *values[] = {c.desktop, c.desktopSession, c.sessionType};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                qputenv(names[i], values[i]);
            else
                qunsetenv(names[i]);
        }
        // EXPECT and not ASSERT: a failing case must not leave the test before the loop that
        // restores the variables.
        EXPECT_EQ(systemDescription(), system + ", " + c.described) << c.described.toStdString();
    }
    for (int i = 0; i < 3; ++i) {
        if (wasSet[i])
            qputenv(names[i], saved[i]);
        else
            qunsetenv(names[i]);
    }
}

TEST(FeedbackForm, ListsPickedFilesByTheirEncodedNames) {
    struct Case {
        const char *url;
        const char *name;
    };
    // Names come out percent-encoded: a space turns into %20 and ä, two bytes in UTF-8, into
    // %C3%A4. A slash at the end doesn't leave the name empty, as "logs" shows.
    const Case cases[] = {
        {"file:///home/ada/my report.txt", "my%20report.txt"},
        {"file:///home/ada/logs/", "logs"},
        {"file:///home/ada/n\u00e4me.log", "n%C3%A4me.log"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LocalFile::fromUrl(QUrl(QString::fromUtf8(c.url))).fileName,
                  QString::fromUtf8(c.name))
            << c.url;
    }
    EXPECT_EQ(attachmentListText({}), QString());
    EXPECT_EQ(attachmentListText({LocalFile::fromUrl(QUrl("file:///a b.txt"))}), "a%20b.txt");
    EXPECT_EQ(attachmentListText(
                  {LocalFile::fromUrl(QUrl("file:///a")), LocalFile::fromUrl(QUrl("file:///b"))}),
              "a, b");
}

TEST(FeedbackForm, RefusesFilesThatCannotGoWithTheTicket) {
    QTemporaryDir dir;
    const QString small = dir.filePath("small.txt");
    const QString large = dir.filePath("large.bin");
    const QString secret = dir.filePath("secret.txt");
    for (const auto &[path, size] :
         {std::pair{small, 10}, std::pair{large, 101}, std::pair{secret, 5}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }
    QFile::setPermissions(secret, QFileDevice::WriteOwner);
    // Whether a link can be read depends on its target, but the message has to give the link's own
    // name.
    const QString link = dir.filePath("link.txt");
    ASSERT_TRUE(QFile::link(secret, link));
    const QString fifo = dir.filePath("pipe");
    // Mode 0600 lets the owner read the pipe, so its refusal rests on the kind of file and not on
    // permissions.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString exact = dir.filePath("exact.bin");
    {
        QFile file(exact);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'x'));
    }

    struct Case {
        QString path;
        const char *problem;
    };
    const Case cases[] = {
        {small, nullptr},
        {exact, nullptr},
        {large, "\"large.bin\" is larger than 100 bytes, the most that can be sent."},
        {dir.path(), "is not a file that can be sent."},
        {dir.filePath("gone.txt"), "\"gone.txt\" is not a file that can be sent."},
        {secret, "\"secret.txt\" can't be read."},
        {link, "\"link.txt\" can't be read."},
        // Neither looked at nor read by opening it, which would wait for a writer.
        {fifo, "\"pipe\" is not a file that can be sent."},
        {QString(), "is not a file that can be sent."},
    };
    // The permission bits hold for this thread as for an ordinary user, root or not.
    const PermissionBitsHold asUser;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Checking a file and reading it must give the same answer in the same words for each
        // path.
        const auto problem = attachmentProblem(c.path, 100);
        const AttachmentContent content = readAttachment(c.path, 100);
        EXPECT_EQ(problem, content.problem);
        if (!c.problem) {
            EXPECT_FALSE(problem);
            EXPECT_EQ(content.data.size(), QFileInfo(c.path).size());
            continue;
        }
        ASSERT_TRUE(problem);
        // Only the end is compared: the temporary folder has a different name in each run, so its
        // case can't spell out the start.
        EXPECT_TRUE(problem->endsWith(QString::fromUtf8(c.problem))) << problem->toStdString();
        EXPECT_TRUE(content.data.isEmpty());
    }
}
