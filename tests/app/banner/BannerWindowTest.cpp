// The banner window with the real web engine, against the fake service's content host on
// loopback: the page's own script sends the commands.
#include <gtest/gtest.h>

#include "FakeService.h"
#include "app/banner/BannerPage.h"
#include "app/banner/BannerVocabulary.h"
#include "app/banner/view/BannerViewController.h"
#include "app/banner/view/BannerWindow.h"
#include "app/banner/view/WebBanners.h"
#include "app/common/DefaultBrowser.h"
#include "platform/bundle/DeploymentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// The web engine draws through contexts shared with the widgets; set before the application
// object exists.
const bool kSharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

constexpr int kPatience = 30'000;

struct RecordingBrowser final : DefaultBrowser {
    using DefaultBrowser::DefaultBrowser;
    bool openUrl(const QUrl &url) override {
        if (!isOpenable(url)) return false;
        opened.append(url);
        return true;
    }
    void openPageAuthenticated(ApiPage page,
                               const std::optional<QVariantMap> &parameters) override {
        pages.append({page, parameters.value_or(QVariantMap())});
    }
    QList<QUrl> opened;
    QList<QPair<ApiPage, QVariantMap>> pages;
};

QString command(const QString &func, const QString &params = {}) {
    return QStringLiteral("send('%1'%2);\n")
        .arg(func, params.isEmpty() ? QString() : ", " + params);
}

class BannerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
        // The web engine's own code trips the address sanitizer (a new/delete mismatch inside
        // it), so the sanitizer build leaves these tests to the normal one.
        GTEST_SKIP() << "the web engine does not run under the address sanitizer";
#endif
        ASSERT_TRUE(m_service.start());
        DeploymentSettings::setShared(m_service.deploymentSettings());
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath("settings.plist"));
        m_browser = std::make_unique<RecordingBrowser>(nullptr, m_defaults.get());
        BannerServices services;
        services.browser = m_browser.get();
        services.defaults = m_defaults.get();
        services.disconnect = [this] { m_events << "disconnect"; };
        services.startupBannerClosed = [this] { m_events << "startup closed"; };
        m_banners = std::make_unique<WebBanners>(services);
        services.showTimeoutMilliseconds = 4000;
        m_hastyBanners = std::make_unique<WebBanners>(services);
    }
    void TearDown() override {
        m_banners.reset();
        m_hastyBanners.reset();
        DeploymentSettings::setShared(DeploymentSettings());
    }

    // Shows a banner of the zone whose page runs `script`; the close reasons land in
    // m_events.
    QPointer<BannerWindow> show(const QString &script, BannerZone zone = BannerZone::afterConnect,
                                WebBanners *banners = nullptr) {
        if (!banners) banners = m_banners.get();
        m_service.banners().script = script;
        banners->show(
            zone, [this](BannerCloseReason reason) { m_events << "closed:" + rawValue(reason); });
        return banners->openBanners().last();
    }

    bool waitForReport(const QString &text) {
        return QTest::qWaitFor([&] { return m_service.banners().reports().contains(text); },
                               kPatience);
    }

    FakeService m_service;
    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<RecordingBrowser> m_browser;
    std::unique_ptr<WebBanners> m_banners;
    // Gives a page four seconds to ask to be shown.
    std::unique_ptr<WebBanners> m_hastyBanners;
    QStringList m_events;
};

