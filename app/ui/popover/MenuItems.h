#pragma once

#include <QList>
#include <QString>

class QAction;

// The actions that the tray item's menu and the popover's gear share: one title
// each, and one rule for which of them a signed-out program offers. Both menus name the same
// action the same way and enable it the same way.
enum class MenuItem { preferences, account, checkForUpdates, faq, help, feedback, logout, quit };

// The item's localized title; "{appName}" is left for menuItemsValidate to fill.
QString menuItemTitle(MenuItem item);
// The item's identifier (its object name): "accountSettingsMenuItem" and
// "logoutSettingsMenuItem" mark the items that need a signed-in user.
QString menuItemIdentifier(MenuItem item);

// Fills "{appName}" in the titles and enables the items: none without the application's
// delegate, the account and logout items only with a signed-in user, all others always.
void validateMenuItems(const QList<QAction *> &items, bool hasDelegate, bool hasUser);
