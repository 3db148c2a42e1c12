#include "app/models/AppActionsModel.h"

#include "app/controller/AppDelegate.h"
#include "app/controller/AppSeams.h"
#include "app/core/interfaces/StatusbarControl.h"

AppActionsModel::AppActionsModel(AppDelegate &app, QObject *parent) : QObject(parent), m_app(app) {}

AppActionsModel::~AppActionsModel() = default;

void AppActionsModel::showPreferences() {
    m_app.showPreferencesAction();
}

void AppActionsModel::showAccount() {
    m_app.showAccountAction();
}

void AppActionsModel::checkForUpdate() {
    m_app.checkForUpdateAction();
}

void AppActionsModel::showFeedback() {
    m_app.showFeedbackDialog();
}

void AppActionsModel::showFaq() {
    m_app.showFaqAction();
}

void AppActionsModel::showHelp() {
    m_app.showHelpAction();
}

void AppActionsModel::quit() {
    m_app.quitAction();
}

void AppActionsModel::showSettings(int tab) {
    if (StatusbarControl *item = statusbar()) item->showSettings(tab);
}

void AppActionsModel::showDetached(ContextItemIdentifier pane) {
    if (StatusbarControl *item = statusbar()) item->showDetached(pane);
}

void AppActionsModel::expandDetachedWindow() {
    if (StatusbarControl *item = statusbar()) item->expandDetachedWindow();
}

void AppActionsModel::keepPopoverOpenOnce() {
    if (StatusbarControl *item = statusbar()) item->setKeepOpenOnce(true);
}

StatusbarControl *AppActionsModel::statusbar() const {
    return m_app.appStatusbar();
}

PageOpener &AppActionsModel::browser() const {
    return m_app.seams().browser();
}

AppAnalytics &AppActionsModel::analytics() const {
    return m_app.seams().analytics();
}

AttributionService &AppActionsModel::attribution() const {
    return m_app.seams().attribution();
}

QString AppActionsModel::logText() const {
    return m_app.memoryLog().textNewestFirst();
}
