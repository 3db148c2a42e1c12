#pragma once

#include "app/ui/controls/AnimationKeys.h"
#include "app/ui/controls/KeyboardFocus.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>

class CircularActivityAnimation;
class PulsatorLayer;

// The states of the connect switch.
enum class ConnectionButtonState { off, on, transitioning };

// The case name, for logs and tests.
QString stateName(ConnectionButtonState state);

// The owner of a connect switch.
class ConnectionButtonDelegate {
public:
    virtual ~ConnectionButtonDelegate() = default;
    // The state has just changed, before the switch redraws.
    virtual void connectionButtonWillChangeState(ConnectionButtonState state) = 0;
    virtual void connectionButtonDidChangeState(ConnectionButtonState state) = 0;
    // After every user toggle, with the states before and after.
    virtual void connectionButtonClicked(ConnectionButtonState from, ConnectionButtonState to) = 0;
};

// The logo disc of the connect switch: the logo's silhouette in a colour on a white disc. In
// the transitioning state its colour pulses between the two colours ("animateIconColor").
class RoundLogoIcon : public QObject {
    Q_OBJECT

public:
    RoundLogoIcon(QWidget *host, const QImage &image, const QColor &imageColor,
                  const QColor &alternateImageColor, const QColor &backgroundColor);

    QColor imageColor() const { return m_imageColor; }
    QColor alternateImageColor() const { return m_alternateImageColor; }
    QColor currentImageColor() const { return m_currentImageColor; }
    // The colour drawn now: the pulse's while it runs.
    QColor shownImageColor() const;
    bool isPulsing() const { return m_isPulsing; }
    void setPulsing(bool pulsing) { m_isPulsing = pulsing; }
    static constexpr double imageScale = 0.6;

    // Stops the pulse and shows the alternate colour (true) or the normal one.
    void showAlternateColor(bool alternate);
    // Colour pulse: 2 s each way, endless.
    void startColorPulse();
    void stopColorPulse();
    const AnimationKeys &animations() const { return m_animations; }

    void paint(QPainter &painter, const QRectF &bounds) const;

private:
    QWidget *m_host;
    QImage m_image;
    QColor m_backgroundColor;
    QColor m_imageColor;
    QColor m_alternateImageColor;
    QColor m_currentImageColor;
    bool m_isPulsing = false;
    AnimationKeys m_animations;
    // The logo scaled for the last paint's size and pixel ratio, and tinted in its colour: a
    // running animation repaints many times a second, and smooth scaling each time costs a
    // core's share and wakes the thread pool.
    mutable QImage m_scaled;
    mutable QSize m_scaledFor;
    mutable QImage m_tinted;
    mutable QColor m_tintedColor;
};

// The large round control of the main screen that connects and disconnects: off (grey logo),
// on (blue logo with white rings pulsing out) and transitioning (the logo's colour pulsing,
// a white spinner around the disc). A user toggle flips it at once (off becomes
// transitioning; on and transitioning become off), then reports the click; the owner sets
// the state from the tunnel's status, and the switch never talks to the core.
//
// For screen readers it is a check box named "Connect", checked while on or transitioning,
// with a Toggle action; Space and Return toggle it as a click does. Only the disc answers the
// pointer.
class ConnectionSwitch : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool isOn READ isOn WRITE setOn)

public:
    explicit ConnectionSwitch(QWidget *parent = nullptr);
    ~ConnectionSwitch() override;

    ConnectionButtonState state() const { return m_state; }
    // The owner's assignment: no click is reported.
    void setState(ConnectionButtonState state);
    bool isOn() const { return m_state == ConnectionButtonState::on; }
    void setOn(bool on);
    bool isAnimated() const { return m_isAnimated; }
    void setAnimated(bool animated) { m_isAnimated = animated; }
    // Held, not owned.
    void setDelegate(ConnectionButtonDelegate *delegate) { m_delegate = delegate; }
    ConnectionButtonDelegate *delegate() const { return m_delegate; }

    QColor onImageColor() const { return m_onImageColor; }
    QColor offImageColor() const { return m_offImageColor; }
    RoundLogoIcon *connectButton() const { return m_connectButton; }
    CircularActivityAnimation *activityAnimation() const { return m_activityAnimation; }
    PulsatorLayer *connectedAnimationLayer() const { return m_connectedAnimationLayer; }

    // The disc's square (0.6 of the control's centred square) and the spinner's (0.7).
    QRectF buttonRect() const;
    QRectF activityRect() const;
    // The keys of every animation that runs now, sorted.
    QStringList runningAnimationKeys() const;

    QSize sizeHint() const override { return {180, 180}; }

signals:
    // Every user toggle, after the state changed: the owner connects or disconnects.
    void actionTriggered();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void changeState(ConnectionButtonState state);
    void refreshLayers();
    void userToggle();

    // Where the switch stands in its window, as the backdrop was taken for.
    struct BackdropPlace {
        QSize window;
        QPoint position;
        QSize size;
        qreal ratio = 0;
        bool operator==(const BackdropPlace &) const = default;
    };
    BackdropPlace backdropPlace() const;
    void scheduleBackdrop();
    void captureBackdrop();
    void dropBackdrop();

    ConnectionButtonState m_state = ConnectionButtonState::off;
    bool m_isAnimated = true;
    ConnectionButtonDelegate *m_delegate = nullptr;
    QColor m_onImageColor;
    QColor m_offImageColor;
    RoundLogoIcon *m_connectButton = nullptr;
    CircularActivityAnimation *m_activityAnimation = nullptr;
    PulsatorLayer *m_connectedAnimationLayer = nullptr;
    // Set while the switch itself moves the checked flag.
    bool m_syncingChecked = false;
    // Set between a hide and the next show: nothing shows the animations, so none runs and
    // none wakes the program up.
    bool m_hidden = false;
    // What the window shows behind the switch, taken while an animation runs: the switch
    // then paints opaque, and a frame repaints the switch alone instead of the translucent
    // stack of backgrounds under it.
    QImage m_backdrop;
    BackdropPlace m_backdropPlace;
    bool m_backdropPending = false;
    bool m_capturingBackdrop = false;
    KeyboardFocus m_keyboardFocus;
};
