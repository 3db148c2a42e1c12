#include "app/ui/popover/ConnectionIssueViewController.h"

#include "app/controller/AppDelegate.h"
#include "app/core/interfaces/SettingsTab.h"
#include "app/core/interfaces/StatusbarControl.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/popover/NoticeTexts.h"
#include "app/ui/popover/ScreenParts.h"

#include <QLabel>
#include <QVBoxLayout>

ConnectionIssueViewController::ConnectionIssueViewController(AppDelegate *app, QWidget *parent)
    : QWidget(parent), m_app(app) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->addStretch(2);
    // When something answered that was not the service speaking its API (a portal's page),
    // the reason the delegate keeps says so rather than the general heading and description.
    const bool unreadable =
        app && app->lastConnectionErrorMessageText() == AppDelegate::serviceUnreadableMessage();
    m_titleLabel = ScreenParts::title(
        unreadable ? NoticeTexts::serviceUnreadableTitle() : NoticeTexts::connectionIssueTitle(),
        this);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(16);
    m_descriptionLabel =
        ScreenParts::message(unreadable ? AppDelegate::serviceUnreadableMessage()
                                        : NoticeTexts::connectionIssueDescription(),
                             this);
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_descriptionLabel);
    layout->addStretch(3);
    const QString title = NoticeTexts::connectionIssueButton();
    m_actionButton = ScreenParts::mainButton(title, this);
    setStyledTitle(*m_actionButton, title, Qt::white);
    m_actionButton->setButtonColor(QColor(0, 0, 0, 38));
    m_actionButton->setDefault(true);
    layout->addWidget(m_actionButton);
    connect(m_actionButton, &QAbstractButton::clicked, this,
            &ConnectionIssueViewController::checkConnectionAction);
}

void ConnectionIssueViewController::checkConnectionAction() {
    if (!m_app || !m_app->appStatusbar()) {
        return;
    }
    // The settings window takes the focus: the popover stays for when the user comes back.
    m_app->appStatusbar()->setKeepOpenOnce(true);
    m_app->appStatusbar()->showSettings(static_cast<int>(SettingsTab::connection));
}
