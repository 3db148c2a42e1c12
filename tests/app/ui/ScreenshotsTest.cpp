// Renders each popover screen in each of its states to PNG under the build folder
// (screenshots/, and screenshots@2x/ at 200 %), so anyone can look at them without a desktop. Not
// compared pixel by pixel.

#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/ConnectionSwitch.h"
#include "app/ui/controls/Images.h"
#include "app/ui/controls/LoginUserInputField.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/TextFieldBackgroundView.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "app/ui/popover/UpdateViewController.h"
#include "app/ui/popover/signin/DeviceLimitScreens.h"
#include "app/ui/popover/signin/LoginViewController.h"
#include "app/ui/popover/signin/PrivacyViewController.h"
#include "app/ui/popover/signin/UpgradeViewController.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

namespace {

// Drives real widgets with key presses, clicks and state setters, waits for the event loop, and
// saves what they show at that moment. Whole screens go through the fixture's one container, which
// shows them in turn; single controls stand on their own coloured background, and the image sheet
// is painted by hand without a fixture. Within a test the steps build on each other, so moving one
// changes the later pictures. A picture depends on the wait before it.
void save(QWidget &widget, const QString &name) {
    saveScreenshot(widget, name);
}

class Screenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppFonts::load(); }
    // Each test gets a new container with empty models, so the screens show no account or location
    // data. It is shown first because the clicks and pictures need a visible window.
    Screenshots() : container(ScreenModels{}) {
        container.show();
        QTest::qWait(50);
    }
    MainContainerViewController container;
};

TEST_F(Screenshots, ActivityUpdateAndNoticeScreens) {
    for (const auto screen :
         {ContainerScreen::activity, ContainerScreen::update, ContainerScreen::login,
          ContainerScreen::privacy, ContainerScreen::connectionIssue, ContainerScreen::killswitch,
          ContainerScreen::upgradeExpired, ContainerScreen::installVpnProfile}) {
        container.showScreen(screen, true);
        // The activity screen gets 600 ms instead of 50, so its picture is taken at a later moment
        // than those of the other screens.
        QTest::qWait(screen == ContainerScreen::activity ? 600 : 50);
        save(container, screenName(screen));
    }
    // Checks that the container really followed the requests. The expected kind is the last entry
    // of the list above, so the two must change together.
    ASSERT_EQ(container.shownScreenKind(), ContainerScreen::installVpnProfile);
}

TEST_F(Screenshots, SignInScreensInTheirStates) {
    const auto type = [](LoginUserInputField *field, const QString &text) {
        // Key clicks add to what is already in the field, so it is emptied first. Sending keys
        // instead of setting the text takes the same path as a user's typing.
        field->normalTextField()->clear();
        QTest::keyClicks(field->normalTextField(), text);
    };
    // The login screen's errors come from the service: ScreenshotsOfTheRunningProgramTest.
    LoginViewController::setSignupModeActive(false);
    auto *login = new LoginViewController({});
    container.showViewController(login, true);
    QTest::qWait(50);
    // The mode was forced to log-in before the screen was built, so one click leads to sign-up;
    // starting from the other mode, it would lead away from it.
    QTest::mouseClick(login->modeToggleButton(), Qt::LeftButton);
    QTest::qWait(50);
    save(container, QStringLiteral("signup_empty"));
    type(login->userNameField(), "new@example.com");
    type(login->passwordMiddleField(), "Abcdef1!");
    QTest::qWait(50);
    save(container, QStringLiteral("signup_repeat_missing"));
    // The same password as in the middle field, so the repeat matches and only the agreement is
    // still open.
    type(login->passwordBottomField(), "Abcdef1!");
    // Without a position the click would land in the middle of the widget, which can lie outside
    // the box and its text. A point 8 pixels from the left edge, at half height, hits the box
    // itself.
    QTest::mouseClick(login->agreementCheckbox(), Qt::LeftButton, {},
                      QPoint(8, login->agreementCheckbox()->height() / 2));
    QTest::qWait(50);
    save(container, QStringLiteral("signup_ready"));
    // A second click undoes the first, so the screen is back in log-in mode before it is replaced.
    QTest::mouseClick(login->modeToggleButton(), Qt::LeftButton);

    auto *privacy = new PrivacyViewController({});
    container.showViewController(privacy, true);
    QTest::qWait(50);
    save(container, QStringLiteral("privacy_start"));
    QTest::mouseClick(privacy->scrollBottomButton(), Qt::LeftButton);
    QTest::qWait(50);
    save(container, QStringLiteral("privacy_end"));

    for (const auto &[mode, name] :
         {std::pair{UpgradeMode::paymentRequired, "upgrade_payment_required"},
          std::pair{UpgradeMode::subscriptionRequired, "upgrade_subscription_required"},
          std::pair{UpgradeMode::subscriptionExpired, "upgrade_subscription_expired"}}) {
        container.showUpgradeView(mode);
        QTest::qWait(50);
        save(container, QString::fromLatin1(name));
    }

    container.showViewController(new MaximumDevicesViewController({}), true);
    QTest::qWait(50);
    save(container, QStringLiteral("maximum_devices"));
    container.showViewController(new UserImportViewController(), true);
    QTest::qWait(50);
    save(container, QStringLiteral("user_import"));
}

