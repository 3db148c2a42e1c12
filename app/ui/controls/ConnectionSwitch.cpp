/*
 * Draws and runs a round button with three states: off, transitioning and on. State changes go
 * through changeState, which brings the checked flag in line, tells the delegate before and after,
 * and calls refreshLayers to start or stop the rings, the spinner and the logo's colour pulse.
 * While the button is shown and not off, it keeps a picture of what the window shows behind it and
 * paints that itself as an opaque widget, so that animation frames need not repaint the widgets
 * behind. Moving, resizing or hiding it drops that picture.
 */
#include "app/ui/controls/ConnectionSwitch.h"

#include "app/core/support/LocalizedString.h"
#include "app/ui/controls/CircularActivityAnimation.h"
#include "app/ui/controls/Images.h"
#include "app/ui/controls/MarrowvaneColor.h"
#include "app/ui/controls/PulsatorLayer.h"
#include "platform/log/Log.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace {

const Log connectionSwitchLog("ConnectionSwitch");
const QString animateIconColorKey = QStringLiteral("animateIconColor");

// Linear in each channel, alpha included: 0 gives `from`, 1 gives `to`.
QColor mix(const QColor &from, const QColor &to, double t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

}  // namespace

QString stateName(ConnectionButtonState state) {
    switch (state) {
        case ConnectionButtonState::off:
            return QStringLiteral("off");
        case ConnectionButtonState::on:
            return QStringLiteral("on");
        case ConnectionButtonState::transitioning:
            return QStringLiteral("transitioning");
    }
    return {};
}

// --- RoundLogoIcon ---------------------------------------------------------------------------

RoundLogoIcon::RoundLogoIcon(QWidget *host, const QImage &image, const QColor &imageColor,
                             const QColor &alternateImageColor, const QColor &backgroundColor)
    : QObject(host),
      m_host(host),
      m_image(image),
      m_backgroundColor(backgroundColor),
      m_imageColor(imageColor),
      m_alternateImageColor(alternateImageColor),
      m_currentImageColor(imageColor) {}

// The pulse has to go, because shownImageColor prefers a running pulse to the resting colour set
// here.
void RoundLogoIcon::showAlternateColor(bool alternate) {
    m_animations.remove(animateIconColorKey);
    m_currentImageColor = alternate ? m_alternateImageColor : m_imageColor;
    m_host->update();
}

void RoundLogoIcon::startColorPulse() {
    auto *animation = new QVariantAnimation();
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // There and back: 2 s each way.
    animation->setDuration(4000);
    animation->setLoopCount(-1);
    // The animated value is not used; it only triggers the repaint, and shownImageColor reads the
    // time instead.
    connect(animation, &QVariantAnimation::valueChanged, m_host, [this] { m_host->update(); });
    m_animations.add(animateIconColorKey, animation);
}

// The logo falls back to the resting colour last set by showAlternateColor.
void RoundLogoIcon::stopColorPulse() {
    m_animations.remove(animateIconColorKey);
    m_host->update();
}

QColor RoundLogoIcon::shownImageColor() const {
    const QAbstractAnimation *pulse = m_animations.animation(animateIconColorKey);
    if (!pulse) {
        return m_currentImageColor;
    }
    // Runs from 0 to 2 over a cycle and is folded at 1: 1000 ms gives 0.5, 2000 ms the full
    // alternate colour, and 3000 ms gives 1.5, folded back to 0.5. The modulo is needed because
    // the current time counts on over the loops.
    const double t = (pulse->currentTime() % 4000) / 2000.0;
    return mix(m_imageColor, m_alternateImageColor, t <= 1 ? t : 2 - t);
}

