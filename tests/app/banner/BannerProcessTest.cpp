// The tray program's banners as it shows them: each in a real banner process with the real web
// engine, against the fake service's content host on loopback, and what the process tells the
// tray carried out here. Hostile banner processes are stand-ins that write the frames a test
// gives them.
#include <gtest/gtest.h>

#include "FakeService.h"
#include "app/banner/BannerChannel.h"
#include "app/banner/BannerPage.h"
#include "app/banner/BannerVocabulary.h"
#include "app/banner/WebBanners.h"
#include "app/links/DefaultBrowser.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "support/LogCapture.h"

#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

namespace {

// The longest a single wait may take, in milliseconds. A wait returns as soon as its condition
// holds, so only a failing test spends the full 30 seconds.
constexpr int kPatience = 30'000;

// One frame of a banner process's message, as a stand-in writes it.
QByteArray message(BannerChannel::ChildMessage::Type type, const QString &text = {},
                   const QString &value = {}) {
    // auth and reason keep their defaults, so a close with a chosen reason is built from a
    // QJsonObject instead.
    BannerChannel::ChildMessage m;
    m.type = type;
    m.text = text;
    m.value = value;
    return BannerChannel::frame(m);
}

// Takes the browser's place and records what it is asked to open without launching anything. The
// choice of which addresses may be opened is still made by isOpenable() of the real class.
struct RecordingBrowser final : DefaultBrowser {
    using DefaultBrowser::DefaultBrowser;
    bool openUrl(const QUrl &url) override {
        // A refused address is not recorded, so the opened list holds just the addresses that
        // passed the check.
        if (!isOpenable(url)) return false;
        opened.append(url);
        return true;
    }
    void openPageAuthenticated(ApiPage page,
                               const std::optional<QVariantMap> &parameters) override {
        // Absent parameters are recorded as an empty map, so the two cannot be told apart in a
        // test.
        pages.append({page, parameters.value_or(QVariantMap())});
    }
    QList<QUrl> opened;
    QList<QPair<ApiPage, QVariantMap>> pages;
};

// Builds one line of page script: "disconnect" alone gives send('disconnect'); and with parameters
// they follow after a comma. The parameters are inserted as JavaScript source, unescaped, so the
// caller supplies valid script. Both markers are filled in a single arg() call, so a %1 inside the
// function name would not be replaced again.
QString command(const QString &func, const QString &params = {}) {
    return QStringLiteral("send('%1'%2);\n")
        .arg(func, params.isEmpty() ? QString() : ", " + params);
}

// Signal 0 delivers nothing and only checks that the process can be reached. A failure other than
// ESRCH, such as missing permission, still means that it exists. A process that has ended but was
// not yet waited for by its parent counts as existing too.
bool processExists(qint64 pid) {
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// A shell command that writes `bytes` to its standard output as they are, then waits or ends.
QString writing(const QByteArray &bytes, bool stays) {
    // Each byte becomes a backslash and three octal digits, so a percent sign is written \045 and
    // 0xff is written \377. Zero bytes, quotes and percent signs thus pass through the shell and
    // printf unharmed. The cast to quint8 keeps bytes above 127 from turning into negative
    // numbers.
    QString escaped;
    for (const char byte : bytes) {
        escaped += QStringLiteral("\\%1").arg(quint8(byte), 3, 8, QChar('0'));
    }
    // exec puts sleep in the shell's own process, so ending that process leaves no child behind.
    // Without the sleep the shell ends after printf and its output closes.
    return "printf '" + escaped + "'" + (stays ? "; exec sleep 60" : "");
}

// Puts the length before the body, highest byte first: a body of 258 bytes gets 00 00 01 02. The
// body is taken as it is, so a test can frame bytes that are no JSON or carry another version.
QByteArray frameOf(const QByteArray &body) {
    QByteArray length(4, '\0');
    const quint32 size = quint32(body.size());
    for (int i = 0; i < 4; ++i) length[i] = char((size >> (24 - 8 * i)) & 0xff);
    return length + body;
}

// Stand-in banner processes: no web engine.
class BannerStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(WebBanners::installedProgram()).isExecutable())
            << "the banner program is built beside the tests";
        // The service has to run before its deployment settings are read and shared, and the
        // browser and defaults have to exist before their plain pointers go into m_services. The
        // banners are made last, from the finished set.
        ASSERT_TRUE(m_service.start());
        DeploymentSettings::setShared(m_service.deploymentSettings());
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath("settings.plist"));
        m_browser = std::make_unique<RecordingBrowser>(nullptr, m_defaults.get());
        m_services.browser = m_browser.get();
        m_services.defaults = m_defaults.get();
        m_banners = std::make_unique<WebBanners>(m_services);
        listen(*m_banners);
    }
    void TearDown() override {
        // The banners go first, while the browser and defaults they point to still exist. By
        // declaration order m_events would be destroyed before m_banners, and the callbacks write
        // to it. Resetting the shared deployment settings then keeps this service out of later
        // tests.
        m_banners.reset();
        DeploymentSettings::setShared(DeploymentSettings());
    }

    // What the banners ask of the program lands in m_events and m_keptOpen.
    void listen(WebBanners &banners) {
        // The lambdas capture the fixture and stay connected for as long as the given banners
        // live, so the banners may not outlive it.
        QObject::connect(&banners, &WebBanners::disconnectRequested,
                         [this] { m_events << "disconnect"; });
        QObject::connect(&banners, &WebBanners::startupBannerClosed,
                         [this] { m_events << "startup closed"; });
        QObject::connect(&banners, &WebBanners::keepPopoverOpenRequested, [this] { ++m_keptOpen; });
    }

    // Shows a banner of the zone whose page runs `script`; the close reasons land in
    // m_events.
    void show(const QString &script, BannerZone zone = BannerZone::afterConnect) {
        // The script is handed to the content host before the banner is shown, so it is in place
        // when the page is fetched.
        m_service.banners().script = script;
        m_banners->show(
            zone, [this](BannerCloseReason reason) { m_events << "closed:" + rawValue(reason); });
    }

    // Reports reach the fake content host straight from the page and do not pass through
    // WebBanners. They stay there until cleared, so a test that waits twice for the same text has
    // to clear them in between.
    bool waitForReport(const QString &text) {
        return QTest::qWaitFor([&] { return m_service.banners().reports().contains(text); },
                               kPatience);
    }
    // The colon matters: "startup closed" does not count as a close. Earlier events count as well,
    // so a loop clears m_events before each round, or the wait would return at once.
    bool waitForClose() {
        return QTest::qWaitFor([&] { return m_events.filter("closed:").size() > 0; }, kPatience);
    }
    // The close reason and the end of the process are separate events, so tests that depend on the
    // process being gone wait for this as well.
    bool waitForNoProcess() {
        return QTest::qWaitFor([&] { return m_banners->runningProcessIds().isEmpty(); }, kPatience);
    }

    FakeService m_service;
    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<RecordingBrowser> m_browser;
    BannerServices m_services;
    std::unique_ptr<WebBanners> m_banners;
    QStringList m_events;
    int m_keptOpen = 0;
};