TEST_F(BannerWindowTest, ThePageShowsResizesMovesAndKeepsItsSettings) {
    // The corner checks need a screen that holds the page with its frame; the headless screen
    // at double scale does not.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (screen.width() < 700 || screen.height() < 420) {
        GTEST_SKIP() << "the screen is too small for a 640 by 360 page";
    }
    // A value with quotes, a backslash and a line break reaches the page unchanged.
    const QString tricky = QStringLiteral("it's \"new\" \\ </script>\nagain");
    m_defaults->set(QVariantMap{{"tricky", tricky}}, BannerSettings::key());
    QPointer<BannerWindow> banner =
        show(command("setTitle", "{title: 'Spring offer'}") +
             command("setSize", "{width: '640', height: '360'}") +
             command("setWindowPosition", "{position: 'rightTop'}") +
             command("setSetting", "{settingname: 'seen', settingvalue: 'twice'}") +
             "send('getSetting', {settingname: 'tricky'}, 'banner.received');\n" +
             "send('getSetting', {settingname: 'never'}, 'banner.received');\n" +
             command("showPopup", "{bannerName: 'spring'}"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner && banner->isVisible(); }, kPatience));

    EXPECT_EQ(banner->windowTitle(), "Spring offer");
    EXPECT_EQ(banner->bannerName(), "spring");
    const QSize size(640, 360);
    BannerPosition rightTop;
    rightTop.kind = BannerPosition::Kind::rightTop;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The page's size is the content's; the frame sits in the corner.
    const QRect frame = banner->frameGeometry();
    EXPECT_EQ(banner->geometry().size(), size);
    EXPECT_EQ(frame.topRight(), available.topRight());
    EXPECT_EQ(frame.topLeft(), BannerWindow::windowOrigin(rightTop, frame.size()));
    EXPECT_EQ(BannerSettings(m_defaults.get()).value("seen"), "twice");
    EXPECT_TRUE(waitForReport("received:" + tricky));
    EXPECT_TRUE(waitForReport("received:"));

    // Once shown, a move applies at once; a size beyond the screen is cut to it.
    m_service.banners().clearReports();
    banner->bannerViewController()->webView()->page()->runJavaScript(
        "send('setWindowPosition', {position: '10,20'}); "
        "send('setSize', {width: '99999', height: '200'}); report('sent');");
    ASSERT_TRUE(waitForReport("sent"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->width() == available.width(); }, kPatience));
    EXPECT_EQ(banner->height(), 200);
    // "10,20" is the bottom-left corner, counted from the bottom of the desktop.
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_EQ(banner->frameGeometry().left(), 10);
    EXPECT_EQ(banner->frameGeometry().top(),
              desktop.height() - 20 - banner->frameGeometry().height());

    // The next banner's address carries the stored settings among the targeting parameters.
    banner->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isNull(); }, kPatience));
    EXPECT_EQ(m_events, QStringList{"closed:ok"});
    m_service.clearRequests();
    show(command("showPopup", "{bannerName: 'again'}"), BannerZone::startup);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !m_service.requests(FakeBannerHost::pagePath()).isEmpty(); }, kPatience));
    const FakeRequest request = m_service.requests(FakeBannerHost::pagePath()).first();
    EXPECT_EQ(request.queryValue("zoneid"), "400");
    const QString pairs = QString::fromUtf8(
        QByteArray::fromBase64(request.queryValue("params").value_or("").toLatin1()));
    EXPECT_TRUE(pairs.contains("seen=twice")) << pairs.toStdString();
    EXPECT_TRUE(pairs.contains("Plan_Type=unkown")) << pairs.toStdString();
}

TEST_F(BannerWindowTest, AHugeSettingIsRefusedKeptOutOfTheLogAndLaterBannersStillLoad) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    const int recorder =
        Log::addRecorder(LogLevel::verbose, [&](LogLevel, const std::string &line) {
            std::lock_guard lock(linesMutex);
            lines.push_back(line);
        });
    QPointer<BannerWindow> banner =
        show(command("setSetting", "{settingname: 'huge', settingvalue: 'x'.repeat(8 << 20)}") +
             command("setSetting", "{settingname: 'seen', settingvalue: 'once'}") +
             command("showPopup", "{bannerName: 'big'}"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner && banner->isVisible(); }, kPatience));
    EXPECT_EQ(BannerSettings(m_defaults.get()).value("seen"), "once");
    EXPECT_FALSE(BannerSettings(m_defaults.get()).value("huge"));
    m_defaults->waitForPendingWrites();
    EXPECT_LT(QFileInfo(m_defaults->filePath()).size(), 64 * 1024);

    banner->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isNull(); }, kPatience));
    m_service.clearRequests();
    banner = show(command("showPopup", "{bannerName: 'next'}"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner && banner->isVisible(); }, kPatience));
    const FakeRequest request = m_service.requests(FakeBannerHost::pagePath()).first();
    const QString pairs = QString::fromUtf8(
        QByteArray::fromBase64(request.queryValue("params").value_or("").toLatin1()));
    EXPECT_TRUE(pairs.contains("seen=once")) << pairs.toStdString();

    Log::flush();
    Log::removeRecorder(recorder);
    std::size_t longest = 0;
    for (const std::string &line : lines) longest = std::max(longest, line.size());
    EXPECT_LT(longest, 1024u) << "no command body, value or page address logged whole";
}

