#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/settings/SettingsLooks.h"

#include <QWidget>
#include <cstdint>
#include <optional>

class AccountSettingsViewController;
class CheckConnectionViewController;
class DebugSettingsViewController;
class GeneralSettingsViewController;
class QTabWidget;

// The content of the settings window: the tab view and its four tabs. The Account and Debug
// tabs are kept while they are out of the tab view; which tabs are in it follows the sign-in
// state each time the view is shown, and the debug switch of the General tab.
class SettingsTabViewController final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsTabViewController(const ScreenModels &models, QWidget *parent = nullptr);
    ~SettingsTabViewController() override;

    // Puts the Account and Debug tabs into the tab view or takes them out.
    void updateTabs();
    // Closes the window showing the tabs; everything stays for the next opening.
    void closeView();
    // Selects a tab that is in the tab view; any other request leaves the selection. The
    // Connection tab runs its check at once when it shows.
    void setActiveTab(SettingsTab tab);

    // Debug mode: the Debug tab belongs in the tab view. Not stored.
    bool isDebug() const { return m_isDebug; }
    void setIsDebug(bool isDebug) { m_isDebug = isDebug; }
    // A one-shot request that the Connection tab runs its check when it next shows.
    bool runConnectionCheckOnShow() const { return m_runConnectionCheckOnShow; }
    void setRunConnectionCheckOnShow(bool run) { m_runConnectionCheckOnShow = run; }

    QTabWidget *tabView() const { return m_tabView; }
    GeneralSettingsViewController *generalTab() const { return m_generalTab; }
    AccountSettingsViewController *accountTab() const { return m_accountTab; }
    CheckConnectionViewController *connectionTab() const { return m_connectionTab; }
    DebugSettingsViewController *debugTab() const { return m_debugTab; }
    // The tabs in the tab view, in their order.
    std::vector<SettingsTab> tabs() const;
    std::optional<SettingsTab> selectedTab() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool hasTab(QWidget *page) const;
    void endLogoutObservation();

    ScreenModels m_models;
    QTabWidget *m_tabView = nullptr;
    GeneralSettingsViewController *m_generalTab = nullptr;
    AccountSettingsViewController *m_accountTab = nullptr;
    CheckConnectionViewController *m_connectionTab = nullptr;
    DebugSettingsViewController *m_debugTab = nullptr;
    bool m_isDebug = false;
    bool m_runConnectionCheckOnShow = false;
    std::optional<std::uint64_t> m_logoutObserver;
};
