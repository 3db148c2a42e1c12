/*
 * Gives the menu actions their localized titles and fixed identifiers, and decides from those
 * identifiers which actions are enabled. Whoever builds a menu has to store the result of
 * menuItemIdentifier as the action's object name, because validateMenuItems receives plain QAction
 * objects and has no other way to recognise them. Titles may still hold the application-name
 * placeholder until that validation pass fills it.
 */
#include "app/ui/popover/MenuItems.h"

#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"

#include <QAction>

namespace {

// Shared by menuItemIdentifier and validateMenuItems, so the name an action is given and the name
// it is checked against can't drift apart.
const QString accountIdentifier = QStringLiteral("accountSettingsMenuItem");
const QString logoutIdentifier = QStringLiteral("logoutSettingsMenuItem");

}  // namespace

QString menuItemTitle(MenuItem item) {
    switch (item) {
        case MenuItem::preferences:
            return localizedString("MenuItemPreferences", "Preferences...");
        case MenuItem::account:
            return localizedString("MenuItemAccount", "Account...");
        case MenuItem::checkForUpdates:
            return localizedString("MenuItemCheckForUpdates", "Check for Updates...");
        case MenuItem::faq:
            return localizedString("MenuItemFaq", "FAQ");
        case MenuItem::help:
            return localizedString("MenuItemHelp", "Help");
        case MenuItem::feedback:
            return localizedString("MenuItemFeedback", "Send Feedback...");
        case MenuItem::logout:
            return localizedString("MenuItemLogout", "Log out");
        case MenuItem::quit:
            return localizedString("MenuItemQuit", "Quit {appName}");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a new
    // enumerator needs its own case here and in menuItemIdentifier.
    return {};
}

QString menuItemIdentifier(MenuItem item) {
    switch (item) {
        case MenuItem::preferences:
            return QStringLiteral("preferencesMenuItem");
        case MenuItem::account:
            return accountIdentifier;
        case MenuItem::checkForUpdates:
            return QStringLiteral("checkForUpdatesMenuItem");
        case MenuItem::faq:
            return QStringLiteral("faqMenuItem");
        case MenuItem::help:
            return QStringLiteral("helpMenuItem");
        case MenuItem::feedback:
            return QStringLiteral("feedbackMenuItem");
        case MenuItem::logout:
            return logoutIdentifier;
        case MenuItem::quit:
            return QStringLiteral("quitMenuItem");
    }
    return {};
}

void validateMenuItems(const QList<QAction *> &items, bool hasDelegate, bool hasUser) {
    for (QAction *item : items) {
        if (item->isSeparator()) continue;
        // A filled title no longer matches, so the pass can run again on the same actions.
        if (item->text().contains(MVConstants::appNamePlaceholder())) {
            item->setText(
                item->text().replace(MVConstants::appNamePlaceholder(), MVConstants::appName()));
        }
        const QString identifier = item->objectName();
        if (!hasDelegate) {
            item->setEnabled(false);
        } else if (identifier == accountIdentifier || identifier == logoutIdentifier) {
            item->setEnabled(hasUser);
        } else {
            // Enabling is explicit because an earlier pass without a delegate may have disabled
            // the item. An action with no object name also ends up here.
            item->setEnabled(true);
        }
    }
}
