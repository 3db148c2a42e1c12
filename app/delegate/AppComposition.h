#pragma once

#include <QObject>
#include <memory>

class AppDelegate;
class AppModels;
class AppSeams;
class DefaultBrowser;
class FeedUpdater;
class QMenu;
class SignalCrashReporter;
class SingleInstance;
class StatusItem;
class TerminationSignals;
class UpdateDialog;

// The one place that builds the program: the platform layers, the delegate with its facade,
// settings and connection manager, the tray item with its popover and main menu, and the
// roads into termination (menu, signals, end of the desktop session). The keyring's items are
// read off the main thread; the token reaches the facade only once they are.
//
// The tray icon comes first and the rest only once the tray host has drawn it, so that a
// start shows itself at once; the icon stays disabled until the launch lets the popover open.
class AppComposition final : public QObject {
    Q_OBJECT

public:
    AppComposition();
    ~AppComposition() override;

    // False when another instance runs: it was asked to come forward, and this one ends
    // without having shown anything.
    bool claimInstance();
    // Shows the tray icon, then builds the rest and runs the launch sequence on the event
    // loop. Only after a successful claim.
    void launch();

private:
    void compose();
    std::unique_ptr<QMenu> makeMainMenu();
    void installBanners(DefaultBrowser &browser);

    std::unique_ptr<SingleInstance> m_singleInstance;
    // Shown by the launch before anything else is built; the status bar takes it over.
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<SignalCrashReporter> m_crashReporter;
    std::unique_ptr<DefaultBrowser> m_browser;
    std::unique_ptr<UpdateDialog> m_updateDialog;
    std::unique_ptr<FeedUpdater> m_updater;
    std::unique_ptr<TerminationSignals> m_signals;
    std::unique_ptr<QMenu> m_mainMenu;
    // Before the delegate, which uses them, so that they outlive it.
    std::unique_ptr<AppSeams> m_seams;
    // Made over the delegate, and kept until after the delegate has closed the windows whose
    // screens use them.
    std::unique_ptr<AppModels> m_models;
    std::unique_ptr<AppDelegate> m_delegate;
};