TEST_F(BannerWindowTest, ThePageClosesWithEachReasonAndTheBannerIsReleased) {
    struct Case {
        const char *result;
        QStringList events;
    };
    const Case cases[] = {
        {"ok", {"closed:ok"}},           {"CANCEL", {"disconnect", "closed:cancel"}},
        {"timeout", {"closed:timeout"}}, {"Convert", {"disconnect", "closed:convert"}},
        {"later", {"closed:unknown"}},
    };
    for (const Case &c : cases) {
        m_events.clear();
        QPointer<BannerWindow> banner =
            show(command("showPopup", "{bannerName: 'b'}") +
                 "setTimeout(function () { send('closePopup', {popupResult: '" + c.result +
                 "'}); }, 200);");
        QPointer<QWidget> page = banner->bannerViewController();
        ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isNull(); }, kPatience)) << c.result;
        QTest::qWait(100);
        EXPECT_EQ(m_events, c.events) << c.result;
        EXPECT_TRUE(page.isNull()) << c.result;
    }
    EXPECT_TRUE(m_banners->openBanners().isEmpty());
}

TEST_F(BannerWindowTest, ThePageOpensServicePagesAndAddressesInTheBrowser) {
    m_defaults->set(QVariantMap{{"channel", "banner"}, {"promo", "spring"}}, BannerSettings::key());
    QPointer<BannerWindow> banner =
        show(command("showPopup", "{bannerName: 'spring'}") +
             command("goUpgrade", "{upgradeReason: 'x'}") + command("openMyAccount") +
             command("openURL", "{url: 'https://example.org/plans'}") +
             command("openURL", "{url: 'file:///etc/passwd'}") + command("disconnect") +
             "report('done');");
    ASSERT_TRUE(waitForReport("done"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_browser->pages.size() == 2; }, kPatience));
    EXPECT_EQ(m_browser->pages[0].first, ApiPage::upgrade);
    EXPECT_EQ(m_browser->pages[0].second, (QVariantMap{{"channel", "client"},
                                                       {"conversionpoint", "spring"},
                                                       {"country", ""},
                                                       {"promo", "spring"}}));
    EXPECT_EQ(m_browser->pages[1].first, ApiPage::account);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_browser->opened.isEmpty(); }, kPatience));
    EXPECT_EQ(m_browser->opened, QList<QUrl>{QUrl("https://example.org/plans")});
    EXPECT_EQ(m_events, QStringList{"disconnect"});
}

TEST_F(BannerWindowTest, CommandsFromAnotherOriginAreIgnored) {
    FakeService other;
    ASSERT_TRUE(other.start());
    const QString otherPage = "https://" + other.apiHost() + FakeBannerHost::pagePath();
    // A frame of another origin inside the banner tries both roads to the window.
    other.banners().script =
        "report('frame ran');"
        "try { send('showPopup', {bannerName: 'frame'}); } catch (e) { report('no handler'); }"
        "try { parent.document.dispatchEvent(new CustomEvent('quorlin-banner-command', "
        "{detail: JSON.stringify({func: 'showPopup', params: {bannerName: 'frame'}})})); }"
        " catch (e) { report('parent closed'); }";
    QPointer<BannerWindow> banner =
        show("var frame = document.createElement('iframe'); frame.src = '" + otherPage +
             "';"
             "document.body.appendChild(frame);"
             "window.webkit.messageHandlers.processCommand.postMessage({func: 'showPopup'});");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return other.banners().reports().contains("no handler") &&
                   other.banners().reports().contains("parent closed");
        },
        kPatience))
        << other.banners().reports().join(", ").toStdString();
    QTest::qWait(500);
    ASSERT_FALSE(banner.isNull());
    EXPECT_FALSE(banner->isVisible());

    // The page itself leaving for another origin goes to the browser and never loads here.
    other.clearRequests();
    banner->bannerViewController()->webView()->page()->runJavaScript("location.href = '" +
                                                                     otherPage + "';");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_browser->opened.isEmpty(); }, kPatience));
    EXPECT_EQ(m_browser->opened, QList<QUrl>{QUrl(otherPage)});
    EXPECT_TRUE(other.requests(FakeBannerHost::pagePath()).isEmpty());
}

