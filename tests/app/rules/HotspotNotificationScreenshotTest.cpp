// Renders the hot-spot question as the desktop would show it, to PNG under the build folder
// (screenshots/, and screenshots@2x/ at 200 %). The program does not draw notifications: the
// desktop's notification service does. So the Wi-Fi monitor joins an open network on
// NetworkManager as python-dbusmock plays it, the rule asks, and what the notification
// service received over the bus (application name, summary, body and the choices in their
// order) is drawn as a plain notification bubble. Every text comes from that call; the bubble's
// look is this test's own, not any desktop's.

#include "DesktopBusMocks.h"
#include "app/core/rules/HotspotActionController.h"
#include "app/core/rules/HotspotStatusHelper.h"
#include "app/core/rules/NotificationDelegate.h"
#include "app/core/settings/Settings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/DesktopNotifications.h"
#include "platform/wifi/WifiClient.h"
#include "support/ManualScheduler.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// One call of Notify: app_name, replaces_id, app_icon, summary, body, actions (key, label,
// key, label, ...), hints, expire_timeout.
struct PostedNotification {
    QString application;
    QString summary;
    QString body;
    // The labelled choices; "default" is the click on the bubble itself and has no button.
    QStringList choices;

    static PostedNotification from(const QVariantList &call) {
        PostedNotification posted{
            call.value(0).toString(), call.value(3).toString(), call.value(4).toString(), {}};
        const QStringList actions = call.value(5).toStringList();
        for (int i = 0; i + 1 < actions.size(); i += 2) {
            if (actions[i] != QStringLiteral("default")) posted.choices << actions[i + 1];
        }
        return posted;
    }
};

// A notification bubble on a piece of desktop: application name, bold summary, body, a row
// of buttons.
class NotificationBubble final : public QWidget {
public:
    explicit NotificationBubble(const PostedNotification &posted) {
        setObjectName(QStringLiteral("desktop"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral(
            "#desktop { background: #c9ced6; } #bubble { background: #2f3136;"
            " border-radius: 10px; } QLabel { color: #e8e8e8; } #application { color: #a8a8a8; }"
            "QPushButton { color: #f0f0f0; background: #45484f; border: none;"
            " border-radius: 6px; padding: 6px 12px; }"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(14, 14, 14, 14);
        auto *bubble = new QFrame(this);
        bubble->setObjectName(QStringLiteral("bubble"));
        outer->addWidget(bubble);
        auto *layout = new QVBoxLayout(bubble);
        layout->setContentsMargins(16, 12, 16, 14);
        layout->setSpacing(6);
        auto *application = new QLabel(posted.application, bubble);
        application->setObjectName(QStringLiteral("application"));
        layout->addWidget(application);
        auto *summary = new QLabel(posted.summary, bubble);
        QFont bold = summary->font();
        bold.setBold(true);
        summary->setFont(bold);
        layout->addWidget(summary);
        auto *body = new QLabel(posted.body, bubble);
        body->setWordWrap(true);
        layout->addWidget(body);
        auto *choices = new QHBoxLayout();
        choices->setSpacing(6);
        for (const QString &choice : posted.choices) {
            choices->addWidget(new QPushButton(choice, bubble));
        }
        layout->addSpacing(4);
        layout->addLayout(choices);
    }
};

class HotspotNotificationScreenshot : public ::testing::Test, protected DesktopBusMocks {
protected:
    static void SetUpTestSuite() { s_skip = startBus(); }
    static void TearDownTestSuite() { stopBus(); }

    void SetUp() override {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_TRUE(startMocks()) << "the stand-ins did not start";
        defaults = std::make_unique<UserDefaults>(home.configDir() + "/Quorlin/settings.plist");
        settings = std::make_unique<Settings>(*defaults);
    }
    void TearDown() override {
        monitor.reset();
        questions.reset();
        stopMocks();
    }

    static inline std::string s_skip;
    TestHome home;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;
    ManualScheduler scheduler;
    HotspotActionController actions;
    std::unique_ptr<HotspotStatusHelper> monitor;
    std::unique_ptr<NotificationDelegate> questions;
};

TEST_F(HotspotNotificationScreenshot, TheQuestionOnJoiningAnOpenNetwork) {
    HotspotActionController::Peers peers;
    peers.settings = settings.get();
    peers.isConnected = [this](const Hotspot &hotspot) { return monitor->isConnected(hotspot); };
    peers.vpnConnected = [] { return false; };
    actions.setPeers(std::move(peers));
    QObject::connect(&actions, &HotspotActionController::askRequested,
                     [this](const Hotspot &hotspot) { questions->askForHotspot(hotspot); });
    monitor = std::make_unique<HotspotStatusHelper>(std::make_unique<WifiClient>(bus()), *settings,
                                                    actions, &scheduler);
    questions = std::make_unique<NotificationDelegate>(
        std::make_unique<DesktopNotifications>(bus()), actions);

    const auto [device, cafe] = addCafe();
    associate(device, cafe);
    ASSERT_TRUE(waitUntil([&] { return monitor->hasPendingAction(); }));
    scheduler.advance(10);
    ASSERT_TRUE(waitUntil([&] { return questions->deliveredCount() == 1; }));
    const auto calls = notificationCalls("Notify");
    ASSERT_EQ(calls.size(), 1u);
    const PostedNotification posted = PostedNotification::from(calls.front());
    EXPECT_TRUE(posted.body.contains("Cafe")) << posted.body.toStdString();
    EXPECT_EQ(posted.choices.size(), 4);

    NotificationBubble bubble(posted);
    bubble.adjustSize();
    bubble.show();
    QTest::qWait(50);
    saveScreenshot(bubble, QStringLiteral("hotspot_notification"));
}

}  // namespace
