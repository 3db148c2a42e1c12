/*
 * Gives item views grey selection and hover colours in two ways: applyTo() changes the palette the
 * style draws with, and paintBackground() fills a row's rectangle directly. Both take the
 * selection grey from selection(), so the two match.
 */
#include "app/ui/controls/TableRowViewGreyHighlight.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPalette>
#include <QStyle>

QColor TableRowViewGreyHighlight::selection() {
    return QColor(0xdc, 0xdc, 0xdc);
}

QColor TableRowViewGreyHighlight::hover() {
    return QColor(0xf0, 0xf0, 0xf0);
}

void TableRowViewGreyHighlight::applyTo(QAbstractItemView &view) {
    QPalette palette = view.palette();
    // Setting both groups keeps the colour the same when the window loses activation; the disabled
    // group is left alone.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, selection());
        palette.setColor(group, QPalette::HighlightedText, QColor(0x32, 0x32, 0x32));
    }
    view.setPalette(palette);
}

void TableRowViewGreyHighlight::paintBackground(QPainter &painter,
                                                const QStyleOptionViewItem &option,
                                                bool selectable) {
    // Selection wins over hover, and a row that is neither selected nor a selectable one under the
    // pointer gets no fill.
    if (option.state & QStyle::State_Selected) {
        painter.fillRect(option.rect, selection());
    } else if (option.state & QStyle::State_MouseOver && selectable) {
        painter.fillRect(option.rect, hover());
    }
}
