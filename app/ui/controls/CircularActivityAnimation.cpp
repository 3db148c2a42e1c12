/*
 * Computes and paints a spinner's arc purely from elapsed time. start() adds an endless animation
 * that serves as clock and repaint trigger, paint() turns its current time into a Frame through
 * frameAt(), and stop() removes it. The host has to call paint() from its own paint event.
 */
#include "app/ui/controls/CircularActivityAnimation.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>
#include <cmath>

namespace {

const QString animationKey = QStringLiteral("animation");

double eased(double progress) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0.2), QPointF(0.4, 1.0), QPointF(1, 1));
        return c;
    }();
    // Progress outside 0 to 1 is clamped, so frameAt can pass times before or after a stroke's own
    // span.
    return curve.valueForProgress(qBound(0.0, progress, 1.0));
}

}  // namespace

CircularActivityAnimation::CircularActivityAnimation(QWidget *host, const QColor &color)
    : QObject(host), m_host(host), m_color(color) {}

CircularActivityAnimation::Frame CircularActivityAnimation::frameAt(double seconds) {
    const double cycle = cycleMilliseconds / 1000.0;
    // The animation's current time keeps growing over its loops, so it is wrapped here: 3.0 s
    // becomes 0.2 s.
    const double t = std::fmod(qMax(0.0, seconds), cycle);
    Frame frame;
    frame.strokeEnd = eased(t / 0.7);
    // The start of the arc sets off 0.5 s after its end. At 0.7 s the end has reached 1 while the
    // start is at progress 0.17, and the cycle wraps at progress 0.75.
    frame.strokeStart = eased((t - 0.5) / 1.2);
    frame.rotation = 360.0 * t / cycle;
    return frame;
}

void CircularActivityAnimation::start() {
    if (m_isAnimating) {
        return;
    }
    m_isAnimating = true;
    auto *animation = new QVariantAnimation();
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(cycleMilliseconds);
    animation->setLoopCount(-1);
    connect(animation, &QVariantAnimation::valueChanged, this, [this] {
        if (m_host) {
            m_host->update();
        }
    });
    m_animations.add(animationKey, animation);
}

void CircularActivityAnimation::stop() {
    if (!m_isAnimating) {
        return;
    }
    m_isAnimating = false;
    m_animations.removeAll();
    if (m_host) {
        // One more repaint erases the arc, as paint() draws nothing once the flag is off.
        m_host->update();
    }
}

void CircularActivityAnimation::paint(QPainter &painter, const QRectF &bounds) const {
    const QAbstractAnimation *animation = m_animations.animation(animationKey);
    if (!m_isAnimating || !animation) {
        return;
    }
    const Frame frame = frameAt(animation->currentTime() / 1000.0);
    const double span = frame.strokeEnd - frame.strokeStart;
    if (span <= 0) {
        return;
    }
    const QRectF circle = bounds.adjusted(4, 4, -4, -4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_color, 2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts angles anticlockwise from three o'clock in 1/16 degrees; the arc runs
    // clockwise, as the stroke does.
    const double startDegrees = -(frame.rotation + frame.strokeStart * 360.0);
    // At 0.35 s the rotation is 90 and the start is still 0, so the arc begins at -1440, which is
    // six o'clock.
    painter.drawArc(circle, int(std::lround(startDegrees * 16)),
                    int(std::lround(-span * 360.0 * 16)));
    painter.restore();
}