// The real banner process.
class BannerProcessTest : public BannerStandInTest {
protected:
    void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
        // The skip returns from SetUp, so neither the fixture below it is set up nor the test body
        // run.
        GTEST_SKIP() << "the web engine does not run under the address sanitizer";
#endif
        BannerStandInTest::SetUp();
    }
};

TEST_F(BannerProcessTest, ThePageOpensServicePagesAndAddressesInTheBrowser) {
    // The stored settings feed the parameters of the upgrade page. The expected map shows what
    // becomes of them: promo is carried over, while the stored channel "banner" gives way to
    // "client". The upgradeReason 'x' does not appear at all.
    m_defaults->set(QVariantMap{{"channel", "banner"}, {"promo", "spring"}}, BannerSettings::key());
    show(command("showPopup", "{bannerName: 'spring'}") +
         command("goUpgrade", "{upgradeReason: 'x'}") + command("openMyAccount") +
         command("openURL", "{url: 'https://example.org/plans'}") +
         command("openURL", "{url: 'file:///etc/passwd'}") + command("disconnect") +
         "report('done');");
    // This report only says that the script ran to its end. What its commands caused is waited for
    // one by one below.
    ASSERT_TRUE(waitForReport("done"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_browser->pages.size() == 2; }, kPatience));
    EXPECT_EQ(m_browser->pages[0].first, ApiPage::upgrade);
    EXPECT_EQ(m_browser->pages[0].second, (QVariantMap{{"channel", "client"},
                                                       {"conversionpoint", "spring"},
                                                       {"country", ""},
                                                       {"promo", "spring"}}));
    EXPECT_EQ(m_browser->pages[1].first, ApiPage::account);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_browser->opened.isEmpty(); }, kPatience));
    // The page asked for two addresses. The file address fails isOpenable(), so only the web
    // address is listed.
    EXPECT_EQ(m_browser->opened, QList<QUrl>{QUrl("https://example.org/plans")});
    // The page's report goes to the web host, its commands through the banner process: the
    // report may arrive first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_events.isEmpty(); }, kPatience));
    EXPECT_EQ(m_events, QStringList{"disconnect"});
    // Once as the banner starts, once as its page asks to be shown.
    EXPECT_EQ(m_keptOpen, 2);
}

