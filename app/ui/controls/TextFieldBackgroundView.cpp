/*
 * Wraps a line edit in a painted background with room for an icon and an error mark. Property
 * setters store their value and call layoutSubviews(), which pushes the state into the inner field
 * and schedules a repaint. layoutSubviews() and paintEvent() both take their measures from
 * geometry(), so the text's margins and the images stay in step. The typed text is kept in the
 * inner field alone.
 */
#include "app/ui/controls/TextFieldBackgroundView.h"

#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Images.h"
#include "app/ui/controls/MarrowvaneColor.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

const QString errorImage = QStringLiteral("ic_error_outline_yellow");

}  // namespace

TextFieldBackgroundView::TextFieldBackgroundView(QWidget *parent) : QWidget(parent) {
    // Has to exist before layoutSubviews() runs, which uses the pointer without a check; being a
    // child, it is deleted with this widget.
    m_normalTextField = new QLineEdit(this);
    m_normalTextField->setFrame(false);
    m_normalTextField->setFont(AppFonts::font(14, AppFonts::Weight::regular));
    // Tab and the focus go to the inner field; the control itself (a plain widget, without a
    // focus policy of its own) is never a stop of its own.
    setFocusProxy(m_normalTextField);
    layoutSubviews();
}

void TextFieldBackgroundView::setSecure(bool secure) {
    m_isSecure = secure;
    layoutSubviews();
}
void TextFieldBackgroundView::setIconImage(const QString &name) {
    m_iconImage = name;
    layoutSubviews();
}
void TextFieldBackgroundView::setPlaceholderString(const std::optional<QString> &placeholder) {
    m_placeholderString = placeholder;
    layoutSubviews();
}
void TextFieldBackgroundView::setBorderWidth(double width) {
    m_borderWidth = width;
    layoutSubviews();
}
void TextFieldBackgroundView::setRoundCorner(RoundCorner corner) {
    m_roundCorner = corner;
    layoutSubviews();
}
void TextFieldBackgroundView::setRoundCorners(int rawValue) {
    setRoundCorner(rawValue == 1   ? RoundCorner::top
                   : rawValue == 2 ? RoundCorner::bottom
                                   : RoundCorner::none);
}
void TextFieldBackgroundView::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    layoutSubviews();
}
void TextFieldBackgroundView::setErrorString(const std::optional<QString> &error) {
    m_errorString = error;
    layoutSubviews();
}

QString TextFieldBackgroundView::stringValue() const {
    return m_normalTextField->text();
}
void TextFieldBackgroundView::setStringValue(const QString &value) {
    m_normalTextField->setText(value);
}

bool TextFieldBackgroundView::hasErrorMark() const {
    // Needs both an error value and the image. An error set to an empty string still counts;
    // std::nullopt removes the mark.
    return m_errorString && Images::exists(errorImage);
}

TextFieldBackgroundView::Geometry TextFieldBackgroundView::geometry(double height, bool hasIcon,
                                                                    bool hasError) {
    Geometry g;
    g.iconSize = height * 0.4;
    g.inset = (height - g.iconSize) * 0.5;
    if (hasIcon) g.left = g.iconSize + g.inset + 8;
    if (hasError) g.right = g.inset + g.iconSize;
    return g;
}

void TextFieldBackgroundView::layoutSubviews() {
    const Geometry g = geometry(height(), !m_iconImage.isEmpty(), hasErrorMark());
    const int x = static_cast<int>(std::lround(g.left));
    const int y = static_cast<int>(std::lround((height() - 28) * 0.5));
    const int w = static_cast<int>(std::lround(width() - g.left - g.right));
    // At 240 x 44 with icon and mark the field lands at x = 39, y = 8, 170 wide. The limits at 0
    // keep a very small widget from giving a negative offset or width.
    m_normalTextField->setGeometry(x, std::max(0, y), std::max(0, w), 22);
    m_normalTextField->setEchoMode(m_isSecure ? QLineEdit::Password : QLineEdit::Normal);
    QPalette palette = m_normalTextField->palette();
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, Qt::lightGray);
    palette.setColor(QPalette::Base, Qt::transparent);
    m_normalTextField->setPalette(palette);
    m_normalTextField->setPlaceholderText(m_placeholderString.value_or(QString()));
    // The placeholder doubles as the accessible name, so the field stays named once typed text
    // hides the hint.
    m_normalTextField->setAccessibleName(m_placeholderString.value_or(QString()));
    m_normalTextField->setAccessibleDescription(m_errorString.value_or(QString()));
    update();
}

void TextFieldBackgroundView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The margins follow the height and the field's width follows the widget's, so a resize needs
    // a full layout.
    layoutSubviews();
}

void TextFieldBackgroundView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is a transparent band: the fill stops `borderWidth` short of the edges.
    const QRectF area =
        QRectF(rect()).adjusted(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    // Limits the radius to half the shorter side. At 240 x 44 with a border of 2 the area is 236 x
    // 40, so the limit is 20 and the default radius of 10 stands.
    const double r = std::min(m_cornerRadius, std::min(area.width(), area.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(area, r, r);
    if (m_roundCorner != RoundCorner::none) {
        // Square off the half that keeps sharp corners.
        QRectF square = area;
        // Rounded top corners mean the lower half is covered with a plain rectangle, here from y =
        // 22 down to 42; the other case covers the upper half.
        if (m_roundCorner == RoundCorner::top) {
            square.setTop(area.center().y());
        } else {
            square.setBottom(area.center().y());
        }
        path.addRect(square);
        // The rectangle overlaps the rounded shape, and under the default odd-even rule the
        // overlap would be left as a hole.
        path.setFillRule(Qt::WindingFill);
    } else {
        // With no rounded corners the path is replaced by the plain area, so the corner radius has
        // no effect.
        path = QPainterPath();
        path.addRect(area);
    }
    painter.fillPath(path.simplified(), MarrowvaneColor::fromRgb(0x242534));
    const Geometry g = geometry(height(), !m_iconImage.isEmpty(), hasErrorMark());
    const QSize side(static_cast<int>(g.iconSize), static_cast<int>(g.iconSize));
    if (!m_iconImage.isEmpty()) {
        painter.drawPixmap(QPointF(g.inset, g.inset), Images::pixmap(m_iconImage, side));
    }
    if (hasErrorMark()) {
        // Mirrors the icon's inset from the right edge: at 240 x 44 the mark starts at x = 240 -
        // 30.8 = 209.2.
        painter.drawPixmap(QPointF(width() - (g.inset + g.iconSize), g.inset),
                           Images::pixmap(errorImage, side));
    }
}

QSize TextFieldBackgroundView::sizeHint() const {
    return {240, 44};
}
