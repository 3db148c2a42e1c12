#include "app/ui/popover/signin/PrivacyViewController.h"

#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/MarrowvaneColor.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/popover/ScreenParts.h"
#include "app/ui/popover/signin/SignInRules.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

#include <QFontMetricsF>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QtMath>

static const Log privacyViewControllerLog("PrivacyViewController");

namespace {

// The privacy text in lines of one whole-pixel height, shown a whole number of lines at a time
// and scrolled line by line, so that no line is ever cut at the top or bottom edge. The height
// the layout gives beyond the last whole line stays empty, half above and half below.
class MessageView final : public QTextBrowser {
public:
    MessageView(int lineHeight, QWidget *parent) : QTextBrowser(parent), m_line(lineHeight) {
        document()->setDocumentMargin(0);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageView::snap);
    }

protected:
    // Called for the viewport's resizes too: the margins follow this widget's own height and
    // are set only when they change.
    void resizeEvent(QResizeEvent *event) override {
        const int available = height() - 2 * frameWidth();
        const int shown = qMax(m_line, available / m_line * m_line);
        const int spare = qMax(0, available - shown);
        const QMargins margins(0, spare / 2, 0, spare - spare / 2);
        if (margins != viewportMargins()) setViewportMargins(margins);
        QTextBrowser::resizeEvent(event);
    }

private:
    // A wheel or a page step may stop between lines: go on to the next line boundary in the
    // direction it moved.
    void snap(int value) {
        QScrollBar *bar = verticalScrollBar();
        const int moved = value - m_last;
        m_last = value;
        if (value % m_line == 0 || value == bar->maximum()) return;
        const int below = value / m_line * m_line;
        bar->setValue(moved > 0 ? qMin(below + m_line, bar->maximum()) : below);
    }

    int m_line;
    int m_last = 0;
};

}  // namespace

PrivacyViewController::PrivacyViewController(const ScreenModels &models, QWidget *parent)
    : QWidget(parent), m_models(models) {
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
    QTextCharFormat text;
    text.setForeground(MarrowvaneColor::fromRgb(0xFFFFFF));
    text.setFont(AppFonts::font(13, AppFonts::Weight::thin));
    const int lineHeight = qCeil(QFontMetricsF(text.font()).lineSpacing());
    m_messageLabel = new MessageView(lineHeight, this);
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
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setLineHeight(lineHeight, QTextBlockFormat::MinimumHeight);
    auto *document = m_messageLabel->document();
    document->setDefaultFont(text.font());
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
    privacyViewControllerLog.trace();
    finishConsentStep(true);
}

void PrivacyViewController::disagreeAction() {
    privacyViewControllerLog.trace();
    // Nothing leaves the machine once the user declined, not even the answer itself.
    finishConsentStep(false);
}

void PrivacyViewController::finishConsentStep(bool agreed) {
    UserDefaults::standard().set(true, rawValue(UserDefaultKeys::trackingConsentStepFinished));
    UserDefaults::standard().synchronize();
    QPointer<ScreenEvents> events(screenEvents());
    Settings::shared().applyTrackingConsent(agreed, [events] {
        // The analytics client may end its flush on a thread of its own.
        MainQueue::async([events] {
            if (events) emit events->consentGiven();
        });
    });
}
