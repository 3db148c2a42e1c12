#pragma once

#include "app/core/interfaces/ContextItemIdentifier.h"

#include <QObject>
#include <QString>

class AppAnalytics;
class AppDelegate;
class AttributionService;
class PageOpener;
class StatusbarControl;

// What the windows ask of the program around them: the other windows (settings, feedback,
// the detached window), the help pages through the browser, update checks, quitting, and the
// analytics and attribution a click reports to. Main thread only; the application's delegate
// outlives it.
class AppActionsModel final : public QObject {
    Q_OBJECT

public:
    explicit AppActionsModel(AppDelegate &app, QObject *parent = nullptr);
    ~AppActionsModel() override;
    AppActionsModel(const AppActionsModel &) = delete;
    AppActionsModel &operator=(const AppActionsModel &) = delete;

    // The main menu's entries; the sign-out is the session's.
    Q_INVOKABLE void showPreferences();
    Q_INVOKABLE void showAccount();
    // Asks the updater, when the program has one.
    Q_INVOKABLE void checkForUpdate();
    Q_INVOKABLE void showFeedback();
    Q_INVOKABLE void showFaq();
    Q_INVOKABLE void showHelp();
    Q_INVOKABLE void quit();

    // The status item's windows; each does nothing before the item exists.
    Q_INVOKABLE void showSettings(int tab);
    Q_INVOKABLE void showDetached(ContextItemIdentifier pane);
    Q_INVOKABLE void expandDetachedWindow();
    // The popover's next close is refused once: a window or page takes the focus while the
    // user is expected back.
    Q_INVOKABLE void keepPopoverOpenOnce();
    // Null before the status item exists.
    StatusbarControl *statusbar() const;

    PageOpener &browser() const;
    AppAnalytics &analytics() const;
    AttributionService &attribution() const;
    // The recent log, newest line first, as the feedback and the debug tab show it.
    QString logText() const;

private:
    AppDelegate &m_app;
};