void RoundLogoIcon::paint(QPainter &painter, const QRectF &bounds) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_backgroundColor);
    painter.drawEllipse(bounds);
    const QRectF icon(bounds.x() + (bounds.width() - bounds.width() * imageScale) * 0.5,
                      bounds.y() + (bounds.height() - bounds.height() * imageScale) * 0.5,
                      bounds.width() * imageScale, bounds.height() * imageScale);
    if (!m_image.isNull() && !icon.isEmpty()) {
        const qreal ratio = painter.device()->devicePixelRatioF();
        const QSize pixels = (icon.size() * ratio).toSize();
        // Two caches: the scaled picture depends on size and pixel ratio, the tinted one also on
        // colour, so a pulse frame only tints again. The requested size is remembered, not the
        // resulting one, since keeping the aspect ratio can make the result smaller and a
        // comparison with it would then rescale on each paint.
        if (m_scaledFor != pixels || !qFuzzyCompare(m_scaled.devicePixelRatio(), ratio)) {
            m_scaled = m_image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            m_scaled.setDevicePixelRatio(ratio);
            m_scaledFor = pixels;
            m_tinted = QImage();
        }
        const QColor color = shownImageColor();
        if (m_tinted.isNull() || m_tintedColor != color) {
            m_tinted = m_scaled.copy();
            QPainter tint(&m_tinted);
            // SourceIn keeps the picture's alpha and replaces its colour, so the logo's shape
            // takes the tint.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(m_tinted.rect(), color);
            tint.end();
            m_tinted.setDevicePixelRatio(ratio);
            m_tintedColor = color;
        }
        const QSizeF shown = m_tinted.deviceIndependentSize();
        painter.drawImage(
            QPointF(icon.center().x() - shown.width() / 2, icon.center().y() - shown.height() / 2),
            m_tinted);
    }
    painter.restore();
}

// --- ConnectionSwitch ------------------------------------------------------------------------

ConnectionSwitch::ConnectionSwitch(QWidget *parent)
    : QAbstractButton(parent),
      m_onImageColor(MarrowvaneColor::fromRgb(0x008ACE)),
      m_offImageColor(MarrowvaneColor::fromRgb(0xDDDDDD)) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(localizedString("ConnectionSwitchAccessibilityTitle", "Connect"));
    setAccessibleDescription(
        localizedString("ConnectionSwitchAccessibilityHelp", "Connects or disconnects the VPN"));

    const QPixmap logo = Images::pixmap(QStringLiteral("ic_logo"), QSize(256, 256));
    // The off colour is the normal one and the on colour the alternate, so
    // showAlternateColor(true) gives the look of the on state and the pulse swings between the
    // two.
    m_connectButton =
        new RoundLogoIcon(this, logo.toImage(), m_offImageColor, m_onImageColor, Qt::white);
    m_activityAnimation = new CircularActivityAnimation(this, Qt::white);
    m_connectedAnimationLayer = new PulsatorLayer(this);
    m_connectedAnimationLayer->setPulseColor(Qt::white);
    m_connectedAnimationLayer->setAnimationDuration(5);
    m_connectedAnimationLayer->setNumPulse(5);
    refreshLayers();
}

ConnectionSwitch::~ConnectionSwitch() = default;

void ConnectionSwitch::setState(ConnectionButtonState state) {
    changeState(state);
}

void ConnectionSwitch::setOn(bool on) {
    changeState(on ? ConnectionButtonState::on : ConnectionButtonState::off);
}

// Setting the current state again does nothing, and the delegate hears nothing. At the first
// delegate call m_state already has the new value, but the layers still run as before.
void ConnectionSwitch::changeState(ConnectionButtonState state) {
    if (state == m_state) {
        return;
    }
    m_state = state;
    // setChecked calls checkStateSet, which would take this change for a user's toggle without the
    // flag. Transitioning counts as checked.
    m_syncingChecked = true;
    setChecked(state != ConnectionButtonState::off);
    m_syncingChecked = false;
    if (m_delegate) {
        m_delegate->connectionButtonWillChangeState(state);
    }
    refreshLayers();
    if (m_delegate) {
        m_delegate->connectionButtonDidChangeState(state);
    }
}

// The middle 60 % of the largest centred square. In a 200 by 240 widget the square starts at (0,
// 20), and the button is 120 wide at (40, 60).
QRectF ConnectionSwitch::buttonRect() const {
    const double s = qMin(width(), height());
    const QRectF square((width() - s) / 2, (height() - s) / 2, s, s);
    return square.adjusted(0.2 * s, 0.2 * s, -0.2 * s, -0.2 * s);
}

