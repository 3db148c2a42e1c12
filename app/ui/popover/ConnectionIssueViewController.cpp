/*
 * Builds the screen for a failed service request and leads from it to the settings window. The
 * constructor picks one of two pairs of heading and description from the tunnel model's last
 * error, then wires the button to checkConnectionAction(), which opens the connection tab through
 * the actions model. Both models may be null: the texts then fall back to the general pair, and
 * the button does nothing.
 */
#include "app/ui/popover/ConnectionIssueViewController.h"

#include "app/core/interfaces/SettingsTab.h"
#include "app/core/interfaces/StatusbarControl.h"
#include "app/models/AppActionsModel.h"
#include "app/models/TunnelModel.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/popover/NoticeTexts.h"
#include "app/ui/popover/ScreenParts.h"

#include <QLabel>
#include <QVBoxLayout>

ConnectionIssueViewController::ConnectionIssueViewController(const ScreenModels &models,
                                                             QWidget *parent)
    : QWidget(parent), m_models(models) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->addStretch(2);
    // When something answered that was not the service speaking its API (a portal's page),
    // the reason the delegate keeps says so rather than the general heading and description.
    const bool unreadable = models.tunnel && models.tunnel->lastConnectionErrorMessageText() ==
                                                 TunnelModel::serviceUnreadableMessage();
    // Chosen once, at construction: an error that changes later does not alter the texts of a
    // screen that already exists.
    m_titleLabel = ScreenParts::title(
        unreadable ? NoticeTexts::serviceUnreadableTitle() : NoticeTexts::connectionIssueTitle(),
        this);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(16);
    m_descriptionLabel =
        ScreenParts::message(unreadable ? TunnelModel::serviceUnreadableMessage()
                                        : NoticeTexts::connectionIssueDescription(),
                             this);
    // Plain text stops Qt from guessing the format, so characters that look like markup are shown
    // as they are.
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_descriptionLabel);
    layout->addStretch(3);
    const QString title = NoticeTexts::connectionIssueButton();
    m_actionButton = ScreenParts::mainButton(title, this);
    setStyledTitle(*m_actionButton, title, Qt::white);
    // Black at alpha 38 of 255, about 15 percent, so the button only darkens what lies behind it.
    m_actionButton->setButtonColor(QColor(0, 0, 0, 38));
    m_actionButton->setDefault(true);
    layout->addWidget(m_actionButton);
    connect(m_actionButton, &QAbstractButton::clicked, this,
            &ConnectionIssueViewController::checkConnectionAction);
}

void ConnectionIssueViewController::checkConnectionAction() {
    // Checked before the popover is told to stay open, so that a press which opens no window
    // leaves no such request behind.
    if (!m_models.actions || !m_models.actions->statusbar()) {
        return;
    }
    // The settings window takes the focus: the popover stays for when the user comes back.
    m_models.actions->keepPopoverOpenOnce();
    m_models.actions->showSettings(static_cast<int>(SettingsTab::connection));
}