TEST_F(BannerWindowTest, APageThatFailsOrNeverAsksToBeShownEndsWithTimeout) {
    struct Case {
        FakeBannerHost::Behaviour behaviour;
        const char *what;
    };
    const Case cases[] = {
        {FakeBannerHost::Behaviour::refused, "refused"},
        {FakeBannerHost::Behaviour::stalled, "stalled"},
        {FakeBannerHost::Behaviour::page, "silent page"},
    };
    for (const Case &c : cases) {
        m_events.clear();
        m_service.banners().behaviour = c.behaviour;
        QPointer<BannerWindow> banner =
            show("report('loaded');", BannerZone::beforeConnect, m_hastyBanners.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isNull(); }, kPatience)) << c.what;
        EXPECT_EQ(m_events, QStringList{"closed:timeout"}) << c.what;
    }
}

TEST_F(BannerWindowTest, ABeforeConnectBannerHoldsTheConnectUntilItCloses) {
    QPointer<BannerWindow> banner = show(command("showPopup", "{bannerName: 'hold'}"),
                                         BannerZone::beforeConnect, m_hastyBanners.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner && banner->isVisible(); }, kPatience));
    // Longer than a page is given to ask to be shown: a shown banner is never given up.
    QTest::qWait(4500);
    EXPECT_TRUE(m_events.isEmpty());
    ASSERT_FALSE(banner.isNull());
    banner->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isNull(); }, kPatience));
    EXPECT_EQ(m_events, QStringList{"closed:ok"});
}

TEST_F(BannerWindowTest, OnlyAStartUpBannerThatWasClosedLetsThePopoverOpen) {
    // Closed by its page: the popover may open.
    QPointer<BannerWindow> banner = show(command("closePopup", "{popupResult: 'ok'}"),
                                         BannerZone::startup, m_hastyBanners.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isNull(); }, kPatience));
    EXPECT_EQ(m_events, (QStringList{"closed:ok", "startup closed"}));

    // Given up unseen: the popover is left to the launch as if there had been no banner.
    m_events.clear();
    banner = show("report('silent');", BannerZone::startup, m_hastyBanners.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isNull(); }, kPatience));
    EXPECT_EQ(m_events, QStringList{"closed:timeout"});
}

// The screen renderer's picture of a banner window showing the test page, beside the other
// screens' pictures.
TEST_F(BannerWindowTest, RendersTheBannerWindowWithTheTestPage) {
    QPointer<BannerWindow> banner = show(command("setTitle", "{title: 'Marrowvane offer'}") +
                                         command("setSize", "{width: '520', height: '360'}") +
                                         command("showPopup", "{bannerName: 'picture'}"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner && banner->isVisible(); }, kPatience));
    // Painted once the page's frames reach the view: its dark background, not the empty
    // view's white.
    QImage picture;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            picture = banner->grab().toImage();
            return picture.pixelColor(picture.width() / 2, 10) != QColor(Qt::white) &&
                   picture.pixelColor(picture.width() / 2, 10).alpha() > 0;
        },
        kPatience));
    // A screen too small for the page (the headless one at double scale) cuts it to its size.
    const QSize asked =
        clampedBannerSize(520, 360, QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_EQ(picture.size(), asked * banner->devicePixelRatio());
    const QByteArray binary = qgetenv("QUORLIN_BINARY_DIR");
    QDir folder(binary.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(binary));
    folder.mkpath("screenshots");
    const QString path = folder.filePath("screenshots/banner_window.png");
    EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
}

}  // namespace
