/*
 * Draws a push button as a rounded pill, or as a bare title when its colour has zero alpha. The
 * setters only store a value and request a repaint; paintEvent then works out the look from the
 * current enabled, pressed, hover and focus state, taking the fill from fillColor. The zero-alpha
 * test also decides the padding in sizeHint and the title inset, so the three places must agree.
 */
#include "app/ui/controls/RoundedButton.h"

#include "app/ui/controls/MarrowvaneColor.h"
#include "app/ui/controls/ThemeColor.h"
#include "platform/log/Log.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
const Log roundedButtonLog("RoundedButton");
}  // namespace

RoundedButton::RoundedButton(QWidget *parent) : RoundedButton(QString(), parent) {}

RoundedButton::RoundedButton(const QString &title, QWidget *parent)
    : QPushButton(title, parent),
      m_cornerRadius(defaultCornerRadius),
      m_buttonColor(ThemeColor::clear()) {
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint when the pointer enters or leaves; without it the hover shade from
    // fillColor could stay stale.
    setAttribute(Qt::WA_Hover);
}

void RoundedButton::setCornerRadius(double radius) {
    // Stored unclamped; paintEvent limits it to the current size, so a button that grows later
    // gets the full radius.
    m_cornerRadius = radius;
    update();
}

void RoundedButton::setButtonColor(const QColor &color) {
    roundedButtonLog.debug(QStringLiteral("Setting button color to: %1 with opacity: %2")
                               .arg(color.name(QColor::HexArgb))
                               .arg(color.alphaF()));
    m_buttonColor = color;
    update();
}

void RoundedButton::setTitleAlignment(Qt::Alignment alignment) {
    m_titleAlignment = alignment;
    update();
}

QSize RoundedButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // An empty title is measured as one letter, so the button keeps a line's height.
    const QString title = text().isEmpty() ? QStringLiteral("X") : text();
    const QSize textSize = metrics.size(Qt::TextShowMnemonic, title);
    const bool filled = m_buttonColor.alpha() > 0;
    // A 50 by 16 title asks for 90 by 36 when filled, but 58 by 22 as a link.
    return {textSize.width() + (filled ? 40 : 8), textSize.height() + (filled ? 20 : 6)};
}

QColor RoundedButton::fillColor() const {
    if (m_buttonColor.alpha() == 0) return m_buttonColor;
    // A disabled button keeps the see-through tint, so it reads as out of reach.
    if (!isEnabled()) return m_buttonColor;
    double alpha = m_buttonColor.alphaF();
    // Pressed is tested before hover, because a pressed button is usually under the pointer too.
    // An alpha of 0.5 becomes 0.8 pressed or 0.65 hovered; 0.7 pressed would be 1.12 and is capped
    // at 1.
    if (isDown()) {
        alpha = qMin(1.0, alpha * 1.6);
    } else if (underMouse()) {
        alpha = qMin(1.0, alpha * 1.3);
    }
    // Over the popover's busy backdrop a translucent tint reads as disabled, and the world map
    // shows through it: an enabled button is the tint as it looks over the middle of the
    // popover's gradient, drawn opaque.
    const QColor start = ThemeColor::gradientStart();
    const QColor end = ThemeColor::gradientEnd();
    // Source-over blending of one channel onto the mean of the gradient's two ends. Tint 1.0 at
    // alpha 0.5 over ends 0.2 and 0.4 gives 0.5 + 0.3 * 0.5 = 0.65.
    const auto mix = [&](double tint, double backdropStart, double backdropEnd) {
        return tint * alpha + (backdropStart + backdropEnd) / 2 * (1 - alpha);
    };
    return QColor::fromRgbF(float(mix(m_buttonColor.redF(), start.redF(), end.redF())),
                            float(mix(m_buttonColor.greenF(), start.greenF(), end.greenF())),
                            float(mix(m_buttonColor.blueF(), start.blueF(), end.blueF())));
}

void RoundedButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    QPushButton::changeEvent(event);
}

void RoundedButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel focus outline, which straddles the path, inside the
    // widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // At most half the shorter side: a 100 by 22 button has bounds of 99 by 21, so a radius of 15
    // is cut to 10.5.
    const double radius = qMin(m_cornerRadius, qMin(bounds.width(), bounds.height()) / 2);
    const QColor fill = fillColor();
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    painter.fillPath(path, fill);
    if (hasFocus() && m_keyboardFocus.isVisible()) {
        QColor ring = palette().color(QPalette::ButtonText);
        ring.setAlphaF(0.6);
        painter.setPen(QPen(ring, 1, Qt::DotLine));
        painter.drawPath(path);
    }
    QColor title = palette().color(QPalette::ButtonText);
    if (!isEnabled()) {
        title.setAlphaF(0.4);
    }
    painter.setPen(title);
    painter.setFont(font());
    // Keeps a left or right aligned title off the pill's curve; a link has no pill and starts at
    // the edge.
    const double inset = m_buttonColor.alpha() > 0 ? radius / 2 : 0;
    painter.drawText(bounds.adjusted(inset, 0, -inset, 0), int(m_titleAlignment | Qt::AlignVCenter),
                     text());
}

void RoundedButton::focusInEvent(QFocusEvent *event) {
    // Updated ahead of the base class, so the focus state is current for the repaint that follows.
    m_keyboardFocus.focusIn(*event);
    QPushButton::focusInEvent(event);
}

void RoundedButton::focusOutEvent(QFocusEvent *event) {
    m_keyboardFocus.focusOut();
    QPushButton::focusOutEvent(event);
}