// The middle 70 % of the same square: 140 wide for a side of 200. The spinner takes 4 off each
// side, so its 132 wide circle runs just outside the 120 wide button.
QRectF ConnectionSwitch::activityRect() const {
    const double s = qMin(width(), height());
    const QRectF square((width() - s) / 2, (height() - s) / 2, s, s);
    return square.adjusted(0.15 * s, 0.15 * s, -0.15 * s, -0.15 * s);
}

// Derives what runs from m_state and m_hidden alone, so both must be set before the call. It can
// be called again without a state change, as the show, hide and enabled events do.
void ConnectionSwitch::refreshLayers() {
    connectionSwitchLog.trace();
    connectionSwitchLog.debug(QStringLiteral("state: %1").arg(stateName(m_state)));
    const double s = qMin(width(), height());
    if (m_state == ConnectionButtonState::on && !m_hidden) {
        m_connectedAnimationLayer->setRadius(s / 2);
        m_connectedAnimationLayer->setPosition(QPointF(width() * 0.5, height() * 0.5));
        m_connectedAnimationLayer->start();
    } else {
        m_connectedAnimationLayer->stop();
    }
    if (m_state == ConnectionButtonState::transitioning && !m_hidden) {
        m_activityAnimation->start();
        m_connectButton->setPulsing(true);
        m_connectButton->startColorPulse();
    } else if (m_state == ConnectionButtonState::transitioning) {
        // Hidden: the colour pulse starts again when shown.
        m_activityAnimation->stop();
        m_connectButton->stopColorPulse();
    } else {
        m_connectButton->showAlternateColor(m_state == ConnectionButtonState::on);
        m_activityAnimation->stop();
        m_connectButton->setPulsing(false);
        m_connectButton->stopColorPulse();
    }
    // The picture is kept just for the states that animate; when off or hidden, the widgets behind
    // are painted the normal way.
    if (m_state != ConnectionButtonState::off && !m_hidden) {
        scheduleBackdrop();
    } else {
        dropBackdrop();
    }
    update();
}

// The geometry the picture was taken for. If one of these values differs, the picture no longer
// matches what lies behind the button.
ConnectionSwitch::BackdropPlace ConnectionSwitch::backdropPlace() const {
    return {window()->size(), mapTo(window(), QPoint(0, 0)), size(), devicePixelRatioF()};
}

void ConnectionSwitch::scheduleBackdrop() {
    // A fitting picture or a capture already on its way is enough, so several calls in one turn
    // lead to a single capture.
    if ((!m_backdrop.isNull() && m_backdropPlace == backdropPlace()) || m_backdropPending) {
        return;
    }
    m_backdropPending = true;
    // After the pending layout and paint, so that the picture shows the window as it settled.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the capture, which may return early; otherwise no later capture could be
        // scheduled.
        m_backdropPending = false;
        captureBackdrop();
    });
}

void ConnectionSwitch::captureBackdrop() {
    // The state or visibility may have changed between scheduling and this call.
    if (m_state == ConnectionButtonState::off || m_hidden || !isVisible()) {
        return;
    }
    const BackdropPlace place = backdropPlace();
    // While opaque, Qt would leave out what lies behind the button, so the attribute is off during
    // the grab. The flag makes paintEvent draw nothing, which keeps the logo and the rings out of
    // their own backdrop.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_capturingBackdrop = true;
    const QPixmap shot = window()->grab(QRect(place.position, place.size));
    m_capturingBackdrop = false;
    m_backdrop = shot.toImage();
    m_backdropPlace = place;
    // Set only once the picture is there, because from now on paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void ConnectionSwitch::dropBackdrop() {
    m_backdrop = QImage();
    // Must go together with the picture: without a backdrop to draw, Qt has to paint the widgets
    // behind again.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Off goes to transitioning; on and transitioning both go to off, so a second click while
// connecting cancels. When disabled the state stays, but the signal and the delegate call still go
// out, with equal old and new states.
void ConnectionSwitch::userToggle() {
    const ConnectionButtonState old = m_state;
    if (isEnabled()) {
        changeState(old == ConnectionButtonState::off ? ConnectionButtonState::transitioning
                                                      : ConnectionButtonState::off);
    }
    emit actionTriggered();
    if (m_delegate) {
        // m_state is read after the signal, so a state set by a directly connected slot is what
        // the delegate gets.
        m_delegate->connectionButtonClicked(old, m_state);
    }
}

// Replaces the base class's plain flip of the checked flag; changeState sets the flag to match the
// new state.
void ConnectionSwitch::nextCheckState() {
    userToggle();
}

void ConnectionSwitch::checkStateSet() {
    if (m_syncingChecked) {
        return;
    }
    // A toggle that did not come through a click (a screen reader's Toggle action): the
    // checked flag has moved already; the switch moves as a click would move it.
    userToggle();
    const bool checked = m_state != ConnectionButtonState::off;
    // If the toggle left the state alone, as on a disabled switch, the flag has moved without it
    // and is put back.
    if (isChecked() != checked) {
        m_syncingChecked = true;
        setChecked(checked);
        m_syncingChecked = false;
    }
}

QStringList ConnectionSwitch::runningAnimationKeys() const {
    QStringList keys = m_connectedAnimationLayer->animations().keys() +
                       m_activityAnimation->animations().keys() +
                       m_connectButton->animations().keys();
    // Sorted, so the result does not depend on which layer contributed a key.
    keys.sort();
    return keys;
}

// The whole square around the disc takes clicks, corners included; the rings and the spinner
// outside it do not.
bool ConnectionSwitch::hitButton(const QPoint &pos) const {
    return buttonRect().contains(pos);
}

void ConnectionSwitch::keyPressEvent(QKeyEvent *event) {
    // Space and the other keys are left to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ConnectionSwitch::changeEvent(QEvent *event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        refreshLayers();
    }
}

