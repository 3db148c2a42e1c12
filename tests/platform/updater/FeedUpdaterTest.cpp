/*
 * Checks how an update feed is read and when its result is told to the user. The first tests call
 * the static parsing and comparing functions on feeds built in memory. The later ones run whole
 * checks against a local fake service, whose replies arrive through the Qt event loop, and look at
 * what a recording announcer was told. Those tests therefore wait for a running total of
 * announcements before they look at the details.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "FakeService.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/updater/FeedUpdater.h"
#include "support/LogCapture.h"
#include "support/ManualScheduler.h"

namespace {

// The texts go into the XML unescaped, so versions and links must not contain characters such as &
// or <.
QByteArray feed(const QList<std::pair<QString, QString>> &items) {
    QByteArray xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Quorlin</title>";
    for (const auto &[version, link] : items) {
        xml += "<item><title>Quorlin " + version.toUtf8() + "</title><version>" + version.toUtf8() +
               "</version><link>" + link.toUtf8() + "</link></item>";
    }
    return xml + "</channel></rss>";
}

struct RecordingAnnouncer final : UpdateAnnouncer {
    void updateAvailable(const AvailableUpdate &update) override { available.push_back(update); }
    void upToDate(const QString &version) override { upToDateVersions.push_back(version); }
    void checkFailed(const QString &reason) override { failures.push_back(reason); }
    int total() const { return int(available.size() + upToDateVersions.size() + failures.size()); }
    std::vector<AvailableUpdate> available;
    std::vector<QString> upToDateVersions;
    std::vector<QString> failures;
};

TEST(FeedUpdater, VersionsCompareByNumberNotByText) {
    struct Case {
        const char *a;
        const char *b;
        int expected;
    };
    // Compared as text, 1.9.9 would beat 1.10.0. Missing parts count as zero, blanks around a
    // version are ignored, and an empty or unreadable version ranks below a readable one.
    const Case cases[] = {{"1.10.0", "1.9.9", 1}, {"1.0", "1.0.0", 0}, {"2", "10", -1},
                          {"1.0.1", "1.0", 1},    {"x.1", "1.0", -1},  {"1.0", "1.0-beta", 1},
                          {"", "0.1", -1},        {" 1.2 ", "1.2", 0}};
    for (const auto &c : cases) {
        const int result = FeedUpdater::compareVersions(c.a, c.b);
        // Only the sign of the result counts, so it is reduced to 1, 0 or -1 first: a result of 5
        // becomes 1 - 0 = 1.
        EXPECT_EQ((result > 0) - (result < 0), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(FeedUpdater, NewestItemSkipsUnsafeOrUnreadableEntries) {
    // The two highest versions have links that are not https and "banana" is no version, which
    // leaves 1.4.0, 1.5.2 and 1.5.0. The winner stands between others, so neither the first nor
    // the last entry is simply taken.
    const auto newest = FeedUpdater::newestItem(feed({{"1.4.0", "https://example.com/1.4"},
                                                      {"9.0.0", "http://example.com/9"},
                                                      {"8.0.0", "javascript:alert(1)"},
                                                      {"banana", "https://example.com/b"},
                                                      {"1.5.2", "https://example.com/1.5.2"},
                                                      {"1.5.0", "https://example.com/1.5"}}));
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, "1.5.2");
    EXPECT_EQ(newest->downloadPage, QUrl("https://example.com/1.5.2"));

    QString error;
    EXPECT_FALSE(FeedUpdater::newestItem("<rss><channel><item>", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(FeedUpdater::newestItem(feed({}), &error));
}

// A feed comes from outside: its fields are bounded, so that megabytes in one of them cost no
// more than a short feed, and what is logged of them stays short.
TEST(FeedUpdater, FeedFieldsAreBounded) {
    // A readable version of exactly `length` characters.
    const auto dotted = [](qsizetype length) {
        // Each step adds two characters, so the start decides between odd and even: length 5 grows
        // from "1" to "1.1.1", length 4 from "11" to "11.1".
        QString version = length % 2 ? "1" : "11";
        while (version.size() < length) version += ".1";
        return version;
    };
    // This is 20 characters long, so in the link cases below a filler of the limit minus 20
    // reaches the limit exactly and one of minus 19 passes it by one.
    const QString https = "https://example.com/";
    const QString longest = dotted(FeedUpdater::maxVersionLength);
    const QString tooLong = dotted(FeedUpdater::maxVersionLength + 1);
    struct Case {
        const char *name;
        QString version;
        QString link;
        std::optional<QString> newest;
    };
    const Case cases[] = {
        {"the longest version", longest, https + "a", longest},
        {"a version one longer", tooLong, https + "a", std::nullopt},
        {"a version of megabytes", dotted(4'000'001), https + "a", std::nullopt},
        {"the longest link", "2.0", https + QString(FeedUpdater::maxLinkLength - 20, 'a'), "2.0"},
        {"a link one longer", "2.0", https + QString(FeedUpdater::maxLinkLength - 19, 'a'),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto newest = FeedUpdater::newestItem(feed({{c.version, c.link}}));
        EXPECT_EQ(newest ? std::optional(newest->version) : std::nullopt, c.newest);
    }
    // By its numbers this version would be the higher one. Past the length limit it ranks as
    // unreadable, below 0.1, while the longest allowed one is still compared by its parts.
    EXPECT_LT(FeedUpdater::compareVersions(dotted(4'000'001), "0.1"), 0);
    EXPECT_GT(FeedUpdater::compareVersions(longest, "1.1"), 0);

    // A long title is cut, never inside a character.
    const QString title = QString(FeedUpdater::maxTitleLength - 1, 'x') + QString::fromUtf8("😀");
    const QByteArray titled = "<rss><channel><item><title>" + title.toUtf8() +
                              "</title><version>2.0</version><link>https://example.com/</link>"
                              "</item></channel></rss>";
    const auto item = FeedUpdater::newestItem(titled);
    ASSERT_TRUE(item);
    // The emoji takes two UTF-16 units, so the title is one unit over the limit. A cut right at
    // the limit would keep half of the pair; the whole character has to go, leaving one unit less
    // than the limit.
    EXPECT_EQ(item->title, QString(FeedUpdater::maxTitleLength - 1, 'x'));

    // The skipped version is logged cut short, on one line, with its whole length.
    LogCapture log;
    // Three characters and a million more make the 1000003 that the log line must end with. The
    // line break among them must appear escaped, or the entry would spread over two lines.
    const QString text = "x\ny" + QString(1'000'000, 'x');
    EXPECT_FALSE(FeedUpdater::newestItem(feed({{text, https + "a"}})));
    const QStringList lines = log.messages("FeedUpdater");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_LT(lines[0].size(), 200);
    EXPECT_TRUE(lines[0].startsWith("feed item skipped: x\\nyxxx")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("(1000003 characters)")) << lines[0].toStdString();
}

// Runs an updater against the fake service. The deployment settings are shared by the whole
// process, so they are pointed at the service only after it has started, and are put back to
// default ones after each test so that later tests don't inherit them.
class FeedUpdaterService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        DeploymentSettings::setShared(service.deploymentSettings());
    }
    void TearDown() override { DeploymentSettings::setShared(DeploymentSettings()); }

    // The address has to be https, as the updater refuses to read any other feed.
    QUrl url(const QString &path) const { return QUrl("https://" + service.apiHost() + path); }

    // Runs the event loop until the announcer has been told `count` things since the test began,
    // of whatever kind, or 15 seconds have passed. The count is a total: a second check waits for
    // 2, not for 1. More than `count` also passes, so tests check the exact numbers themselves.
    bool waitFor(int count) {
        QElapsedTimer timer;
        timer.start();
        while (announcer.total() < count && timer.elapsed() < 15000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return announcer.total() >= count;
    }

    FakeService service;
    RecordingAnnouncer announcer;
};

TEST_F(FeedUpdaterService, AnnouncesANewerVersionFromTheRegularOrTheBetaFeed) {
    service.setReply("GET", "/appcast.xml",
                     FakeReply::text(200, feed({{"1.2.0", "https://example.com/get/1.2.0"}})));
    service.setReply("GET", "/quorlin.xml",
                     FakeReply::text(200, feed({{"1.3.0", "https://example.com/get/1.3.0"}})));
    FeedUpdater updater(url("/appcast.xml"), "1.0.0", announcer);
    // The provider captures this by reference and is asked again at each check, so setting it
    // later redirects the same updater. While it is empty the regular feed is used.
    std::optional<QString> beta;
    updater.setFeedUrlProvider([&] { return beta; });

    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(waitFor(1));
    ASSERT_EQ(announcer.available.size(), 1u);
    EXPECT_EQ(announcer.available[0].version, "1.2.0");

    beta = url("/quorlin.xml").toString();
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(announcer.available.back().version, "1.3.0");
    // One request in all shows that the first check left the beta feed alone.
    EXPECT_EQ(service.requests("/quorlin.xml").size(), 1);
}

TEST_F(FeedUpdaterService, BackgroundChecksFollowTheSettingAndStayQuiet) {
    service.setReply("GET", "/appcast.xml",
                     FakeReply::text(200, feed({{"1.0.0", "https://example.com/1.0.0"}})));
    FeedUpdater updater(url("/appcast.xml"), "1.0.0", announcer);

    updater.setAutomaticallyChecksForUpdates(false);
    updater.checkForUpdatesInBackground();
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.requests("/appcast.xml").isEmpty());

    // Up to date: silent in the background, said when the user asked.
    updater.setAutomaticallyChecksForUpdates(true);
    // The feed offers the version already running. Two checks start here, but only the one the
    // user asked for may announce it, hence the single entry expected below.
    updater.checkForUpdatesInBackground();
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(announcer.upToDateVersions, std::vector<QString>{"1.0.0"});
    EXPECT_TRUE(announcer.available.empty());
}

TEST_F(FeedUpdaterService, AutomaticChecksReadTheFeedOnceADayUntilTurnedOff) {
    service.setReply("GET", "/appcast.xml",
                     FakeReply::text(200, feed({{"1.2.0", "https://example.com/get/1.2.0"}})));
    // Time moves only when the test advances it, so days pass at once. The replies still come over
    // the network and need waitFor.
    ManualScheduler clock;
    FeedUpdater updater(url("/appcast.xml"), "1.0.0", announcer, nullptr, &clock);
    updater.setAutomaticallyChecksForUpdates(true);
    updater.setAutomaticallyChecksForUpdates(true);  // still one daily check, not two
    // Stops one step short of the interval and then takes that step: the first check comes a full
    // interval after the setting is turned on, not at once.
    clock.advance(FeedUpdater::automaticCheckInterval - 1);
    EXPECT_EQ(announcer.total(), 0);
    clock.advance(1);
    ASSERT_TRUE(waitFor(1));
    clock.advance(FeedUpdater::automaticCheckInterval);
    ASSERT_TRUE(waitFor(2));
    // Two intervals, two requests: a second timer left by the repeated call above would have added
    // more.
    EXPECT_EQ(service.requests("/appcast.xml").size(), 2);

    updater.setAutomaticallyChecksForUpdates(false);
    clock.advance(3 * FeedUpdater::automaticCheckInterval);
    QCoreApplication::processEvents();
    // Nothing may stay scheduled; a timer that keeps firing and is merely ignored would fail here.
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_EQ(service.requests("/appcast.xml").size(), 2);
}

TEST_F(FeedUpdaterService, FailuresReachOnlyAUserWhoAsked) {
    // The two failures differ: the first feed arrives with status 200 but cannot be parsed, the
    // second is not there at all. Each must reach the announcer.
    service.setReply("GET", "/appcast.xml", FakeReply::text(200, "<<<garbage"));
    service.setReply("GET", "/gone.xml", FakeReply::empty(404));
    FeedUpdater updater(url("/appcast.xml"), "1.0.0", announcer);
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor(1));
    updater.setFeedUrl(url("/gone.xml"));
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(announcer.failures.size(), 2u);

    // A feed that is not https is never read.
    updater.setFeedUrl(QUrl("http://" + service.apiHost() + "/appcast.xml"));
    updater.checkForUpdates();
    // There is no waiting here: the refusal must be announced before checkForUpdates returns, as
    // no request is ever sent.
    EXPECT_EQ(announcer.failures.size(), 3u);
}

// A feed is read whole, so its size is capped: one past the cap is not read at all (a user who
// asked is told why), one just within it is read as any other.
TEST_F(FeedUpdaterService, AFeedPastTheSizeCapIsNotRead) {
    // The newer version, with the channel's description filling the feed to `size` bytes.
    const auto padded = [](qint64 size) {
        QByteArray xml = feed({{"1.2.0", "https://example.com/get/1.2.0"}});
        const QByteArray open = "<description>", close = "</description>";
        // The tags and the feed itself count towards the size, so the filler is what remains: a
        // feed of 200 bytes padded to 1000 gets 1000 - 200 - 27 = 773. The size asked for must be
        // at least that of the feed plus its 27 bytes of tags.
        const qint64 filler = size - xml.size() - open.size() - close.size();
        // "<channel>" is 9 characters long, so the description goes in right behind the opening
        // tag.
        xml.insert(xml.indexOf("<channel>") + 9, open + QByteArray(filler, 'x') + close);
        return xml;
    };
    const QByteArray within = padded(FeedUpdater::maxFeedBytes);
    const QByteArray past = padded(FeedUpdater::maxFeedBytes + 1);
    // Checks the padding itself first, since a feed that is off by one byte would no longer test
    // the edge of the cap.
    ASSERT_EQ(within.size(), FeedUpdater::maxFeedBytes);
    ASSERT_EQ(past.size(), FeedUpdater::maxFeedBytes + 1);
    service.setReply("GET", "/within.xml", FakeReply::text(200, within));
    service.setReply("GET", "/past.xml", FakeReply::text(200, past));

    FeedUpdater updater(url("/past.xml"), "1.0.0", announcer);
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor(1));
    ASSERT_EQ(announcer.failures.size(), 1u);
    // The reason given to the user must name the cap in bytes.
    EXPECT_TRUE(announcer.failures[0].contains(QString::number(FeedUpdater::maxFeedBytes)))
        << announcer.failures[0].toStdString();
    // The oversized feed does offer the newer 1.2.0, so an empty list shows that its content was
    // not used.
    EXPECT_TRUE(announcer.available.empty());

    // The same updater goes on to read the next feed, so a refused one must leave nothing behind
    // that blocks later checks.
    updater.setFeedUrl(url("/within.xml"));
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor(2));
    ASSERT_EQ(announcer.available.size(), 1u);
    EXPECT_EQ(announcer.available[0].version, "1.2.0");
}

}  // namespace
