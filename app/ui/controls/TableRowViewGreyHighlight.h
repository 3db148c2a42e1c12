#pragma once

#include <QColor>
#include <QStyleOptionViewItem>

class QAbstractItemView;
class QPainter;

// The row background of the location lists and the sidebar: a selected row is drawn in the
// inactive (grey) selection colour whether or not the view has the focus, never the desktop's
// accent; a selectable row under the pointer in a lighter grey.
class TableRowViewGreyHighlight final {
public:
    TableRowViewGreyHighlight() = delete;

    static QColor selection();
    static QColor hover();
    // The selection the style draws itself (branches, focus frame) turns grey too.
    static void applyTo(QAbstractItemView &view);
    static void paintBackground(QPainter &painter, const QStyleOptionViewItem &option,
                                bool selectable);
};