void ConnectionSwitch::showEvent(QShowEvent *event) {
    QAbstractButton::showEvent(event);
    // Acts only after an earlier hide, and clears the flag first because refreshLayers reads it.
    if (m_hidden) {
        m_hidden = false;
        refreshLayers();
    }
}

void ConnectionSwitch::hideEvent(QHideEvent *event) {
    QAbstractButton::hideEvent(event);
    // The state itself is kept, so showEvent can start the same animations again.
    m_hidden = true;
    refreshLayers();
}

void ConnectionSwitch::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    // In the other states the rings are stopped, and refreshLayers sets their size when the switch
    // next turns on.
    if (m_state == ConnectionButtonState::on) {
        m_connectedAnimationLayer->setRadius(qMin(width(), height()) / 2.0);
        m_connectedAnimationLayer->setPosition(QPointF(width() * 0.5, height() * 0.5));
    }
    // With no picture there is nothing to replace, and a capture still pending reads the new place
    // when it runs.
    if (!m_backdrop.isNull()) {
        dropBackdrop();
        scheduleBackdrop();
    }
}

void ConnectionSwitch::moveEvent(QMoveEvent *event) {
    QAbstractButton::moveEvent(event);
    if (!m_backdrop.isNull()) {
        dropBackdrop();
        scheduleBackdrop();
    }
}

void ConnectionSwitch::paintEvent(QPaintEvent *) {
    if (m_capturingBackdrop) {
        return;
    }
    QPainter painter(this);
    // The attribute is on exactly while a captured picture is held, so it also tells whether there
    // is one to draw.
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        if (m_backdropPlace == backdropPlace()) {
            // Source overwrites the pixels instead of blending, so nothing of the previous frame
            // shows through.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPointF(0, 0), m_backdrop);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            // Something above the switch moved it in the window: this frame keeps what the
            // window showed there, the next one has the backdrop of the new place.
            dropBackdrop();
            scheduleBackdrop();
            update();
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted from back to front: the rings, then the disc with the logo over them, then the
    // spinner.
    m_connectedAnimationLayer->paint(painter);
    m_connectButton->paint(painter, buttonRect());
    m_activityAnimation->paint(painter, activityRect());
    if (hasFocus() && m_keyboardFocus.isVisible()) {
        painter.setPen(QPen(QColor(255, 255, 255, 160), 1.5, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(buttonRect().adjusted(-3, -3, 3, 3));
    }
}

void ConnectionSwitch::focusInEvent(QFocusEvent *event) {
    m_keyboardFocus.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

void ConnectionSwitch::focusOutEvent(QFocusEvent *event) {
    m_keyboardFocus.focusOut();
    QAbstractButton::focusOutEvent(event);
}