TEST_F(BannerProcessTest, SettingsAreKeptByTheTrayAndTheNextBannerReadsThem) {
    // A value with quotes, a backslash and a line break reaches the page unchanged.
    const QString tricky = QStringLiteral("it's \"new\" \\ </script>\nagain");
    m_defaults->set(QVariantMap{{"tricky", tricky}}, BannerSettings::key());
    // The page closes once both answers have come and been reported.
    show(command("setSetting", "{settingname: 'seen', settingvalue: 'twice'}") +
         "var answers = 0;\n"
         "window.got = function (value) {\n"
         "  report('received:' + value);\n"
         "  if (++answers == 2) setTimeout(function () {\n"
         "    send('closePopup', {popupResult: 'ok'}); }, 500);\n"
         "};\n"
         "send('getSetting', {settingname: 'tricky'}, 'got');\n"
         "send('getSetting', {settingname: 'seen'}, 'got');\n");
    // The page sends its close half a second after the second answer, so a close with "ok" also
    // means that both getSetting calls were answered.
    ASSERT_TRUE(waitForClose());
    EXPECT_EQ(m_events, QStringList{"closed:ok"});
    EXPECT_TRUE(waitForReport("received:" + tricky));
    EXPECT_TRUE(waitForReport("received:twice"));
    // This reads the tray's own defaults, so the value set by the page has crossed from the banner
    // process into the program.
    EXPECT_EQ(BannerSettings(m_defaults.get()).value("seen"), "twice");
    ASSERT_TRUE(waitForNoProcess());

    // The next banner's address carries the stored settings among the targeting parameters.
    m_service.clearRequests();
    show(command("showPopup", "{bannerName: 'again'}"), BannerZone::startup);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !m_service.requests(FakeBannerHost::pagePath()).isEmpty(); }, kPatience));
    // The requests were cleared after the first banner ended, so the first one here belongs to the
    // second banner.
    const FakeRequest request = m_service.requests(FakeBannerHost::pagePath()).first();
    EXPECT_EQ(request.queryValue("zoneid"), "400");
    // The params value is Base64 text that holds name=value pairs. An absent parameter decodes to
    // an empty string, and the checks below then fail with a readable message.
    const QString pairs = QString::fromUtf8(
        QByteArray::fromBase64(request.queryValue("params").value_or("").toLatin1()));
    EXPECT_TRUE(pairs.contains("seen=twice")) << pairs.toStdString();
    EXPECT_TRUE(pairs.contains("Plan_Type=unkown")) << pairs.toStdString();
}

