/*
 * Asks, adds and removes the login item through the shared LoginItems, passing the path of the
 * running executable each time so that the three operations agree on which program is meant.
 */
#include "app/core/settings/LoginItem.h"

#include "platform/bundle/Bundle.h"
#include "platform/desktop/LoginItems.h"
#include "platform/log/Log.h"

#include <QCoreApplication>

namespace {

static const Log loginItemLog("LoginItem");

QString program() {
    return QCoreApplication::applicationFilePath();
}

}  // namespace

bool LoginItem::isEnabled() {
    return LoginItems::shared().isEnabled(program());
}

void LoginItem::add() {
    loginItemLog.trace();
    // A failure is only logged; a caller that needs the outcome has to ask isEnabled() afterwards.
    if (!LoginItems::shared().add({Bundle::identifier(), Bundle::name(), program()})) {
        loginItemLog.error("Could not add the login item for " + program());
    }
}

void LoginItem::remove() {
    loginItemLog.trace();
    if (!LoginItems::shared().remove(program())) {
        loginItemLog.error("Could not remove the login item for " + program());
    }
}
