/*
 * Builds the four settings pages once and moves two of them in and out of a QTabWidget as the
 * sign-in state and the debug flag require. Each time the program shows the view, updateTabs()
 * runs first and then an observer for the logout notification is registered, which closes the
 * window. Hiding or destroying the view removes that observer. Whether a page is in use is read
 * from the tab widget through hasTab(), so there is no second record to keep in step.
 */
#include "app/ui/settings/SettingsTabViewController.h"

#include "api/client/ApiNotification.h"
#include "api/client/MarrowvaneApi.h"
#include "app/core/support/LocalizedString.h"
#include "app/models/SessionModel.h"
#include "app/ui/settings/AccountSettingsViewController.h"
#include "app/ui/settings/CheckConnectionViewController.h"
#include "app/ui/settings/DebugSettingsViewController.h"
#include "app/ui/settings/GeneralSettingsViewController.h"
#include "platform/log/Log.h"
#include "platform/runtime/NotificationCenter.h"

#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

static const Log settingsTabViewControllerLog("SettingsTabViewController");

SettingsTabViewController::SettingsTabViewController(const ScreenModels &models, QWidget *parent)
    : QWidget(parent), m_models(models) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabView = new QTabWidget(this);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    m_tabView->setAccessibleName(localizedString("SettingsTabViewControllerTabs", "Settings"));
    m_generalTab = new GeneralSettingsViewController(models, this);
    m_accountTab = new AccountSettingsViewController(models, this);
    m_connectionTab = new CheckConnectionViewController(models, this);
    m_debugTab = new DebugSettingsViewController(models, this);
    // Account and Debug join when updateTabs() finds them wanted; the tab view only borrows
    // the pages it shows, so they stay owned here.
    m_accountTab->setParent(this);
    // A child that belongs to no layout would appear together with its parent and cover the tabs,
    // so it is hidden explicitly.
    m_accountTab->hide();
    m_debugTab->setParent(this);
    m_debugTab->hide();
    // The titles stay empty until updateTabs() fills them in at the first show.
    m_tabView->addTab(m_generalTab, QString());
    m_tabView->addTab(m_connectionTab, QString());
    layout->addWidget(m_tabView);
}

SettingsTabViewController::~SettingsTabViewController() {
    // The observer's callback captures this, so it must not outlive the object.
    endLogoutObservation();
}

void SettingsTabViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored; the tabs and the observer are then still in place from the program's own show.
    if (event->spontaneous()) return;
    updateTabs();
    // Keeps at most one observer registered: assigning over an id still held would leave that
    // observer with no way to remove it.
    endLogoutObservation();
    m_logoutObserver = NotificationCenter::defaultCenter().addObserver(
        rawValue(ApiNotification::DidLogout), [this](const Notification &) { closeView(); });
}

void SettingsTabViewController::hideEvent(QHideEvent *event) {
    // A minimised window keeps its observer, so a logout still closes it.
    if (!event->spontaneous()) {
        settingsTabViewControllerLog.trace();
        endLogoutObservation();
    }
    QWidget::hideEvent(event);
}

void SettingsTabViewController::endLogoutObservation() {
    // Clearing the id makes a second call do nothing, as when the destructor follows a hide.
    if (m_logoutObserver) {
        NotificationCenter::defaultCenter().removeObserver(*m_logoutObserver);
        m_logoutObserver.reset();
    }
}

bool SettingsTabViewController::hasTab(QWidget *page) const {
    return m_tabView->indexOf(page) >= 0;
}

void SettingsTabViewController::updateTabs() {
    settingsTabViewControllerLog.trace();
    // Without a session model the user counts as signed out.
    const bool signedIn = m_models.session && m_models.session->currentUser();
    if (!signedIn && hasTab(m_accountTab)) {
        // removeTab() does not delete the page, so the same object can be inserted again after the
        // next sign-in.
        m_tabView->removeTab(m_tabView->indexOf(m_accountTab));
    }
    if (signedIn && !hasTab(m_accountTab)) {
        // Goes directly after General: with General at 0 and Connection at 1, Account takes 1 and
        // Connection moves to 2.
        m_tabView->insertTab(m_tabView->indexOf(m_generalTab) + 1, m_accountTab, QString());
    }
    // Appending keeps Debug last, whether or not Account is present.
    if (m_isDebug && !hasTab(m_debugTab)) m_tabView->addTab(m_debugTab, QString());
    if (!m_isDebug && hasTab(m_debugTab)) m_tabView->removeTab(m_tabView->indexOf(m_debugTab));
    const std::pair<QWidget *, QString> labels[] = {
        {m_generalTab, localizedString("SettingsTabViewControllerGeneralTab", "General")},
        {m_accountTab, localizedString("SettingsTabViewControllerAccountTab", "Account")},
        {m_connectionTab, localizedString("SettingsTabViewControllerConnectionTab", "Connection")},
        {m_debugTab, localizedString("SettingsTabViewControllerDebugTab", "Debug")},
    };
    // Runs after the tabs were placed, because a title is set by index and a page outside the tab
    // view has none.
    for (const auto &[page, label] : labels) {
        if (hasTab(page)) m_tabView->setTabText(m_tabView->indexOf(page), label);
    }
}

void SettingsTabViewController::closeView() {
    settingsTabViewControllerLog.trace();
    // window() returns the widget itself when it sits in no other window; a view standing alone is
    // therefore left open.
    if (QWidget *shown = window(); shown && shown != this) shown->close();
}

void SettingsTabViewController::setActiveTab(SettingsTab tab) {
    settingsTabViewControllerLog.trace();
    switch (tab) {
        case SettingsTab::account:
            if (hasTab(m_accountTab)) m_tabView->setCurrentWidget(m_accountTab);
            break;
        case SettingsTab::debug:
            if (hasTab(m_debugTab)) m_tabView->setCurrentWidget(m_debugTab);
            break;
        case SettingsTab::connection:
            m_tabView->setCurrentWidget(m_connectionTab);
            // If the page is not visible yet, because the window is still closed, the flag stays
            // set and waits for the page to show.
            m_runConnectionCheckOnShow = true;
            // Qt shows the page during the selection, before the request was armed: the
            // check it asks for runs now rather than at some later appearance.
            if (m_connectionTab->isVisible()) m_connectionTab->runRequestedCheck();
            break;
        case SettingsTab::general:
            m_tabView->setCurrentWidget(m_generalTab);
            break;
    }
}

std::vector<SettingsTab> SettingsTabViewController::tabs() const {
    std::vector<SettingsTab> result;
    // Walks the tab widget by index, so entry i of the result is the page at tab index i;
    // selectedTab() depends on that.
    for (int index = 0; index < m_tabView->count(); ++index) {
        const QWidget *page = m_tabView->widget(index);
        if (page == m_generalTab) result.push_back(SettingsTab::general);
        if (page == m_accountTab) result.push_back(SettingsTab::account);
        if (page == m_connectionTab) result.push_back(SettingsTab::connection);
        if (page == m_debugTab) result.push_back(SettingsTab::debug);
    }
    return result;
}

std::optional<SettingsTab> SettingsTabViewController::selectedTab() const {
    const int index = m_tabView->currentIndex();
    // Qt reports -1 when the tab widget has no current page.
    if (index < 0) return std::nullopt;
    const auto all = tabs();
    // With Account in and Debug out the list is General, Account, Connection, so index 2 gives
    // Connection.
    return all[std::size_t(index)];
}