TEST_F(Screenshots, TextInputsInTheirStates) {
    QWidget board;
    board.setAutoFillBackground(true);
    QPalette palette = board.palette();
    // The dark blue (8, 80, 120) is also used behind the connect switch and the lower row of the
    // image sheet.
    palette.setColor(board.backgroundRole(), QColor(0x08, 0x50, 0x78));
    board.setPalette(palette);
    board.resize(300, 200);
    // The fields are children of the board and go with it. They are placed by hand: 20 + 260 + 20
    // fills the width of 300, and the last two touch, as the third ends at 100 + 40 = 140, where
    // the fourth begins.
    auto *plain = new LoginUserInputField(&board);
    plain->setPlaceholderString(QStringLiteral("E-mail"));
    plain->setGeometry(20, 20, 260, 26);
    auto *secure = new LoginUserInputField(&board);
    secure->setSecure(true);
    secure->setStringValue("secret");
    secure->setGeometry(20, 60, 260, 26);
    auto *filled = new TextFieldBackgroundView(&board);
    filled->setPlaceholderString(QStringLiteral("Search"));
    filled->setIconImage(QStringLiteral("ic_logo"));
    filled->setRoundCorners(1);
    filled->setGeometry(20, 100, 260, 40);
    auto *error = new TextFieldBackgroundView(&board);
    error->setStringValue("not an address");
    error->setErrorString(QStringLiteral("Please enter an e-mail address."));
    error->setRoundCorners(2);
    error->setGeometry(20, 140, 260, 40);
    // Shown only after the fields exist: children added to a visible parent stay hidden until they
    // are shown themselves.
    board.show();
    QTest::qWait(50);
    save(board, QStringLiteral("text_inputs"));
}

TEST_F(Screenshots, ConnectSwitchAlone) {
    ConnectionSwitch control;
    control.resize(220, 220);
    QPalette palette = control.palette();
    control.setAutoFillBackground(true);
    palette.setColor(control.backgroundRole(), QColor(0x08, 0x50, 0x78));
    control.setPalette(palette);
    control.show();
    // One switch passes through the states in this order, so each change starts from the state
    // before it.
    for (const auto state : {ConnectionButtonState::off, ConnectionButtonState::transitioning,
                             ConnectionButtonState::on}) {
        control.setState(state);
        // The on state is given 3500 ms and the other two 700 each, so the loop waits 4.9 seconds
        // in all.
        QTest::qWait(state == ConnectionButtonState::on ? 3500 : 700);
        save(control, QStringLiteral("switch_") + stateName(state));
    }
}

TEST(ScreenshotsOfImages, EveryNamedImageOnLightAndDark) {
    // The names come from the built-in resources, so a new SVG there joins the sheet without a
    // change here.
    const QStringList names =
        QDir(QStringLiteral(":/images")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    // With no names the sheet would be zero pixels wide and the test would draw nothing, so it
    // stops here.
    ASSERT_FALSE(names.isEmpty());
    const int cell = 72;
    // One column for each image and two rows: ten images give 720 by 144 pixels.
    QImage sheet(cell * names.size(), cell * 2, QImage::Format_ARGB32);
    sheet.fill(QColor(0xEE, 0xEE, 0xEE));
    QPainter painter(&sheet);
    painter.fillRect(0, cell, sheet.width(), cell, QColor(0x08, 0x50, 0x78));
    for (int i = 0; i < names.size(); ++i) {
        // Drops only the last suffix, so a.b.svg becomes a.b.
        const QString name = QFileInfo(names.at(i)).completeBaseName();
        const QPixmap pixmap = Images::pixmap(name, QSize(cell - 16, cell - 16));
        // The first image that cannot be drawn ends the test with its name, and no sheet is saved.
        ASSERT_FALSE(pixmap.isNull()) << name.toStdString();
        for (int row = 0; row < 2; ++row) {
            painter.drawPixmap(i * cell + (cell - pixmap.width()) / 2,
                               row * cell + (cell - pixmap.height()) / 2, pixmap);
        }
    }
    // Painting must be finished before the sheet is turned into a pixmap.
    painter.end();
    saveScreenshot(QPixmap::fromImage(sheet), QStringLiteral("images"));
}

}  // namespace
