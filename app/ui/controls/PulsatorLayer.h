#pragma once

#include "app/ui/controls/AnimationKeys.h"

#include <QColor>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QPainter;
class QWidget;

// Rings that grow out of a centre point and fade, several at once and staggered in time.
// It paints into its host widget's paintEvent (paint()); while pulsing, one endless
// animation under the key "pulsator" holds the rings' cycle, and a frame timer repaints the
// rings' square of the host framesPerSecond times a second.
class PulsatorLayer : public QObject {
    Q_OBJECT

public:
    explicit PulsatorLayer(QWidget *host);
    ~PulsatorLayer() override;

    QColor pulseColor() const { return m_pulseColor; }
    // A change of the colour's alpha while pulsing restarts the rings 0.2 s later.
    void setPulseColor(const QColor &color);
    int numPulse() const { return m_numPulse; }
    // Values below 1 become 1.
    void setNumPulse(int count);
    double radius() const { return m_radius; }
    void setRadius(double radius) { m_radius = radius; }
    // Seconds of one ring's growth.
    double animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(double seconds);
    double pulseInterval() const { return m_pulseInterval; }
    void setPulseInterval(double seconds) { m_pulseInterval = seconds; }
    float fromValueForRadius() const { return m_fromValueForRadius; }
    // Values of 1 or more become 0.
    void setFromValueForRadius(float value);
    float keyTimeForHalfOpacity() const { return float(m_keyTimeForHalfOpacity); }
    void setKeyTimeForHalfOpacity(float value);
    // Seconds between two rings: (duration + interval) / count.
    double instanceDelay() const { return m_instanceDelay; }
    // The point the rings grow from, in the host's coordinates.
    QPointF position() const { return m_position; }
    void setPosition(const QPointF &position) { m_position = position; }

    // Starts the rings from the beginning, replacing a running cycle.
    void start();
    void stop();
    bool isPulsing() const { return m_animations.contains(QStringLiteral("pulsator")); }
    bool hasPulseAnimation() const { return isPulsing(); }
    const AnimationKeys &animations() const { return m_animations; }

    // Paints the rings at the current time.
    void paint(QPainter &painter) const;
    // Paints the rings as they stand `seconds` after start().
    void paint(QPainter &painter, double seconds) const;
    // The host's area the rings may touch: the square around the centre, a pixel wider for
    // the smoothed edge.
    QRect ringsRect() const;
    // At this rate the rings grow by under a point a frame, and every frame costs.
    static constexpr int framesPerSecond = 30;
    // The scale and opacity of one ring `seconds` into its cycle.
    double scaleAt(double seconds) const;
    double opacityAt(double seconds) const;

private:
    void refreshInstanceDelay();
    void rebuildAnimation();

    QPointer<QWidget> m_host;
    QColor m_pulseColor;
    double m_alpha = 0.45;
    int m_numPulse = 1;
    double m_radius = 60;
    double m_animationDuration = 3;
    double m_pulseInterval = 0;
    float m_fromValueForRadius = 0;
    // Kept as a double so that the default 40 % is exact in the opacity keyframes.
    double m_keyTimeForHalfOpacity = 0.4;
    double m_instanceDelay = 1;
    QPointF m_position;
    bool m_restartPending = false;
    // The rings' time since start(), and the frames: a running animation would wake the
    // program at the display's full rate.
    QElapsedTimer m_clock;
    QTimer m_frameTimer;
    AnimationKeys m_animations;
    // The rings of the last paint, reused as its storage: a frame writes every pixel.
    mutable QImage m_frame;
};
