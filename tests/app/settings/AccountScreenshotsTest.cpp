// Renders the Account tab and its change sheets to PNG under the build folder (screenshots/),
// for eyes; not compared pixel by pixel.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/RoundedTextField.h"
#include "app/ui/settings/AccountLooks.h"
#include "app/ui/settings/AccountSettingsViewController.h"
#include "app/ui/settings/ChangeEMailViewController.h"
#include "app/ui/settings/ChangePasswordViewController.h"
#include "app/ui/settings/ChangeUsernameViewController.h"
#include "support/Screenshots.h"

namespace {

// Renders the tab from hand-made users and the sheets from typed text, with empty ScreenModels, so
// no service is needed. Users from sampleUser pass through accountLook into the tab, while
// saveSheet puts a sheet into a dialog and lets the caller fill it. Each picture is taken after
// the widget is shown and the event loop has run briefly, and is saved under a name starting with
// "account_".
void save(QWidget &widget, const QString &name) {
    saveScreenshot(widget, QStringLiteral("account_") + name);
}

// No device count reads as "unknown" on the tab, and a maxDevices of 99 as unlimited. Fields not
// set here keep their defaults.
User sampleUser(bool canceled, std::optional<qint64> devices, qint64 maxDevices) {
    User user;
    user.username = "alex";
    user.email = QStringLiteral("alex@example.com");
    user.active = true;
    user.activatedDevices = devices;
    user.subscription.product.displayName = ProductName({}, "Premium");
    user.subscription.product.plan.maxDevices = maxDevices;
    user.subscription.ends = QDateTime(QDate(2027, 1, 15), QTime(8, 0), QTimeZone::utc());
    // The cancel date is what switches the tab from the renewal caption to the expiry one.
    if (canceled) {
        user.subscription.canceled = QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc());
    }
    return user;
}

// The sheet in its own panel, as the tab shows it.
template <class Sheet>
void saveSheet(const QString &name, const std::function<void(Sheet &)> &fill) {
    QDialog panel;
    // Created without a parent; addWidget hands it to the panel, which deletes it at the end of
    // the function.
    auto *sheet = new Sheet(ScreenModels{});
    auto *layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sheet);
    panel.resize(360, panel.sizeHint().height());
    panel.show();
    // Runs after show(), so errors raised by the fill appear on a visible sheet. An empty function
    // is skipped, as calling one would throw.
    if (fill) fill(*sheet);
    QTest::qWait(20);
    // Fits the panel again, because a message shown by the fill may need more height than the
    // first size hint allowed.
    panel.adjustSize();
    save(panel, name);
}

}  // namespace

TEST(AccountScreenshots, TabInItsStates) {
    AppFonts::load();
    const std::pair<const char *, std::optional<User>> states[] = {
        {"tab_renews", sampleUser(false, 3, 5)},
        {"tab_expires_unlimited", sampleUser(true, 3, 99)},
        {"tab_unknown_devices", sampleUser(false, std::nullopt, 5)},
        {"tab_error", std::nullopt},
    };
    for (const auto &[name, user] : states) {
        AccountSettingsViewController tab(ScreenModels{}, nullptr);
        tab.resize(560, 360);
        tab.show();
        // Without a delegate the tab shows its error view by itself, so the sample look has to be
        // put in explicitly.
        tab.showLook(accountLook(user, "en_US", QTimeZone::utc()));
        QTest::qWait(20);
        save(tab, QString::fromLatin1(name));
    }
}

TEST(AccountScreenshots, EachSheet) {
    AppFonts::load();
    saveSheet<ChangePasswordViewController>("sheet_password", {});
    saveSheet<ChangePasswordViewController>("sheet_password_error",
                                            [](ChangePasswordViewController &sheet) {
                                                // "new-one" and "new-on" differ, so saveAction stops
                                                // at the comparison and shows its message before any
                                                // request is needed.
                                                sheet.currentPasswordTextField->setText("old");
                                                sheet.newPasswordTextField->setText("new-one");
                                                sheet.newPasswordRetypeTextField->setText("new-on");
                                                sheet.saveAction();
                                            });
    saveSheet<ChangeEMailViewController>("sheet_email", [](ChangeEMailViewController &sheet) {
        sheet.emailTextField->setText("kim@example.org");
    });
    saveSheet<ChangeEMailViewController>("sheet_email_refused",
                                         [](ChangeEMailViewController &sheet) {
                                             // No service can refuse the change here, so the
                                             // message is handed to the sheet directly.
                                             sheet.showError(changeFailedMessage(UserField::email));
                                         });
    saveSheet<ChangeUsernameViewController>("sheet_username", {});
}
