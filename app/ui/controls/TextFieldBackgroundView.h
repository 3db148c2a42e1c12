#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;

// Which corners of a TextFieldBackgroundView are rounded.
enum class RoundCorner { none = 0, top = 1, bottom = 2 };

// A text input on a filled background with optional rounded corners, an optional icon on the
// left and an optional error mark on the right (the error text itself is not shown: it names
// the field for screen readers). Plain or secure. As with LoginUserInputField, the inner field
// is kept across property changes, so text, echo mode and focus stay.
class TextFieldBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit TextFieldBackgroundView(QWidget *parent = nullptr);

    QLineEdit *normalTextField() const { return m_normalTextField; }

    bool isSecure() const { return m_isSecure; }
    void setSecure(bool secure);
    // A named image; empty for none.
    const QString &iconImage() const { return m_iconImage; }
    void setIconImage(const QString &name);
    const std::optional<QString> &placeholderString() const { return m_placeholderString; }
    void setPlaceholderString(const std::optional<QString> &placeholder);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    RoundCorner roundCorner() const { return m_roundCorner; }
    void setRoundCorner(RoundCorner corner);
    // The raw value; anything but 0, 1 or 2 is `none`.
    void setRoundCorners(int rawValue);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    const std::optional<QString> &errorString() const { return m_errorString; }
    void setErrorString(const std::optional<QString> &error);

    QString stringValue() const;
    void setStringValue(const QString &value);

    // Places the inner field between the icon and the error mark and applies the properties.
    void layoutSubviews();

    // The geometry the layout gives: the left margin, the error mark's room, the icon's side.
    struct Geometry {
        double iconSize = 0;
        double inset = 0;
        double left = 8;
        double right = 8;
    };
    static Geometry geometry(double height, bool hasIcon, bool hasError);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool hasErrorMark() const;

    QLineEdit *m_normalTextField = nullptr;
    bool m_isSecure = false;
    QString m_iconImage;
    std::optional<QString> m_placeholderString;
    double m_borderWidth = 2;
    RoundCorner m_roundCorner = RoundCorner::none;
    double m_cornerRadius = 10;
    std::optional<QString> m_errorString;
};
