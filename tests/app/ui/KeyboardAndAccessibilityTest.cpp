// What a screen reader and a keyboard user meet on each popover screen: every control named
// with its role, Tab through all of them, Enter on the default button, Escape closing the
// popover.

#include "app/ui/controls/ConnectionSwitch.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "app/ui/statusbar/PopoverWindow.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

namespace {

// The tests that loop over this array cover just the screens listed here; a screen left out gets
// no check of its names, roles or Tab order.
const ContainerScreen screens[] = {
    ContainerScreen::main,
    ContainerScreen::activity,
    ContainerScreen::update,
    ContainerScreen::login,
    ContainerScreen::privacy,
    ContainerScreen::connectionIssue,
    ContainerScreen::killswitch,
    ContainerScreen::upgradeExpired,
    ContainerScreen::installVpnProfile,
    ContainerScreen::allowKeychainAccess,
    ContainerScreen::maximumDevices,
};

// The controls a user can reach with Tab, in the shown container.
QList<QWidget *> tabbableControls(QWidget &container) {
    // findChildren searches at every depth, so controls nested in a screen's layouts are found
    // too. isVisible is false while any ancestor is hidden, so the container has to be shown
    // before this is called.
    QList<QWidget *> result;
    for (QWidget *widget : container.findChildren<QWidget *>()) {
        // Focus policies are bit sets: StrongFocus contains the TabFocus bit and passes, while
        // ClickFocus alone does not.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()) {
            result.append(widget);
        }
    }
    return result;
}

class KeyboardAndAccessibility : public ::testing::Test {
protected:
    // Keyboard focus exists only in an active window. Without this wait
    // QApplication::focusWidget() could still be null when a test body reads it.
    KeyboardAndAccessibility() : container(ScreenModels{}) {
        container.show();
        container.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&container));
    }
    MainContainerViewController container;
};

TEST_F(KeyboardAndAccessibility, EveryControlHasANameAndARole) {
    const QSet<QAccessible::Role> controlRoles = {QAccessible::PushButton, QAccessible::CheckBox,
                                                  QAccessible::EditableText,
                                                  QAccessible::ButtonMenu, QAccessible::ComboBox};
    for (const ContainerScreen screen : screens) {
        container.showScreen(screen, false);
        const QList<QWidget *> controls = tabbableControls(container);
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(controls.isEmpty()) << screenName(screen).toStdString();
        for (QWidget *control : controls) {
            SCOPED_TRACE(screenName(screen).toStdString() + " " +
                         control->metaObject()->className());
            // Qt caches this interface and owns it, so it isn't deleted here.
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            // Trimmed first, so a name made only of spaces counts as missing.
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty());
            EXPECT_TRUE(controlRoles.contains(accessible->role())) << int(accessible->role());
        }
    }
}

TEST_F(KeyboardAndAccessibility, MainScreenStatusLabelsAreDescribed) {
    auto *screen = new MainViewController({});
    container.showViewController(screen, false);
    for (QLabel *label : {screen->protectionStatusLabel(), screen->protectionTime(),
                          screen->protectionStatusDetail(), screen->currentLocationLabel(),
                          screen->locationSelectionLabel()}) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(accessible, nullptr);
        // The description has to add to the name, not replace it: a QLabel with no accessible name
        // of its own reports its text as the name, which the last check of this loop relies on.
        EXPECT_FALSE(accessible->text(QAccessible::Description).isEmpty())
            << label->text().toStdString();
        // The name stays the text, which a screen reader reads out.
        EXPECT_EQ(accessible->text(QAccessible::Name), label->text());
    }
    // The switch is what the popover opens on.
    EXPECT_EQ(QApplication::focusWidget(), screen->connectionSwitch());
}

