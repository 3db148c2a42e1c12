/*
 * Applies a title's font, colour, text and alignment to a button in one call. The short overload
 * and setLinkTitle only supply presets to the full overload, so a change there reaches all three.
 */
#include "app/ui/controls/StyledTitle.h"

#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/ThemeColor.h"

#include <QAbstractButton>
#include <QPalette>

void setStyledTitle(QAbstractButton &button, const QString &title, const QColor &color,
                    Qt::Alignment alignment, const QTextCharFormat &attributes, double fontSize,
                    AppFonts::Weight weight) {
    QFont font = AppFonts::font(fontSize, weight);
    QColor foreground = color;
    // hasProperty tells an attribute that was never set from one set to false, so unset ones leave
    // the base style alone.
    if (attributes.hasProperty(QTextFormat::FontUnderline)) {
        font.setUnderline(attributes.fontUnderline());
    }
    if (attributes.hasProperty(QTextFormat::ForegroundBrush)) {
        foreground = attributes.foreground().color();
    }
    button.setFont(font);
    QPalette palette = button.palette();
    // RoundedButton paints with ButtonText; the other roles are set alike for buttons whose
    // drawing uses them.
    for (const auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) {
        palette.setColor(role, foreground);
    }
    button.setPalette(palette);
    button.setText(title);
    // On other button types the cast yields null and the alignment is ignored.
    if (auto *rounded = qobject_cast<RoundedButton *>(&button)) {
        rounded->setTitleAlignment(alignment);
    }
}

void setStyledTitle(QAbstractButton &button, const QString &title, const QColor &color) {
    setStyledTitle(button, title, color, Qt::AlignCenter, {}, 15, AppFonts::Weight::thin);
}

void setLinkTitle(QAbstractButton &button, const QString &title) {
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    setStyledTitle(button, title, ThemeColor::linkTitle(), Qt::AlignCenter, underline, 11,
                   AppFonts::Weight::thin);
}
