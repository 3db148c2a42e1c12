/*
 * Draws a two-state switch and moves its knob when the checked state changes. Clicks and
 * setChecked() both end in toggled(), which runs updateLayers(); that asks knobTarget() for the
 * new resting point and moveKnob() either jumps there or starts an animation. The animation writes
 * m_knobPosition, which paintEvent() reads, while the track's colours come straight from
 * isChecked() and so change at once. m_isInitializing makes updateLayers() place the knob without
 * motion.
 */
#include "app/ui/controls/SwitchButton.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

SwitchButton::SwitchButton(QWidget *parent)
    : QAbstractButton(parent),
      m_tintOnColor(QColor::fromRgbF(144 / 255.0f, 202 / 255.0f, 119 / 255.0f)),
      m_borderOffColor(QColor::fromRgbF(0.8f, 0.8f, 0.8f)),
      m_backgroundOffColor(Qt::white) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The size has to be set before updateLayers(), because the knob's place is computed from the
    // widget's width and height.
    resize(sizeHint());
    updateLayers();
    m_isInitializing = false;
    // A click changes the state with refreshing blocked, so checkStateSet() never sees it;
    // toggled() comes for clicks and setChecked() alike.
    connect(this, &QAbstractButton::toggled, this, [this] { updateLayers(); });
}

void SwitchButton::setTintOnColor(const QColor &color) {
    m_tintOnColor = color;
    // With the flag up, updateLayers() puts the knob straight at its resting point, so a new
    // colour starts no slide and cuts short one in progress.
    m_isInitializing = true;
    updateLayers();
    m_isInitializing = false;
}

QRectF SwitchButton::track() const {
    return QRectF(rect()).adjusted(m_clipArea, m_clipArea, -m_clipArea, -m_clipArea);
}

// At the default 50 x 30 the track is 38 x 18 and the knob 14 wide. Off gives x = 15 + 1 = 16, on
// gives x = 38 - 7 + 3 = 34, which leaves one pixel between the knob and the border at either end.
QPointF SwitchButton::knobTarget() const {
    const QRectF t = track();
    const double knob = t.height() - 2 * m_borderWidth;
    const double y = height() * 0.5;
    if (isChecked()) {
        return {t.width() - knob * 0.5 + m_clipArea * 0.5, y};
    }
    return {y + 1, y};
}

void SwitchButton::updateLayers() {
    // The earlier move is dropped first, so that it and the new one don't both drive
    // m_knobPosition.
    m_animations.remove(QStringLiteral("knobMoveAnimation"));
    if (m_isInitializing) {
        m_knobTarget = knobTarget();
        m_knobPosition = m_knobTarget;
    } else {
        moveKnob(m_isAnimated, knobTarget());
    }
    update();
}

// m_knobTarget is overwritten last because the animation takes its start from the old value. A
// switch at the default size that is turned off halfway through turning on thus starts back from x
// = 34, not from the point where it was drawn.
void SwitchButton::moveKnob(bool animated, const QPointF &target) {
    if (animated) {
        auto *animation = new QVariantAnimation();
        // An interrupted move goes on from where it was headed.
        animation->setStartValue(m_knobTarget);
        animation->setEndValue(target);
        animation->setDuration(500);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_knobPosition = value.toPointF();
            update();
        });
        m_animations.add(QStringLiteral("knobMoveAnimation"), animation);
    } else {
        m_knobPosition = target;
    }
    m_knobTarget = target;
}

void SwitchButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    // A knob at rest follows the new size at once; while a move is registered, its position is
    // left to the animation.
    if (!m_animations.contains(QStringLiteral("knobMoveAnimation"))) {
        m_knobTarget = knobTarget();
        m_knobPosition = m_knobTarget;
    }
}

void SwitchButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF t = track();
    const bool on = isChecked();
    const double radius = t.height() / 2;
    painter.setPen(QPen(on ? m_tintOnColor : m_borderOffColor, m_borderWidth));
    painter.setBrush(on ? m_tintOnColor : m_backgroundOffColor);
    // The pen is centred on the outline, so insetting by half the border keeps the whole stroke
    // inside the track.
    painter.drawRoundedRect(
        t.adjusted(m_borderWidth / 2, m_borderWidth / 2, -m_borderWidth / 2, -m_borderWidth / 2),
        radius, radius);
    const double knob = t.height() - 2 * m_borderWidth;
    const QRectF knobRect(m_knobPosition.x() - knob / 2, m_knobPosition.y() - knob / 2, knob, knob);
    // A soft shadow under the knob.
    for (int i = 3; i >= 1; --i) {
        painter.setPen(Qt::NoPen);
        // Painted from the widest ellipse to the narrowest with alpha 10, 15 and 30, so the shadow
        // darkens towards the knob; all three sit one pixel low.
        painter.setBrush(QColor(0, 0, 0, 30 / i));
        painter.drawEllipse(knobRect.adjusted(-i * 0.5, -i * 0.5 + 1, i * 0.5, i * 0.5 + 1));
    }
    painter.setBrush(Qt::white);
    painter.drawEllipse(knobRect);
    if (hasFocus() && m_keyboardFocus.isVisible()) {
        painter.setPen(QPen(QColor(0, 0, 0, 90), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // The ring fits in the clip band outside the track; its radius is 9 + 4 = 13 at the
        // default size.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius + 4, radius + 4);
    }
}

void SwitchButton::focusInEvent(QFocusEvent *event) {
    m_keyboardFocus.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

void SwitchButton::focusOutEvent(QFocusEvent *event) {
    m_keyboardFocus.focusOut();
    QAbstractButton::focusOutEvent(event);
}
