#include "app/ui/popover/signin/PrivacyViewController.h"

#include "app/core/delegate/AppDelegate.h"
#include "app/core/delegate/AppSeams.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/core/support/MarrowvaneColor.h"
#include "app/tracking/UsageAnalytics.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/ScreenParts.h"
#include "app/ui/popover/signin/SignInRules.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

static const Log logger("PrivacyViewController");

PrivacyViewController::PrivacyViewController(AppDelegate *app, QWidget *parent)
    : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("PrivacyViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 8, 24, 16);
    layout->setSpacing(6);
    m_titleLabel = ScreenParts::title(SignInRules::privacyTitle(), this);
    layout->addWidget(m_titleLabel);

    // Creation order is the Tab order: the main button first, as the popover opens on it.
    m_agreeButton = ScreenParts::mainButton(SignInRules::privacyAgreeTitle(), this);
    m_agreeButton->setDefault(true);
    m_secondaryActionButton = ScreenParts::linkButton(SignInRules::privacyOptOutTitle(), this);
    m_scrollTopButton = ScreenParts::linkButton(
        localizedString("PrivacyViewScrollTop", "Scroll to the start"), this);
    m_scrollBottomButton = ScreenParts::linkButton(
        localizedString("PrivacyViewScrollBottom", "Scroll to the end"), this);

    layout->addWidget(m_scrollTopButton, 0, Qt::AlignHCenter);
    m_messageLabel = new QTextBrowser(this);
    m_messageLabel->setFrameShape(QFrame::NoFrame);
    m_messageLabel->setFocusPolicy(Qt::NoFocus);
    // The two scroll buttons and the wheel scroll the text; no scroll bar beside it.
    m_messageLabel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_messageLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_messageLabel->setStyleSheet(QStringLiteral("background: transparent"));
    m_messageLabel->viewport()->setAutoFillBackground(false);
    m_messageLabel->setAccessibleName(SignInRules::privacyTitle());
    layout->addWidget(m_messageLabel, 1);
    layout->addWidget(m_scrollBottomButton, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(m_agreeButton);
    layout->addWidget(m_secondaryActionButton, 0, Qt::AlignHCenter);

    // viewDidLoad
    setStyledTitle(*m_agreeButton, SignInRules::privacyAgreeTitle(), ThemeColor::buttonTitle());
    setStyledTitle(*m_secondaryActionButton, SignInRules::privacyOptOutTitle(),
                   MarrowvaneColor::fromRgb(0xFFFFFF), Qt::AlignCenter, {}, 11,
                   AppFonts::Weight::thin);
    QTextCharFormat text;
    text.setForeground(MarrowvaneColor::fromRgb(0xFFFFFF));
    text.setFont(AppFonts::font(13, AppFonts::Weight::thin));
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    auto *document = m_messageLabel->document();
    document->clear();
    QTextCursor cursor(document);
    cursor.setBlockFormat(centred);
    const QStringList lines = SignInRules::privacyMessage().split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) cursor.insertBlock(centred, text);
        cursor.insertText(lines.at(i), text);
    }
    m_messageLabel->moveCursor(QTextCursor::Start);
    m_agreeButton->setButtonColor(ThemeColor::buttonBackground());
    m_scrollTopButton->hide();

    connect(m_messageLabel->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PrivacyViewController::boundsDidChange);
    connect(m_messageLabel->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &PrivacyViewController::boundsDidChange);
    connect(m_agreeButton, &QAbstractButton::clicked, this, &PrivacyViewController::agreeAction);
    connect(m_secondaryActionButton, &QAbstractButton::clicked, this,
            &PrivacyViewController::disagreeAction);
    connect(m_scrollTopButton, &QAbstractButton::clicked, this,
            &PrivacyViewController::scrollTopAction);
    connect(m_scrollBottomButton, &QAbstractButton::clicked, this,
            &PrivacyViewController::scrollBottomAction);
}

PrivacyViewController::ScrollButtons PrivacyViewController::scrollButtons(double originY,
                                                                          double clipHeight,
                                                                          double textHeight) {
    return {originY == 0, textHeight == originY + clipHeight};
}

void PrivacyViewController::boundsDidChange() {
    const QScrollBar *bar = m_messageLabel->verticalScrollBar();
    // The scroll bar's range is the text height less the visible height.
    const double clip = bar->pageStep();
    const auto hidden = scrollButtons(bar->value(), clip, bar->maximum() + clip);
    m_scrollTopButton->setHidden(hidden.topHidden);
    m_scrollBottomButton->setHidden(hidden.bottomHidden);
}

void PrivacyViewController::scrollBottomAction() {
    QScrollBar *bar = m_messageLabel->verticalScrollBar();
    bar->setValue(bar->maximum());
    m_scrollBottomButton->hide();
    m_scrollTopButton->show();
}

void PrivacyViewController::scrollTopAction() {
    m_messageLabel->verticalScrollBar()->setValue(0);
    m_scrollTopButton->hide();
    m_scrollBottomButton->show();
}

void PrivacyViewController::agreeAction() {
    logger.trace();
    finishConsentStep(true);
}

void PrivacyViewController::disagreeAction() {
    logger.trace();
    // Nothing leaves the machine once the user declined, not even the answer itself.
    finishConsentStep(false);
}

void PrivacyViewController::finishConsentStep(bool agreed) {
    UserDefaults::standard().set(true, QStringLiteral("trackingConsentStepFinished"));
    UserDefaults::standard().synchronize();
    QPointer<MainContainerViewController> container(mainContainer());
    Settings::shared().applyTrackingConsent(agreed, [container] {
        // The analytics client may end its flush on a thread of its own.
        MainQueue::async([container] {
            if (container) container->updateView();
        });
    });
}
