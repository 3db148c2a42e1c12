// What a screen reader and a keyboard user meet on each tab of the settings window: every
// control named with its role, Tab through all of them and around.

#include "app/ui/settings/CheckConnectionViewController.h"
#include "app/ui/settings/GeneralSettingsViewController.h"
#include "app/ui/settings/SettingsTabViewController.h"
#include "app/ui/settings/SettingsWindowController.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>

namespace {

// The controls a user can reach with Tab. A widget that hands its focus on (the tab view to
// its tab bar) is no stop of its own.
QList<QWidget *> tabbableControls(QWidget &window) {
    QList<QWidget *> result;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled() &&
            !widget->focusProxy()) {
            result.append(widget);
        }
    }
    return result;
}

}  // namespace

class SettingsKeyboard : public ::testing::Test {
protected:
    SettingsKeyboard() {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        tabs().generalTab()->appVersionDataLabel->click();
    }
    SettingsTabViewController &tabs() { return window.tabViewController(); }
    // Each tab in a state that shows its controls.
    void showEachTab(const std::function<void(const char *)> &check) {
        tabs().setActiveTab(SettingsTab::general);
        check("general");
        tabs().tabView()->setCurrentWidget(tabs().connectionTab());
        CheckConnectionViewController &connection = *tabs().connectionTab();
        connection.onCheckComplete(ConnectionCheckerStep::fallback,
                                   ConnectionCheckerResult::successWithFallback);
        check("connection");
        tabs().setActiveTab(SettingsTab::debug);
        check("debug");
    }
    SettingsWindowController window;
};

TEST_F(SettingsKeyboard, EveryControlHasANameAndARole) {
    const QSet<QAccessible::Role> controlRoles = {
        QAccessible::PushButton,   QAccessible::CheckBox,    QAccessible::ComboBox,
        QAccessible::EditableText, QAccessible::PageTabList, QAccessible::PageTab};
    showEachTab([&](const char *tab) {
        const QList<QWidget *> controls = tabbableControls(window);
        ASSERT_FALSE(controls.isEmpty()) << tab;
        for (QWidget *control : controls) {
            SCOPED_TRACE(std::string(tab) + " " + control->metaObject()->className() + " " +
                         control->objectName().toStdString());
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty());
            EXPECT_TRUE(controlRoles.contains(accessible->role())) << int(accessible->role());
        }
    });
}

TEST_F(SettingsKeyboard, TabVisitsEveryControlAndComesBack) {
    showEachTab([&](const char *tab) {
        SCOPED_TRACE(tab);
        const QList<QWidget *> controls = tabbableControls(window);
        controls.first()->setFocus(Qt::TabFocusReason);
        QWidget *first = QApplication::focusWidget();
        ASSERT_NE(first, nullptr);
        QSet<QWidget *> visited{first};
        for (int i = 0; i < controls.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.insert(QApplication::focusWidget());
        }
        EXPECT_EQ(visited, QSet<QWidget *>(controls.begin(), controls.end()));
        EXPECT_EQ(QApplication::focusWidget(), first);
    });
}
