#pragma once

#include "app/ui/controls/AppFonts.h"

#include <QColor>
#include <QString>
#include <QTextCharFormat>

class QAbstractButton;

// A button title in a colour, alignment, size and weight of the program's font. Extra
// attributes (underline, a foreground) are applied over the base ones, so theirs win.
void setStyledTitle(QAbstractButton &button, const QString &title, const QColor &color,
                    Qt::Alignment alignment, const QTextCharFormat &attributes, double fontSize,
                    AppFonts::Weight weight);
// Centred, no extra attributes, 15 points, thin.
void setStyledTitle(QAbstractButton &button, const QString &title, const QColor &color);
// The small underlined link title of the screens: link colour, centred, 11 points, thin.
void setLinkTitle(QAbstractButton &button, const QString &title);
