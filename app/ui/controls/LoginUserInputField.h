#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class LoginUserInputField;
class QLineEdit;

// Told of every edit of a text input; held by the input it serves.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual void controlTextDidChange(LoginUserInputField &field) = 0;
};

// A borderless text input over a thin bottom line, in one colour while it has no focus and
// another while it has. Plain or secure (password). The inner field is kept for the life of
// the control: changing a property restyles it, so the typed text, the echo mode and the focus
// stay (a screen restores a typed user name and then styles the field).
//
// The inner field is the focus proxy: Tab, focus and screen readers reach it, and its
// accessible name is the placeholder. The standard editing shortcuts are the field's own.
class LoginUserInputField : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isSecure READ isSecure WRITE setSecure)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QColor focusColor READ focusColor WRITE setFocusColor)
    Q_PROPERTY(QString stringValue READ stringValue WRITE setStringValue)

public:
    static constexpr int fieldHeight = 22;

    explicit LoginUserInputField(QWidget *parent = nullptr);
    ~LoginUserInputField() override;

    QLineEdit *normalTextField() const { return m_normalTextField; }

    bool isSecure() const { return m_isSecure; }
    void setSecure(bool secure);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor focusColor() const { return m_focusColor; }
    void setFocusColor(const QColor &color);
    const std::optional<QString> &placeholderString() const { return m_placeholderString; }
    void setPlaceholderString(const std::optional<QString> &placeholder);
    bool isFirstResponder() const { return m_isFirstResponder; }

    // The inner field's text.
    QString stringValue() const;
    void setStringValue(const QString &value);

    // Told of every edit by the user; null for none.
    const std::shared_ptr<TextFieldDelegate> &delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<TextFieldDelegate> delegate);

    // Applies the properties to the inner field: echo mode, colours, placeholder, name.
    void layoutSubviews();
    // The colour of the text, line and placeholder: the focus colour while focused.
    void updateColorsAndPlaceholder();
    QColor currentColor() const;

    void didBecomeFirstResponder();
    void didResignFirstResponder();

    QSize sizeHint() const override;

signals:
    void textEdited(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_normalTextField = nullptr;
    std::shared_ptr<TextFieldDelegate> m_delegate;
    bool m_isSecure = false;
    QColor m_color;
    QColor m_focusColor;
    std::optional<QString> m_placeholderString;
    bool m_isFirstResponder = false;
};