TEST_F(KeyboardAndAccessibility, TabVisitsEveryControlAndComesBack) {
    for (const ContainerScreen screen : screens) {
        container.showScreen(screen, false);
        SCOPED_TRACE(screenName(screen).toStdString());
        const QList<QWidget *> controls = tabbableControls(container);
        // The walk starts wherever the screen put the focus, which need not be the first entry of
        // the list.
        QWidget *first = QApplication::focusWidget();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(controls.contains(first));
        QSet<QWidget *> visited{first};
        // As many Tabs as controls make exactly one round. With A, B and C and the focus on B,
        // three presses go to C, A and back to B.
        for (int i = 0; i < controls.size(); ++i) {
            // The receiver is looked up again for each press, because the press before moved the
            // focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.insert(QApplication::focusWidget());
        }
        // Equality works both ways: it fails for a control that Tab skips and for a stop that
        // isn't in the list.
        EXPECT_EQ(visited, QSet<QWidget *>(controls.begin(), controls.end()));
        // Together with the full set, being back after exactly this many presses means that no
        // control took two stops.
        EXPECT_EQ(QApplication::focusWidget(), first);
    }
}

TEST_F(KeyboardAndAccessibility, EnterInAFieldPressesTheDefaultButton) {
    container.showScreen(ContainerScreen::login, false);
    auto *field = container.findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), field);
    QPushButton *login = nullptr;
    // Found by its default flag rather than its caption, so a reworded button doesn't break the
    // test.
    for (QPushButton *button : container.findChildren<QPushButton *>()) {
        if (button->isDefault()) {
            login = button;
        }
    }
    ASSERT_NE(login, nullptr);
    int clicks = 0;
    QObject::connect(login, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    QTest::keyClick(field, Qt::Key_Return);
    // Exactly one: a key handled by both the field and its window would count two.
    EXPECT_EQ(clicks, 1);
    // Without a delegate the click only checks the fields: the message says what is missing.
    bool shown = false;
    // Hidden labels don't count, since the message must be on screen and not merely present in the
    // widget tree.
    for (QLabel *label : container.findChildren<QLabel *>()) {
        shown = shown || (label->isVisible() &&
                          label->text() == "Username and password are required fields.");
    }
    EXPECT_TRUE(shown);
}

TEST(PopoverKeyboard, EscapeClosesThePopoverButNotTheWindow) {
    PopoverWindow popover;
    auto *content = new MainContainerViewController({});
    popover.setContent(content);
    content->showScreen(ContainerScreen::privacy, false);
    // The rectangle stands in for a tray icon, 22 by 22 pixels at the top of the screen.
    popover.showAnchored(QRect(100, 0, 22, 22));
    ASSERT_TRUE(QTest::qWaitForWindowActive(popover.window()));
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Escape);
    EXPECT_FALSE(popover.isShown());

    // Without a tray it is an ordinary window, which Escape leaves alone.
    popover.showAsWindow();
    // The same popover is shown a second time, so activation is awaited again before the focus
    // widget is used.
    ASSERT_TRUE(QTest::qWaitForWindowActive(popover.window()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(popover.isShown());
}

}  // namespace

namespace {

// Quitting asks every window to close; a popover that refused kept the program running after
// the tray menu's Quit, depending on the order in which the windows were asked.
TEST(PopoverQuit, TheOpenPopoverNeverRefusesTheApplicationsQuit) {
    // A new popover for each mode, so the second pass inherits nothing from the first.
    for (const bool asWindow : {false, true}) {
        PopoverWindow popover;
        popover.setContent(new MainContainerViewController({}));
        QWidget other;
        other.show();
        if (asWindow) {
            popover.showAsWindow();
        } else {
            popover.showAnchored(QRect(100, 0, 22, 22));
        }
        // Exposed is enough here: the quit event goes to the application and needs no keyboard
        // focus.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.window()));
        int closed = 0;
        // Connected after the popover is shown, so the count covers only what the quit causes.
        QObject::connect(&popover, &Popover::closed, [&closed] { ++closed; });

        QEvent quit(QEvent::Quit);
        // sendEvent delivers before it returns, so the event can live on the stack and the results
        // can be read at once.
        QCoreApplication::sendEvent(qApp, &quit);
        EXPECT_TRUE(quit.isAccepted()) << "as window: " << asWindow;
        EXPECT_FALSE(popover.isShown());
        EXPECT_FALSE(other.isVisible());
        EXPECT_EQ(closed, 1) << "as window: " << asWindow;
    }
}

}  // namespace