// The page address tells the content host how the program is used, until the user declines
// tracking: then the usage counters stay home, and the rest of the targeting still goes.
TEST_F(BannerProcessTest, AfterAnOptOutThePageAddressCarriesNoUsageCounters) {
    // The three counters have different values, so a counter sent under another one's name would
    // be noticed.
    m_defaults->set(qint64(5), "connectionAttemptsTotal");
    m_defaults->set(qint64(4), "totalSuccesfullConnections");
    m_defaults->set(qint64(3), "appLaunches");
    const QStringList counters{"Connection_attempts=5", "Successful_connections=4",
                               "Application_launches=3"};
    for (const bool declined : {false, true}) {
        m_defaults->set(declined, "trackingOptedOut");
        m_service.clearRequests();
        // Without this the close of the first round would satisfy the wait of the second.
        m_events.clear();
        show(command("closePopup", "{popupResult: 'ok'}"));
        ASSERT_TRUE(waitForClose()) << declined;
        const auto requests = m_service.requests(FakeBannerHost::pagePath());
        // Showing a banner fetches its page exactly once, so first() below is the only address
        // there is to check.
        ASSERT_EQ(requests.size(), 1) << declined;
        const QStringList pairs =
            QString::fromUtf8(QByteArray::fromBase64(
                                  requests.first().queryValue("params").value_or("").toLatin1()))
                .split('&');
        // The pairs were split at '&' and are compared whole, so "Connection_attempts=5" would not
        // match a count of 50. Each counter has to be present before the opt-out and absent after
        // it.
        for (const QString &counter : counters) {
            EXPECT_EQ(pairs.contains(counter), !declined)
                << declined << " " << counter.toStdString();
        }
        EXPECT_TRUE(pairs.contains("Plan_Type=unkown")) << declined;
        ASSERT_TRUE(waitForNoProcess()) << declined;
    }
}

TEST_F(BannerProcessTest, AHugeSettingIsRefusedKeptOutOfTheLogAndLaterBannersStillLoad) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    // The recorder takes lines at the most detailed level and appends them under a mutex, since
    // log lines may come from another thread while the test waits.
    const int recorder =
        Log::addRecorder(LogLevel::verbose, [&](LogLevel, const std::string &line) {
            std::lock_guard lock(linesMutex);
            lines.push_back(line);
        });
    // 8 << 20 is 8,388,608 characters, made inside the page so that the script itself stays short.
    // The small setting and the close come after it: their success shows that the refusal neither
    // ended the banner nor held up the commands behind it.
    show(command("setSetting", "{settingname: 'huge', settingvalue: 'x'.repeat(8 << 20)}") +
         command("setSetting", "{settingname: 'seen', settingvalue: 'once'}") +
         command("closePopup", "{popupResult: 'ok'}"));
    ASSERT_TRUE(waitForClose());
    EXPECT_EQ(BannerSettings(m_defaults.get()).value("seen"), "once");
    EXPECT_FALSE(BannerSettings(m_defaults.get()).value("huge"));
    // Settings are written to disk later, so the file size means something only once the pending
    // writes are done. The limit of 64 KiB lies far below the 8 MiB the page tried to store.
    m_defaults->waitForPendingWrites();
    EXPECT_LT(QFileInfo(m_defaults->filePath()).size(), 64 * 1024);

    m_service.clearRequests();
    m_events.clear();
    // The stored settings travel in the next banner's page address, so a second banner shows that
    // the address still works and carries the small setting.
    show(command("closePopup", "{popupResult: 'ok'}"));
    ASSERT_TRUE(waitForClose());
    const FakeRequest request = m_service.requests(FakeBannerHost::pagePath()).first();
    const QString pairs = QString::fromUtf8(
        QByteArray::fromBase64(request.queryValue("params").value_or("").toLatin1()));
    EXPECT_TRUE(pairs.contains("seen=once")) << pairs.toStdString();

    // Flushing brings the waiting lines to the recorder. Once it is removed nothing appends any
    // more, and the loop can read the lines without the mutex.
    Log::flush();
    Log::removeRecorder(recorder);
    std::size_t longest = 0;
    for (const std::string &line : lines) longest = std::max(longest, line.size());
    EXPECT_LT(longest, 1024u) << "no command body, value or page address logged whole";
}

