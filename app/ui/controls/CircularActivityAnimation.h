#pragma once

#include "app/ui/controls/AnimationKeys.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>

class QPainter;
class QWidget;

// An endless spinner: a stroked circle whose visible arc grows, shrinks and turns. It paints
// into its host widget's paintEvent (paint()); while it runs, one animation under the key
// "animation" drives it and repaints the host.
class CircularActivityAnimation : public QObject {
    Q_OBJECT

public:
    CircularActivityAnimation(QWidget *host, const QColor &color);

    QColor color() const { return m_color; }
    bool isAnimating() const { return m_isAnimating; }
    // Does nothing while animating.
    void start();
    // Does nothing unless animating.
    void stop();
    const AnimationKeys &animations() const { return m_animations; }

    // Paints the arc inside `bounds` (shrunk by 4 on every side) at the current time.
    void paint(QPainter &painter, const QRectF &bounds) const;

    // Where the arc stands `seconds` into a cycle: its start and end as fractions of the
    // circle, and the turn of the whole circle in degrees.
    struct Frame {
        double strokeStart = 0;
        double strokeEnd = 0;
        double rotation = 0;
    };
    static Frame frameAt(double seconds);
    static constexpr int cycleMilliseconds = 1400;

private:
    QPointer<QWidget> m_host;
    QColor m_color;
    bool m_isAnimating = false;
    AnimationKeys m_animations;
};
