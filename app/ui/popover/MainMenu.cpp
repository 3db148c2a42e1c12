/*
 * Fills the menu once, in the constructor, and ties the entries to the app actions or the session
 * model. Which of them are enabled is decided separately by validate(), which runs at the end of
 * construction, before each opening and after a DidLogout notification. The observer for that
 * notification is held until the destructor removes it.
 */
#include "app/ui/popover/MainMenu.h"

#include "app/models/AppActionsModel.h"
#include "app/models/SessionModel.h"
#include "app/ui/popover/MenuItems.h"

#include <QPointer>

MainMenu::MainMenu(const ScreenModels &models, MainMenuPlace place, QWidget *parent)
    : QMenu(parent), m_models(models) {
    const bool inTray = place == MainMenuPlace::tray;
    AppActionsModel *app = m_models.actions;
    auto add = [this](MenuItem item, QObject *model, auto action) {
        QAction *entry = addAction(menuItemTitle(item));
        entry->setObjectName(menuItemIdentifier(item));
        // Without a model the entry is still added but stays unconnected, so the lambdas below
        // never run on a null pointer.
        if (model) connect(entry, &QAction::triggered, model, action);
    };
    add(MenuItem::preferences, app, [app] { app->showPreferences(); });
    add(MenuItem::account, app, [app] { app->showAccount(); });
    if (inTray) add(MenuItem::checkForUpdates, app, [app] { app->checkForUpdate(); });
    addSeparator();
    add(MenuItem::faq, app, [app] { app->showFaq(); });
    add(MenuItem::help, app, [app] { app->showHelp(); });
    if (inTray) add(MenuItem::feedback, app, [app] { app->showFeedback(); });
    addSeparator();
    SessionModel *session = m_models.session;
    add(MenuItem::logout, session, [session] { session->logout(); });
    add(MenuItem::quit, app, [app] { app->quit(); });
    connect(this, &QMenu::aboutToShow, this, &MainMenu::validate);
    // A tray host may keep the menu it was sent: it must not offer a signed-out session's
    // items until it asks again. Queued: some sign-outs are announced before the user is gone.
    QPointer<MainMenu> self(this);
    m_logoutObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("DidLogout"), [self](const Notification &) {
            // The pointer turns null once the menu is destroyed, and Qt drops a queued call whose
            // receiver dies before delivery.
            if (self) QMetaObject::invokeMethod(self, &MainMenu::validate, Qt::QueuedConnection);
        });
    validate();
}

MainMenu::~MainMenu() {
    if (m_logoutObserver) NotificationCenter::defaultCenter().removeObserver(*m_logoutObserver);
}

void MainMenu::validate() {
    const bool hasModels = m_models.actions && m_models.session;
    // hasModels is tested first so that a null session is never asked for its user.
    validateMenuItems(actions(), hasModels, hasModels && m_models.session->currentUser());
}
