/*
 * Builds the busy screen and ties its spinner to visibility. The constructor stacks a fixed-size
 * host widget over a status label. Showing the screen refreshes the text and starts the animation,
 * hiding it stops the animation again. One animation object is shared: the host paints it over the
 * logo, while the screen decides when it runs.
 */
#include "app/ui/popover/ActivityScreenViewController.h"

#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"
#include "app/ui/controls/CircularActivityAnimation.h"
#include "app/ui/controls/Images.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/popover/ScreenParts.h"
#include "platform/log/Log.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

const Log activityScreenViewControllerLog("ActivityScreenViewController");

// The logo in the middle with the spinner circling it.
class SpinnerHost final : public QWidget {
public:
    explicit SpinnerHost(QWidget *parent) : QWidget(parent) { setFixedSize(150, 150); }
    // Null until the screen's constructor hands over the animation; paintEvent() draws the logo
    // alone until then.
    CircularActivityAnimation *animation = nullptr;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // The inset leaves a ring for the spinner: 150 minus 22 on both sides gives a logo box of
        // 106 by 106.
        const QRectF logo = QRectF(rect()).adjusted(22, 22, -22, -22);
        const QPixmap image = Images::pixmap(QStringLiteral("ic_logo_blue_circled"),
                                             logo.size().toSize(), devicePixelRatioF());
        // Centring works in logical units, so the pixmap's size is taken without its pixel ratio:
        // 212 pixels at ratio 2 count as 106.
        const QSizeF shown = image.deviceIndependentSize();
        painter.drawPixmap(
            QPointF(logo.center().x() - shown.width() / 2, logo.center().y() - shown.height() / 2),
            image);
        if (animation) {
            animation->paint(painter, rect());
        }
    }
};

}  // namespace

ActivityScreenViewController::ActivityScreenViewController(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // Spare height is split 2 to 3 with the stretch below, which puts the content a little above
    // the middle.
    layout->addStretch(2);
    auto *host = new SpinnerHost(this);
    m_animationContainerView = host;
    layout->addWidget(host, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    m_messageLabel = ScreenParts::statusLabel(
        localizedString("ActivityScreenViewControllerAccessibility", "Status"), this);
    layout->addWidget(m_messageLabel);
    layout->addStretch(3);
    // The animation takes the host in its constructor, so the host has to exist first and gets its
    // pointer afterwards.
    m_circleAnimation = new CircularActivityAnimation(host, ThemeColor::containerBackground());
    host->animation = m_circleAnimation;
}

void ActivityScreenViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Replaces the "Status" text given at construction. "%@" is no place marker of QString::arg(),
    // hence the plain replace.
    m_messageLabel->setText(localizedString("ActivityScreenViewController", "%@ VPN is loading...")
                                .replace(QStringLiteral("%@"), MVConstants::appName()));
    startAnimating();
}

void ActivityScreenViewController::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    stopAnimating();
}

void ActivityScreenViewController::startAnimating() {
    activityScreenViewControllerLog.trace();
    // A spinner that already runs is left alone, so a repeated call does not start it a second
    // time.
    if (!m_circleAnimation || m_circleAnimation->isAnimating()) {
        return;
    }
    m_circleAnimation->start();
}

void ActivityScreenViewController::stopAnimating() {
    activityScreenViewControllerLog.trace();
    m_circleAnimation->stop();
}
