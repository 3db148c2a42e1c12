/*
 * Paints a rounded background under a frameless QLineEdit and switches its colour with the editing
 * state. That state is m_isFocused, kept apart from hasFocus() because Return ends editing while
 * the field still has the focus.
 */
#include "app/ui/controls/RoundedTextField.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

RoundedTextField::RoundedTextField(QWidget *parent) : QLineEdit(parent) {
    setFrame(false);
    setTextMargins(8, 4, 8, 4);
    // The rounded fill is ours; the style's own panel would paint over its corners.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    // After Return the resting colour stays until the field next gains focus, even if the user
    // types on.
    connect(this, &QLineEdit::editingFinished, this, [this] {
        m_isFocused = false;
        update();
    });
}

void RoundedTextField::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    update();
}

void RoundedTextField::setDefaultBackgroundColor(const QColor &color) {
    m_defaultBackgroundColor = color;
    update();
}

void RoundedTextField::setFocusBackgroundColor(const QColor &color) {
    m_focusBackgroundColor = color;
    update();
}

void RoundedTextField::focusInEvent(QFocusEvent *event) {
    QLineEdit::focusInEvent(event);
    if (hasFocus()) {
        m_isFocused = true;
        update();
    }
}

void RoundedTextField::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    // A context menu of the field's own leaves it being edited.
    if (event->reason() == Qt::PopupFocusReason) return;
    // Needed besides editingFinished, which QLineEdit does not emit when the window is merely
    // deactivated.
    m_isFocused = false;
    update();
}

void RoundedTextField::paintEvent(QPaintEvent *event) {
    m_drawnBackgroundColor = m_isFocused ? m_focusBackgroundColor : m_defaultBackgroundColor;
    {
        // The inner scope ends this painter before the base class opens its own on the same
        // widget; only one may be active at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
        painter.fillPath(shape, m_drawnBackgroundColor);
    }
    QLineEdit::paintEvent(event);
}
