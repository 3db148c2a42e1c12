#include "app/ui/popover/KillswitchViewController.h"

#include "app/controller/AppDelegate.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/popover/NoticeTexts.h"
#include "app/ui/popover/ScreenParts.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

KillswitchViewController::KillswitchViewController(AppDelegate *app, QWidget *parent)
    : QWidget(parent), m_app(app), m_descriptionText(NoticeTexts::killswitchDescriptionText()) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->addStretch(2);
    m_titleLabel = ScreenParts::title(NoticeTexts::killswitchTitle(), this);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(16);
    m_descriptionLabel = ScreenParts::message(
        NoticeTexts::killswitchDescription(m_descriptionText, std::nullopt), this);
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_descriptionLabel);
    layout->addStretch(3);
    const QString title = NoticeTexts::killswitchUnblockButton();
    m_unblockButton = ScreenParts::mainButton(title, this);
    setStyledTitle(*m_unblockButton, title, Qt::white);
    m_unblockButton->setButtonColor(QColor(0, 0, 0, 38));
    m_unblockButton->setDefault(true);
    layout->addWidget(m_unblockButton);
    connect(m_unblockButton, &QAbstractButton::clicked, this,
            &KillswitchViewController::unblockAction);
}

void KillswitchViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_app && m_app->lastConnectionErrorMessage()) {
        m_descriptionLabel->setText(NoticeTexts::killswitchDescription(
            m_descriptionText, m_app->lastConnectionErrorMessage()));
    }
}

void KillswitchViewController::unblockAction() {
    if (!m_app) {
        return;
    }
    AppDelegate *app = m_app;
    QPointer<ScreenEvents> events(screenEvents());
    app->vpnConnection().disconnect([app, events](std::optional<VpnError>) {
        app->setLastConnectionErrorMessage(std::nullopt);
        if (events) emit events->disconnectedForKillswitch();
    });
}
