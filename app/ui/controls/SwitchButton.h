#pragma once

#include "app/ui/controls/AnimationKeys.h"
#include "app/ui/controls/KeyboardFocus.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointF>

// A small on/off switch: a rounded track and a round knob that slides over 0.5 s
// ("knobMoveAnimation") unless `isAnimated` is cleared. A checkable button, so screen
// readers see a check box with a Toggle action.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool isOn READ isOn WRITE setOn)
    Q_PROPERTY(QColor tintOnColor READ tintOnColor WRITE setTintOnColor)

public:
    explicit SwitchButton(QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on) { setChecked(on); }
    bool isAnimated() const { return m_isAnimated; }
    void setAnimated(bool animated) { m_isAnimated = animated; }
    QColor tintOnColor() const { return m_tintOnColor; }
    void setTintOnColor(const QColor &color);
    QColor borderOffColor() const { return m_borderOffColor; }
    QColor backgroundOffColor() const { return m_backgroundOffColor; }
    double borderWidth() const { return m_borderWidth; }
    double clipArea() const { return m_clipArea; }

    // The knob's centre now, and where it rests for the current state.
    QPointF knobPosition() const { return m_knobPosition; }
    QPointF knobTarget() const;
    const AnimationKeys &animations() const { return m_animations; }

    QSize sizeHint() const override { return {50, 30}; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateLayers();
    void moveKnob(bool animated, const QPointF &target);
    QRectF track() const;

    bool m_isAnimated = true;
    QColor m_tintOnColor;
    QColor m_borderOffColor;
    QColor m_backgroundOffColor;
    double m_borderWidth = 2;
    double m_clipArea = 6;
    bool m_isInitializing = true;
    // Where the knob rests (the last target) and where it is drawn now.
    QPointF m_knobTarget;
    QPointF m_knobPosition;
    AnimationKeys m_animations;
    KeyboardFocus m_keyboardFocus;
};
