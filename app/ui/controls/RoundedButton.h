#pragma once

#include <QColor>
#include <QPushButton>
#include "app/ui/controls/KeyboardFocus.h"

// A filled button with rounded corners and a styled title (setStyledTitle). With the clear
// colour it is a plain title, as the screens' links are. Enabled, the pill is opaque; disabled,
// it stays see-through with a faded title.
class RoundedButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius)
    Q_PROPERTY(QColor buttonColor READ buttonColor WRITE setButtonColor)

public:
    explicit RoundedButton(QWidget *parent = nullptr);
    explicit RoundedButton(const QString &title, QWidget *parent = nullptr);

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    QColor buttonColor() const { return m_buttonColor; }
    // Logs the change and redraws.
    void setButtonColor(const QColor &color);
    Qt::Alignment titleAlignment() const { return m_titleAlignment; }
    void setTitleAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    // What the pill is filled with now: opaque while the button can be pressed, the plain
    // see-through colour while it is disabled; clear for a link.
    QColor fillColor() const;

protected:
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double m_cornerRadius;
    QColor m_buttonColor;
    Qt::Alignment m_titleAlignment = Qt::AlignCenter;
    KeyboardFocus m_keyboardFocus;
};
