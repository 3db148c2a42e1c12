// The banner window with the real web engine, against the fake service's content host on
// loopback: the page's own script sends the commands. What the window tells the tray program
// is recorded here; the tray's side is tested against the real banner process.
#include <gtest/gtest.h>

#include "FakeService.h"
#include "app/banner/BannerPage.h"
#include "app/banner/BannerVocabulary.h"
#include "app/banner/view/BannerViewController.h"
#include "app/banner/view/BannerWindow.h"
#include "platform/bundle/DeploymentSettings.h"
#include "support/ManualScheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

namespace {

// The web engine draws through contexts shared with the widgets; set before the application
// object exists.
const bool kSharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

constexpr int kPatience = 30'000;

using Told = BannerChannel::ChildMessage;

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
    }
    void TearDown() override {
        for (const QPointer<BannerWindow> &banner : std::as_const(m_windows)) {
            delete banner.data();
        }
        DeploymentSettings::setShared(DeploymentSettings());
    }

    // Shows a banner of the zone whose page runs `script`; the close reasons land in
    // m_events, as do the disconnects and the start-up banner's closing it tells of. Its time
    // to ask to be shown runs on m_clock: a banner is given up for it only once the test moves
    // the clock on, never because the machine is slow to load the page.
    QPointer<BannerWindow> show(const QString &script, BannerZone zone = BannerZone::afterConnect) {
        m_service.banners().script = script;
        BannerWindowSetup setup;
        setup.settings = m_settings;
        setup.scheduler = &m_clock;
        QPointer<BannerWindow> banner = new BannerWindow(std::move(setup));
        QObject::connect(banner, &BannerWindow::trayProgramTold, [this](const Told &message) {
            m_told.append(message);
            if (message.type == Told::Type::disconnect) m_events << "disconnect";
            if (message.type == Told::Type::startupBannerClosed) m_events << "startup closed";
        });
        m_windows.append(banner);
        const std::optional<QUrl> url = bannerPageUrl(bannerZoneIdentifier(zone), {});
        EXPECT_TRUE(url);
        banner->show(zone, url.value_or(QUrl()), [this](BannerCloseReason reason) {
            m_events << "closed:" + rawValue(reason);
        });
        return banner;
    }

    bool waitForReport(const QString &text) {
        return QTest::qWaitFor([&] { return m_service.banners().reports().contains(text); },
                               kPatience);
    }

    // The addresses the window asked the tray to open in the browser.
    QStringList linksOpened() const {
        QStringList links;
        for (const Told &message : m_told) {
            if (message.type == Told::Type::openLink) links << message.text;
        }
        return links;
    }

    FakeService m_service;
    ManualScheduler m_clock;
    QMap<QString, QString> m_settings;
    QList<QPointer<BannerWindow>> m_windows;
    QList<Told> m_told;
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
    m_settings.insert("tricky", tricky);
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
    Told stored;
    stored.type = Told::Type::storeSetting;
    stored.text = "seen";
    stored.value = "twice";
    EXPECT_TRUE(m_told.contains(stored));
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

    banner->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isNull(); }, kPatience));
    EXPECT_EQ(m_events, QStringList{"closed:ok"});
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linksOpened().isEmpty(); }, kPatience));
    EXPECT_EQ(linksOpened(), QStringList{QUrl(otherPage).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(other.requests(FakeBannerHost::pagePath()).isEmpty());
}

TEST_F(BannerWindowTest, APageThatFailsOrNeverAsksToBeShownEndsWithTimeout) {
    // Each case waits until the page has failed, has been asked for, or has run, before the
    // time to be shown runs out.
    struct Case {
        FakeBannerHost::Behaviour behaviour;
        const char *what;
        std::function<bool()> ready;
    };
    const auto asked = [this] { return !m_service.requests(FakeBannerHost::pagePath()).isEmpty(); };
    const auto ran = [this] { return m_service.banners().reports().contains("loaded"); };
    const Case cases[] = {
        {FakeBannerHost::Behaviour::refused, "refused", nullptr},
        {FakeBannerHost::Behaviour::stalled, "stalled", asked},
        {FakeBannerHost::Behaviour::page, "silent page", ran},
    };
    for (const Case &c : cases) {
        m_events.clear();
        m_service.clearRequests();
        m_service.banners().clearReports();
        m_service.banners().behaviour = c.behaviour;
        QPointer<BannerWindow> banner = show("report('loaded');", BannerZone::beforeConnect);
        if (c.ready) {
            ASSERT_TRUE(QTest::qWaitFor(c.ready, kPatience)) << c.what;
            EXPECT_FALSE(banner.isNull()) << c.what << ": not given up before its time";
            m_clock.advance(15);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isNull(); }, kPatience)) << c.what;
        EXPECT_EQ(m_events, QStringList{"closed:timeout"}) << c.what;
    }
}

TEST_F(BannerWindowTest, ABeforeConnectBannerHoldsTheConnectUntilItCloses) {
    QPointer<BannerWindow> banner =
        show(command("showPopup", "{bannerName: 'hold'}"), BannerZone::beforeConnect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner && banner->isVisible(); }, kPatience));
    // Long past the time a page is given to ask to be shown: a shown banner is never given up.
    m_clock.advance(3600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_events.isEmpty());
    ASSERT_FALSE(banner.isNull());
    banner->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isNull(); }, kPatience));
    EXPECT_EQ(m_events, QStringList{"closed:ok"});
}

TEST_F(BannerWindowTest, OnlyAStartUpBannerThatWasClosedLetsThePopoverOpen) {
    // Closed by its page, however long the page took: the popover may open.
    QPointer<BannerWindow> banner =
        show(command("closePopup", "{popupResult: 'ok'}"), BannerZone::startup);
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isNull(); }, kPatience));
    EXPECT_EQ(m_events, (QStringList{"closed:ok", "startup closed"}));

    // Given up unseen: the popover is left to the launch as if there had been no banner.
    m_events.clear();
    banner = show("report('silent');", BannerZone::startup);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service.banners().reports().contains("silent"); },
                                kPatience));
    m_clock.advance(15);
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
