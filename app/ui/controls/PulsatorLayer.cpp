#include "app/ui/controls/PulsatorLayer.h"

#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <cmath>

namespace {
const QString pulsatorKey = QStringLiteral("pulsator");
}

PulsatorLayer::PulsatorLayer(QWidget *host)
    : QObject(host), m_host(host), m_pulseColor(QColor::fromRgbF(0, 0.455f, 0.756f, 0.45f)) {}

PulsatorLayer::~PulsatorLayer() = default;

void PulsatorLayer::setPulseColor(const QColor &color) {
    m_pulseColor = color;
    if (!color.isValid()) {
        return;
    }
    const double previous = m_alpha;
    m_alpha = color.alphaF();
    if (!qFuzzyCompare(previous, m_alpha)) {
        rebuildAnimation();
    }
}

void PulsatorLayer::setNumPulse(int count) {
    m_numPulse = qMax(1, count);
    refreshInstanceDelay();
}

void PulsatorLayer::setAnimationDuration(double seconds) {
    m_animationDuration = seconds;
    refreshInstanceDelay();
}

void PulsatorLayer::setFromValueForRadius(float value) {
    m_fromValueForRadius = value >= 1 ? 0 : value;
    rebuildAnimation();
}

void PulsatorLayer::setKeyTimeForHalfOpacity(float value) {
    m_keyTimeForHalfOpacity = value;
    rebuildAnimation();
}

void PulsatorLayer::refreshInstanceDelay() {
    m_instanceDelay = (m_animationDuration + m_pulseInterval) / m_numPulse;
}

void PulsatorLayer::rebuildAnimation() {
    if (!isPulsing()) {
        return;
    }
    stop();
    m_restartPending = true;
    QTimer::singleShot(200, this, [this] {
        if (m_restartPending) {
            start();
        }
    });
}

void PulsatorLayer::start() {
    m_restartPending = false;
    const int cycle = qMax(1, int(std::lround((m_animationDuration + m_pulseInterval) * 1000)));
    auto *animation = new QVariantAnimation();
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(cycle);
    animation->setLoopCount(-1);
    connect(animation, &QVariantAnimation::valueChanged, this, [this] {
        if (m_host) {
            m_host->update();
        }
    });
    m_animations.add(pulsatorKey, animation);
    if (m_host) {
        m_host->update();
    }
}

void PulsatorLayer::stop() {
    m_restartPending = false;
    m_animations.remove(pulsatorKey);
    if (m_host) {
        m_host->update();
    }
}

double PulsatorLayer::scaleAt(double seconds) const {
    if (seconds <= 0) {
        return m_fromValueForRadius;
    }
    if (seconds >= m_animationDuration) {
        return 1.0;
    }
    return m_fromValueForRadius + (1.0 - m_fromValueForRadius) * seconds / m_animationDuration;
}

double PulsatorLayer::opacityAt(double seconds) const {
    if (m_animationDuration <= 0 || seconds >= m_animationDuration) {
        return 0;
    }
    const double t = qMax(0.0, seconds / m_animationDuration);
    const double half = m_keyTimeForHalfOpacity;
    if (t <= half) {
        return half <= 0 ? m_alpha * 0.5 : m_alpha - (m_alpha * 0.5) * (t / half);
    }
    return m_alpha * 0.5 * (1 - (t - half) / (1 - half));
}

void PulsatorLayer::paint(QPainter &painter) const {
    const QAbstractAnimation *animation = m_animations.animation(pulsatorKey);
    if (!animation || !m_pulseColor.isValid()) {
        return;
    }
    const double cycle = m_animationDuration + m_pulseInterval;
    const double elapsed = animation->currentTime() / 1000.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < m_numPulse; ++i) {
        // Each ring lags the one before by the instance delay and has not begun before it.
        const double local = elapsed - i * m_instanceDelay;
        if (local < 0 || cycle <= 0) {
            continue;
        }
        const double t = std::fmod(local, cycle);
        const double r = m_radius * scaleAt(t);
        QColor color = m_pulseColor;
        color.setAlphaF(float(m_pulseColor.alphaF() * opacityAt(t)));
        painter.setBrush(color);
        painter.drawEllipse(m_position, r, r);
    }
    painter.restore();
}
