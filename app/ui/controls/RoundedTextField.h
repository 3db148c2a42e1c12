#pragma once

#include <QColor>
#include <QLineEdit>

// A borderless text input on a rounded background that takes one colour while it is being
// edited and another otherwise. The colour follows the editing state at the next repaint:
// gaining focus starts editing; Return or the focus leaving ends it.
class RoundedTextField : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius)
    Q_PROPERTY(
        QColor defaultBackgroundColor READ defaultBackgroundColor WRITE setDefaultBackgroundColor)
    Q_PROPERTY(QColor focusBackgroundColor READ focusBackgroundColor WRITE setFocusBackgroundColor)

public:
    explicit RoundedTextField(QWidget *parent = nullptr);

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    QColor defaultBackgroundColor() const { return m_defaultBackgroundColor; }
    void setDefaultBackgroundColor(const QColor &color);
    QColor focusBackgroundColor() const { return m_focusBackgroundColor; }
    void setFocusBackgroundColor(const QColor &color);
    bool isFocused() const { return m_isFocused; }

    // The background the last repaint filled.
    QColor drawnBackgroundColor() const { return m_drawnBackgroundColor; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    double m_cornerRadius = 10;
    QColor m_defaultBackgroundColor{0xaa, 0xaa, 0xaa};
    QColor m_focusBackgroundColor{0x55, 0x55, 0x55};
    bool m_isFocused = false;
    QColor m_drawnBackgroundColor;
};