TEST_F(BannerProcessTest, ThePageClosesWithEachReasonAndTheProcessEnds) {
    struct Case {
        const char *result;
        BannerZone zone;
        QStringList events;
    };
    // The result is matched without regard to case, and an unknown word such as "later" becomes
    // "unknown". A cancel before connecting also asks for a disconnect, ahead of the close. A
    // start-up banner adds its own event after the close.
    const Case cases[] = {
        {"CANCEL", BannerZone::beforeConnect, {"disconnect", "closed:cancel"}},
        {"timeout", BannerZone::beforeConnect, {"closed:timeout"}},
        {"later", BannerZone::afterConnect, {"closed:unknown"}},
        {"ok", BannerZone::startup, {"closed:ok", "startup closed"}},
    };
    for (const Case &c : cases) {
        m_events.clear();
        show(command("showPopup", "{bannerName: 'b'}") +
                 "setTimeout(function () { send('closePopup', {popupResult: '" + c.result +
                 "'}); }, 200);",
             c.zone);
        // The wait is for the number of events and not for the close, because "startup closed"
        // follows the close and would otherwise be missed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_events.size() == c.events.size(); }, kPatience))
            << c.result;
        ASSERT_TRUE(waitForNoProcess()) << c.result;
        EXPECT_EQ(m_events, c.events) << c.result;
    }
}

TEST_F(BannerProcessTest, AKilledOrCrashedBannerProcessEndsTheBannerOnceWithTimeout) {
    // SIGKILL cannot be caught by the process, and SIGSEGV is what a memory fault raises. Both
    // have to lead to the same single close.
    for (const int sig : {SIGKILL, SIGSEGV}) {
        m_events.clear();
        // The first round's "shown" would otherwise let the second round go on before its page has
        // loaded.
        m_service.banners().clearReports();
        show(command("showPopup", "{bannerName: 'doomed'}") + "report('shown');",
             BannerZone::beforeConnect);
        ASSERT_TRUE(waitForReport("shown")) << sig;
        const QList<qint64> running = m_banners->runningProcessIds();
        ASSERT_EQ(running.size(), 1) << sig;
        ::kill(pid_t(running.first()), sig);
        ASSERT_TRUE(waitForClose()) << sig;
        ASSERT_TRUE(waitForNoProcess()) << sig;
        // Leaves time for a second close to turn up. The page never sends one itself, so the
        // timeout comes from the tray noticing the end of the process, and it brings no disconnect
        // with it.
        QTest::qWait(300);
        EXPECT_EQ(m_events, QStringList{"closed:timeout"}) << sig;
    }
}

// A page that floods through the real banner process: its banner ends, and the browser opened
// a few times at most.
TEST_F(BannerProcessTest, APageThatFloodsIsEndedWithFewBrowserLaunches) {
    struct Case {
        const char *what;
        QString script;
    };
    // The links case asks for 600 addresses in all, 500 plain and 100 signed in. The settings case
    // sends 200,000 writes over 40 names, k0 to k39, and never asks for its popup to be shown.
    const Case cases[] = {
        {"links", command("showPopup", "{bannerName: 'flood'}") +
                      "for (var i = 0; i < 500; ++i) send('openURL', {url: "
                      "'https://example.org/' + i});\n"
                      "for (var i = 0; i < 100; ++i) send('openAuthURL', {url: "
                      "'https://example.org/a' + i});\n"},
        {"settings",
         "for (var i = 0; i < 200000; ++i) send('setSetting', "
         "{settingname: 'k' + (i % 40), settingvalue: 'v' + i});\n"},
    };
    for (const Case &c : cases) {
        m_events.clear();
        m_browser->opened.clear();
        LogCapture log;
        show(c.script);
        ASSERT_TRUE(waitForClose()) << c.what;
        ASSERT_TRUE(waitForNoProcess()) << c.what;
        // Neither script sends a close, so the timeout reason comes from the banner being ended.
        EXPECT_EQ(m_events, QStringList{"closed:timeout"}) << c.what;
        EXPECT_LE(m_browser->opened.size(), 3) << c.what;
        EXPECT_LE(log.messages("WebBanners").size(), 100) << c.what;
    }
}

TEST_F(BannerStandInTest, ABannerThatCannotStartLetsTheCallerGoOnAfterTheCurrentEvent) {
    // The path lies in the test's own temporary folder, where no such file exists, so the start
    // has to fail.
    m_banners->setProgram(m_folder.filePath("no-such-banner-program"));
    show({}, BannerZone::beforeConnect);
    EXPECT_TRUE(m_events.isEmpty()) << "not before show() has returned";
    ASSERT_TRUE(waitForClose());
    QTest::qWait(300);
    // The reason is "ok" and not "timeout": a banner that cannot start must not hold up a caller
    // who waits for it before connecting. The pause before this check would reveal a second close.
    EXPECT_EQ(m_events, QStringList{"closed:ok"});
}

