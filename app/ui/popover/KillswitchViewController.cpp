/*
 * Shows the state of the kill switch and lets the user lift the block. The constructor lays out
 * provisional texts; refresh() then replaces title and description with what the tunnel model
 * reports, on each show and whenever it is called from outside. The button starts the unblocking
 * in the tunnel model, whose callback announces the end through ScreenEvents.
 */
#include "app/ui/popover/KillswitchViewController.h"

#include "app/models/TunnelModel.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/popover/NoticeTexts.h"
#include "app/ui/popover/ScreenParts.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

KillswitchViewController::KillswitchViewController(const ScreenModels &models, QWidget *parent)
    : QWidget(parent),
      m_models(models),
      m_descriptionText(NoticeTexts::killswitchDescriptionText()) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->addStretch(2);
    m_titleLabel = ScreenParts::title(NoticeTexts::killswitchTitle(), this);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(16);
    // No error is passed yet: showEvent() calls refresh(), which fills in the current one before
    // the user reads the text.
    m_descriptionLabel = ScreenParts::message(
        NoticeTexts::killswitchDescription(m_descriptionText, std::nullopt), this);
    // The description can include an error message, which must appear literally and not be taken
    // for rich text.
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
    refresh();
}

void KillswitchViewController::refresh() {
    // Without a tunnel model the texts from the constructor stay.
    if (!m_models.tunnel) {
        return;
    }
    const TunnelModel &tunnel = *m_models.tunnel;
    // The look is worked out anew from the unchanged base text, not from what the label shows, so
    // repeated refreshes do not pile up error messages.
    const NoticeTexts::KillswitchLook look = NoticeTexts::killswitchLook(
        m_descriptionText, {.unblocking = tunnel.isUnblocking(),
                            .charonAnswers = tunnel.charonAnswers(),
                            .errorMessage = tunnel.lastConnectionErrorMessage()});
    m_titleLabel->setText(look.title);
    m_descriptionLabel->setText(look.description);
}

void KillswitchViewController::unblockAction() {
    if (!m_models.tunnel) {
        return;
    }
    QPointer<ScreenEvents> events(screenEvents());
    // The callback holds only the guarded events pointer and nothing of the screen, so it can run
    // after the screen has been destroyed.
    m_models.tunnel->unblock([events] {
        if (events) emit events->disconnectedForKillswitch();
    });
}
