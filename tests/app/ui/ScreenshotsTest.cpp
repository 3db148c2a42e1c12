// Renders each popover screen in each of its states to PNG under the build folder
// (screenshots/), so anyone can look at them without a desktop. Not compared pixel by pixel.

#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/ConnectionSwitch.h"
#include "app/ui/controls/Images.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "app/ui/popover/NoticeScreens.h"
#include "app/ui/popover/UpdateViewController.h"
#include "app/ui/popover/signin/LoginViewController.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

namespace {

QDir screenshotDirectory() {
    const QByteArray binary = qgetenv("QUORLIN_BINARY_DIR");
    QDir dir(binary.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(binary));
    dir.mkpath(QStringLiteral("screenshots"));
    dir.cd(QStringLiteral("screenshots"));
    return dir;
}

void save(QWidget &widget, const QString &name) {
    const QString path = screenshotDirectory().filePath(name + QStringLiteral(".png"));
    ASSERT_TRUE(widget.grab().save(path, "PNG")) << path.toStdString();
}

class Screenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppFonts::load(); }
    Screenshots() : container(nullptr) {
        container.show();
        QTest::qWait(50);
    }
    MainContainerViewController container;
};

TEST_F(Screenshots, MainScreenInEachTunnelStatus) {
    for (const auto status : {VpnConnectionStatus::disconnected, VpnConnectionStatus::connecting,
                              VpnConnectionStatus::connected}) {
        auto *screen = new MainViewController(nullptr);
        container.showViewController(screen, true);
        screen->updateConnectionSwitch(status);
        screen->connectionButtonDidChangeState(screen->connectionSwitch()->state());
        if (status == VpnConnectionStatus::connected) {
            screen->currentLocationTitleLabel()->setText("Connected to:");
            screen->currentLocationLabel()->setText("Germany\nFrankfurt\n192.0.2.10");
            screen->currentLocationFlagImage()->setPixmap(Images::flagPixmap("DE", QSize(28, 21)));
            screen->startProtectedTimer(QDateTime::currentDateTimeUtc().addSecs(-3723));
        }
        // Let the animations reach a visible frame: the rings show beyond the disc only
        // after three seconds.
        QTest::qWait(status == VpnConnectionStatus::connected ? 3500 : 700);
        save(container, QStringLiteral("main_") + stringValue(status));
        if (status == VpnConnectionStatus::disconnected) {
            // The last attempt's error, as long as the service words it.
            screen->protectionStatusDetail()->setText(
                "The VPN server did not answer. Check your network and try again.");
            screen->protectionStatusDetail()->show();
            save(container, QStringLiteral("main_disconnected_error"));
        }
    }
}

TEST_F(Screenshots, ActivityUpdateAndNoticeScreens) {
    for (const auto screen :
         {ContainerScreen::activity, ContainerScreen::update, ContainerScreen::login,
          ContainerScreen::privacy, ContainerScreen::connectionIssue, ContainerScreen::killswitch,
          ContainerScreen::upgradeExpired, ContainerScreen::installVpnProfile}) {
        container.showScreen(screen, true);
        QTest::qWait(screen == ContainerScreen::activity ? 600 : 50);
        save(container, screenName(screen));
    }
    ASSERT_EQ(container.shownScreenKind(), ContainerScreen::installVpnProfile);
}

TEST_F(Screenshots, LoginScreenWithTheReasonItWasShown) {
    auto *screen = new LoginViewController(nullptr);
    container.showViewController(screen, true);
    screen->showError(
        "You have been automatically logged out, as you've removed this device from your "
        "account.");
    QTest::qWait(50);
    save(container, QStringLiteral("login_error"));
}

TEST_F(Screenshots, ConnectSwitchAlone) {
    ConnectionSwitch control;
    control.resize(220, 220);
    QPalette palette = control.palette();
    control.setAutoFillBackground(true);
    palette.setColor(control.backgroundRole(), QColor(0x08, 0x50, 0x78));
    control.setPalette(palette);
    control.show();
    for (const auto state : {ConnectionButtonState::off, ConnectionButtonState::transitioning,
                             ConnectionButtonState::on}) {
        control.setState(state);
        QTest::qWait(state == ConnectionButtonState::on ? 3500 : 700);
        save(control, QStringLiteral("switch_") + stateName(state));
    }
}

TEST(ScreenshotsOfImages, EveryNamedImageOnLightAndDark) {
    const QStringList names =
        QDir(QStringLiteral(":/images")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    const int cell = 72;
    QImage sheet(cell * names.size(), cell * 2, QImage::Format_ARGB32);
    sheet.fill(QColor(0xEE, 0xEE, 0xEE));
    QPainter painter(&sheet);
    painter.fillRect(0, cell, sheet.width(), cell, QColor(0x08, 0x50, 0x78));
    for (int i = 0; i < names.size(); ++i) {
        const QString name = QFileInfo(names.at(i)).completeBaseName();
        const QPixmap pixmap = Images::pixmap(name, QSize(cell - 16, cell - 16));
        ASSERT_FALSE(pixmap.isNull()) << name.toStdString();
        for (int row = 0; row < 2; ++row) {
            painter.drawPixmap(i * cell + (cell - pixmap.width()) / 2,
                               row * cell + (cell - pixmap.height()) / 2, pixmap);
        }
    }
    painter.end();
    ASSERT_TRUE(sheet.save(screenshotDirectory().filePath(QStringLiteral("images.png")), "PNG"));
}

}  // namespace
