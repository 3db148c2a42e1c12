#include "app/ui/popover/MainMenu.h"

#include "api/client/MarrowvaneApi.h"
#include "app/controller/AppDelegate.h"
#include "app/ui/popover/MenuItems.h"

#include <QPointer>

MainMenu::MainMenu(AppDelegate *app, MainMenuPlace place, QWidget *parent)
    : QMenu(parent), m_app(app) {
    const bool inTray = place == MainMenuPlace::tray;
    auto add = [this](MenuItem item, void (AppDelegate::*action)()) {
        QAction *entry = addAction(menuItemTitle(item));
        entry->setObjectName(menuItemIdentifier(item));
        if (m_app) connect(entry, &QAction::triggered, m_app, action);
    };
    add(MenuItem::preferences, &AppDelegate::showPreferencesAction);
    add(MenuItem::account, &AppDelegate::showAccountAction);
    if (inTray) add(MenuItem::checkForUpdates, &AppDelegate::checkForUpdateAction);
    addSeparator();
    add(MenuItem::faq, &AppDelegate::showFaqAction);
    add(MenuItem::help, &AppDelegate::showHelpAction);
    if (inTray) add(MenuItem::feedback, &AppDelegate::showFeedbackDialog);
    addSeparator();
    add(MenuItem::logout, &AppDelegate::logoutUserAction);
    add(MenuItem::quit, &AppDelegate::quitAction);
    connect(this, &QMenu::aboutToShow, this, &MainMenu::validate);
    // A tray host may keep the menu it was sent: it must not offer a signed-out session's
    // items until it asks again. Queued: some sign-outs are announced before the user is gone.
    QPointer<MainMenu> self(this);
    m_logoutObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DidLogout"), [self](const Notification &) {
            if (self) QMetaObject::invokeMethod(self, &MainMenu::validate, Qt::QueuedConnection);
        });
    validate();
}

MainMenu::~MainMenu() {
    if (m_logoutObserver) NotificationCenter::defaultCenter().removeObserver(*m_logoutObserver);
}

void MainMenu::validate() {
    const MarrowvaneApi *api = m_app ? m_app->api() : nullptr;
    validateMenuItems(actions(), m_app != nullptr, api && api->currentUser());
}