TEST_F(BannerProcessTest, QuittingEndsTheBannerProcess) {
    show(command("showPopup", "{bannerName: 'left open'}") + "report('shown');");
    ASSERT_TRUE(waitForReport("shown"));
    const QList<qint64> running = m_banners->runningProcessIds();
    ASSERT_EQ(running.size(), 1);
    // Destroying the banners must end the process before it returns, since the next check does not
    // wait. The callback is not called on this path, so no close is recorded.
    m_banners.reset();
    EXPECT_FALSE(processExists(running.first()));
    EXPECT_TRUE(m_events.isEmpty());
}

// Stand-in banner processes that write what a compromised renderer might: each case's frames,
// then nothing. What the tray does is told by the events and the browser.
TEST_F(BannerStandInTest, HostileMessagesAreRefusedAndOnlyKnownCommandsObeyed) {
    using BannerChannel::ChildMessage;
    // This close marks the end of a case's input. If "closed:cancel" is reported, the frames
    // before it were passed over one by one; "closed:timeout" would mean that the banner had been
    // ended instead.
    const QByteArray closedCancel =
        BannerChannel::frame(QJsonObject{{"type", "closed"}, {"reason", "cancel"}});
    struct Case {
        const char *what;
        QByteArray bytes;
        QStringList events;
        // The last case lowers this to half a second so that a silent process is ended quickly.
        // The process stays by default, so its own end cannot be mistaken for the tray's reaction.
        int showTimeoutMilliseconds = 15000;
        bool stays = true;
    };
    // The first case announces 4,294,967,295 bytes. The second sends only the four length bytes of
    // a frame one byte over the limit, so the refusal has to come from the announced length,
    // without waiting for a body. A mere bad message is dropped, while a bad length ends the
    // banner.
    const Case cases[] = {
        {"a frame announced beyond the limit ends the banner",
         QByteArray("\xff\xff\xff\xff", 4) + closedCancel,
         {"closed:timeout"}},
        {"a frame one byte beyond the limit ends the banner",
         frameOf(QByteArray(BannerChannel::maxChildFrameBytes + 1, ' ')).left(4),
         {"closed:timeout"}},
        {"bad JSON, an unknown command, another version, wrong types are dropped",
         frameOf("{not json") + frameOf("[1,2]") +
             BannerChannel::frame(QJsonObject{{"type", "runShell"}, {"command", "rm"}}) +
             frameOf(R"({"v":2,"type":"disconnect"})") + frameOf(R"({"type":"disconnect"})") +
             BannerChannel::frame(QJsonObject{{"type", "openLink"}, {"url", "https://a.b"}}) +
             BannerChannel::frame(QJsonObject{{"type", "openLink"}, {"url", 7}, {"auth", false}}) +
             BannerChannel::frame(QJsonObject{{"type", "closed"}, {"reason", "maybe"}}) +
             closedCancel,
         {"closed:cancel"}},
        {"a setting beyond its bounds, a link the browser refuses, a foreign start-up close",
         message(ChildMessage::Type::storeSetting, "big", QString(5000, 'x')) +
             message(ChildMessage::Type::openLink, "file:///etc/passwd") +
             message(ChildMessage::Type::startupBannerClosed) + closedCancel,
         {"closed:cancel"}},
        {"nothing after the close is obeyed",
         closedCancel + message(ChildMessage::Type::disconnect),
         {"closed:cancel"}},
        {"a process that ends without a close", frameOf("{}"), {"closed:timeout"}, 15000, false},
        {"a process that never shows its banner is ended", {}, {"closed:timeout"}, 500},
    };
    for (const Case &c : cases) {
        m_events.clear();
        // Each case works on a copy of the services with its own timeout, and its banners go at
        // the end of the round together with their process.
        BannerServices services = m_services;
        services.showTimeoutMilliseconds = c.showTimeoutMilliseconds;
        WebBanners banners(services);
        listen(banners);
        banners.setProgram("/bin/sh", {"-c", writing(c.bytes, c.stays)});
        banners.show(BannerZone::afterConnect, [this](BannerCloseReason reason) {
            m_events << "closed:" + rawValue(reason);
        });
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !m_events.filter("closed:").isEmpty(); }, kPatience))
            << c.what;
        // Leaves time for a late effect, such as the disconnect sent after the close, to show up
        // in the events.
        QTest::qWait(200);
        EXPECT_EQ(m_events, c.events) << c.what;
        EXPECT_TRUE(m_browser->opened.isEmpty()) << c.what;
        EXPECT_FALSE(BannerSettings(m_defaults.get()).value("big")) << c.what;
    }
}

