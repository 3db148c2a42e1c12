/*
 * Wraps a frameless line edit in a widget that draws its own underline and colours text,
 * placeholder and line alike. The setters store a value and call layoutSubviews, which applies the
 * whole stored state to the inner field again. Focus changes arrive through an event filter on
 * that field, flip one flag and refresh the colours, so the flag alone decides between the normal
 * and the focus colour.
 */
#include "app/ui/controls/LoginUserInputField.h"

#include "app/ui/controls/AppFonts.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

LoginUserInputField::LoginUserInputField(QWidget *parent)
    : QWidget(parent), m_color(Qt::lightGray), m_focusColor(Qt::white) {
    m_normalTextField = new QLineEdit(this);
    m_normalTextField->setFrame(false);
    m_normalTextField->setFont(AppFonts::font(14, AppFonts::Weight::regular));
    m_normalTextField->setFixedHeight(fieldHeight);
    m_normalTextField->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The inner field receives the focus events, not this widget, so the filter is how the control
    // learns of them.
    m_normalTextField->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    // The bottom margin keeps the inner field off the last pixel row, where paintEvent draws the
    // underline; a child would cover it.
    layout->setContentsMargins(1, 0, 0, 2);
    layout->addWidget(m_normalTextField);
    // Tab and the focus go to the inner field; the control itself (a plain widget, without a
    // focus policy of its own) is never a stop of its own.
    setFocusProxy(m_normalTextField);
    // QLineEdit emits textEdited for the user's edits only, so setStringValue reaches neither the
    // signal nor the delegate. The signal goes out first, and the delegate is read after it, so
    // one set by a receiver is already used.
    connect(m_normalTextField, &QLineEdit::textEdited, this, [this](const QString &text) {
        emit textEdited(text);
        if (m_delegate) {
            // The delegate may replace itself: keep it alive for the call.
            const std::shared_ptr<TextFieldDelegate> delegate = m_delegate;
            delegate->controlTextDidChange(*this);
        }
    });
    layoutSubviews();
}

LoginUserInputField::~LoginUserInputField() = default;

void LoginUserInputField::setSecure(bool secure) {
    m_isSecure = secure;
    layoutSubviews();
}

void LoginUserInputField::setColor(const QColor &color) {
    m_color = color;
    layoutSubviews();
}

void LoginUserInputField::setFocusColor(const QColor &color) {
    m_focusColor = color;
    layoutSubviews();
}

void LoginUserInputField::setPlaceholderString(const std::optional<QString> &placeholder) {
    m_placeholderString = placeholder;
    layoutSubviews();
}

QString LoginUserInputField::stringValue() const {
    return m_normalTextField->text();
}

void LoginUserInputField::setStringValue(const QString &value) {
    m_normalTextField->setText(value);
}

void LoginUserInputField::setDelegate(std::shared_ptr<TextFieldDelegate> delegate) {
    m_delegate = std::move(delegate);
}

void LoginUserInputField::layoutSubviews() {
    m_normalTextField->setEchoMode(m_isSecure ? QLineEdit::Password : QLineEdit::Normal);
    // The placeholder doubles as the name that screen readers announce; without one the name is
    // empty.
    m_normalTextField->setAccessibleName(m_placeholderString.value_or(QString()));
    updateColorsAndPlaceholder();
}

QColor LoginUserInputField::currentColor() const {
    return m_isFirstResponder ? m_focusColor : m_color;
}

void LoginUserInputField::updateColorsAndPlaceholder() {
    const QColor color = currentColor();
    QPalette palette = m_normalTextField->palette();
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::PlaceholderText, color);
    // A transparent base lets whatever lies behind the control show through the field.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    m_normalTextField->setPalette(palette);
    if (m_placeholderString) {
        m_normalTextField->setPlaceholderText(*m_placeholderString);
    }
    // The palette affects only the inner field; the underline belongs to this widget and needs its
    // own repaint.
    update();
}

void LoginUserInputField::didBecomeFirstResponder() {
    m_isFirstResponder = true;
    updateColorsAndPlaceholder();
}

void LoginUserInputField::didResignFirstResponder() {
    m_isFirstResponder = false;
    updateColorsAndPlaceholder();
}

// Only observes: the event goes on to the base class, which does not consume it, so the line edit
// still handles its focus change.
bool LoginUserInputField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_normalTextField) {
        if (event->type() == QEvent::FocusIn) didBecomeFirstResponder();
        if (event->type() == QEvent::FocusOut) didResignFirstResponder();
    }
    return QWidget::eventFilter(watched, event);
}

void LoginUserInputField::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // A line one pixel high on the last row: at a height of 30 it fills row 29.
    painter.fillRect(QRect(0, height() - 1, width(), 1), currentColor());
}

QSize LoginUserInputField::sizeHint() const {
    return {200, fieldHeight + 4};
}