// Stand-in banner processes that flood the tray, as a compromised banner process might: the
// banner is ended, and what it had the tray do stays within a few browser launches, sign-ins,
// settings writes and log lines however much it sent.
TEST_F(BannerStandInTest, AFloodingBannerIsEndedAndWhatItCausesStaysBounded) {
    using BannerChannel::ChildMessage;
    // Builds one block from many copies of a frame, reserving the full size first so that it does
    // not have to grow along the way.
    const auto repeated = [](const QByteArray &frame, int times) {
        QByteArray bytes;
        bytes.reserve(frame.size() * times);
        for (int i = 0; i < times; ++i) bytes += frame;
        return bytes;
    };
    QByteArray settings;
    // The 5000 writes go round 40 names, 125 for each, so 40 is also the most settings that can be
    // left in the end.
    for (int i = 0; i < 5000; ++i) {
        settings += message(ChildMessage::Type::storeSetting, QString("k%1").arg(i % 40), "v");
    }
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    // The smallest frame is 6 bytes with its length, which makes 1,200,000 bytes for the first
    // case. It asks for nothing and tests the sheer number of frames. The signed-in case mixes two
    // message types, 4000 in all, against one common bound of two pages.
    const Case cases[] = {
        {"two-byte frames", repeated(frameOf("{}"), 200'000)},
        {"links", repeated(message(ChildMessage::Type::openLink, "https://example.org/"), 2000)},
        {"signed-in pages", repeated(message(ChildMessage::Type::openUpgrade, "b"), 2000) +
                                repeated(message(ChildMessage::Type::openAccount), 2000)},
        {"settings", settings},
        {"disconnects", repeated(message(ChildMessage::Type::disconnect), 5000)},
    };
    for (const Case &c : cases) {
        m_events.clear();
        m_browser->opened.clear();
        m_browser->pages.clear();
        // The flood goes through a file because escaping each byte into four characters would make
        // the shell command far too long.
        const QString flood = m_folder.filePath("flood");
        QFile file(flood);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closing writes out what is still buffered, so cat finds the whole flood.
        file.close();
        LogCapture log;
        {
            // The inner block destroys the banners before the totals are checked, so nothing can
            // be added while they are read.
            WebBanners banners(m_services);
            listen(banners);
            // With -c, sh takes the next argument as $0, so the path reaches cat without being
            // pasted into the script. The sleep keeps the process alive after the flood, so its
            // end is the tray's doing.
            banners.setProgram("/bin/sh", {"-c", "cat \"$0\"; exec sleep 60", flood});
            banners.show(BannerZone::afterConnect, [this](BannerCloseReason reason) {
                m_events << "closed:" + rawValue(reason);
            });
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !m_events.filter("closed:").isEmpty(); }, kPatience))
                << c.what;
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return banners.runningProcessIds().isEmpty(); }, kPatience))
                << c.what << ": the flooding process is ended";
        }
        // Only the closes are compared here, because a flood may also leave a few disconnects
        // among the events. Those have their own bound of 8 out of the 5000 sent.
        EXPECT_EQ(m_events.filter("closed:"), QStringList{"closed:timeout"}) << c.what;
        EXPECT_LE(m_browser->opened.size(), 3) << c.what;
        EXPECT_LE(m_browser->pages.size(), 2) << c.what << ": a sign-in token for each";
        EXPECT_LE(m_events.count("disconnect"), 8) << c.what;
        EXPECT_LE(log.messages("WebBanners").size(), 100) << c.what;
        // The defaults are shared by all the rounds, so this bound holds for what the cases have
        // stored together.
        EXPECT_LE(BannerSettings(m_defaults.get()).settings().size(), 40) << c.what;
    }
}

}  // namespace
