/*
 * Shows a table whose cells are live widgets laid over a model of empty cells. setDataSource only
 * stores callbacks; reloadData asks them for the row count and the cell widgets, hangs each widget
 * on its model index, then sets the row heights and the Tab order. It walks the stored columns, so
 * setColumns has to come first. No separate list of cell widgets is kept: rowForView, cellViews
 * and the screen reader interface look them up through viewAt each time.
 */
#include "app/ui/controls/CellTableView.h"

#include <QAccessibleWidget>
#include <QHeaderView>
#include <QStandardItemModel>

namespace {

// Qt's table interface offers only the model's cells, whose text is empty here; the cell
// views with their switches and pop-ups would be out of a screen reader's reach. This one
// offers the cell views themselves, row by row.
class CellTableAccessible final : public QAccessibleWidget {
public:
    explicit CellTableAccessible(CellTableView *table)
        : QAccessibleWidget(table, QAccessible::Table) {}

    int childCount() const override { return int(table()->cellViews().size()); }
    QAccessibleInterface *child(int index) const override {
        const QList<QWidget *> views = table()->cellViews();
        if (index < 0 || index >= views.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(views[index]);
    }
    // A child that is not a widget casts to null, which the list never holds, so the answer is -1.
    int indexOfChild(const QAccessibleInterface *child) const override {
        if (!child) return -1;
        return int(table()->cellViews().indexOf(qobject_cast<QWidget *>(child->object())));
    }

private:
    CellTableView *table() const { return static_cast<CellTableView *>(widget()); }
};

// Null tells Qt to go on to its other factories. The cast below rests on the class name test.
QAccessibleInterface *cellTableAccessible(const QString &className, QObject *object) {
    if (className != QLatin1String("CellTableView") || !object || !object->isWidgetType()) {
        return nullptr;
    }
    return new CellTableAccessible(static_cast<CellTableView *>(object));
}

}  // namespace

CellTableView::CellTableView(QWidget *parent)
    : QTableView(parent), m_model(new QStandardItemModel(this)) {
    // A static local is initialised once per process, so the factory is installed once however
    // many tables are made.
    static const bool accessible = [] {
        QAccessible::installFactory(&cellTableAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    setShowGrid(false);
    // Tab leaves the table for its cells' controls instead of stepping through empty cells.
    setTabKeyNavigation(false);
}

// The position in this list is the model's column number. Cells already in place are not rebuilt;
// that takes a reloadData.
void CellTableView::setColumns(const std::vector<Column> &columns) {
    m_columns = columns;
    m_model->setColumnCount(int(columns.size()));
    QStringList titles;
    for (const Column &column : columns) titles << column.title;
    m_model->setHorizontalHeaderLabels(titles);
}

int CellTableView::columnWithIdentifier(const QString &identifier) const {
    for (std::size_t column = 0; column < m_columns.size(); ++column) {
        if (m_columns[column].identifier == identifier) return int(column);
    }
    return -1;
}

// A second factory for the same identifier replaces the first.
void CellTableView::registerCellView(const QString &identifier, CellViewFactory factory) {
    m_factories.insert(identifier, factory);
}

QWidget *CellTableView::makeView(const QString &identifier) const {
    const auto factory = m_factories.constFind(identifier);
    return factory == m_factories.constEnd() ? nullptr : (*factory)();
}

void CellTableView::setDataSource(DataSource dataSource) {
    m_dataSource = std::move(dataSource);
}

void CellTableView::reloadData() {
    // Removing the rows lets the old cell views go.
    m_model->setRowCount(0);
    const int rows = m_dataSource.numberOfRows ? m_dataSource.numberOfRows() : 0;
    // The rows must exist before the cells are filled, as a widget can only be set on a valid
    // index.
    m_model->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        for (std::size_t column = 0; column < m_columns.size(); ++column) {
            QWidget *view = m_dataSource.viewFor
                                ? m_dataSource.viewFor(m_columns[column].identifier, row)
                                : nullptr;
            // The table takes ownership and makes the widget a child of its viewport, which
            // rowForView relies on.
            if (view) setIndexWidget(m_model->index(row, int(column)), view);
        }
    }
    applyRowHeights();
    chainCellControls();
}

void CellTableView::chainCellControls() {
    // Cell views are made after everything else in the window; without this their controls
    // would come last on Tab, after the window's other controls.
    QWidget *previous = this;
    for (QWidget *view : cellViews()) {
        // The cell view itself comes first, since it may be the control, with no children that
        // take focus.
        QList<QWidget *> controls{view};
        controls += view->findChildren<QWidget *>();
        for (QWidget *control : controls) {
            // A pop-up's own list lives in a window of its own.
            if (!(control->focusPolicy() & Qt::TabFocus) || control->window() != window()) {
                continue;
            }
            // Each control is placed after the one before: with A and B in row 0 and C in row 1,
            // Tab goes table, A, B, C.
            setTabOrder(previous, control);
            previous = control;
        }
    }
}

void CellTableView::applyRowHeights() {
    if (!m_dataSource.heightOfRow) return;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        setRowHeight(row, m_dataSource.heightOfRow(row));
    }
}

void CellTableView::resizeEvent(QResizeEvent *event) {
    QTableView::resizeEvent(event);
    // Asked after the base class has handled the new size, since a height may depend on it.
    applyRowHeights();
}

int CellTableView::numberOfRows() const {
    return m_model->rowCount();
}

QWidget *CellTableView::viewAt(int row, int column) const {
    return indexWidget(m_model->index(row, column));
}

int CellTableView::rowForView(const QWidget *view) const {
    // Climbs from a nested control to the ancestor directly under the viewport, which is where
    // cell views sit, then looks for that one. A switch inside a cell view of row 2 gives 2.
    for (const QWidget *candidate = view; candidate; candidate = candidate->parentWidget()) {
        if (candidate->parentWidget() != viewport()) continue;
        for (int row = 0; row < m_model->rowCount(); ++row) {
            for (int column = 0; column < m_model->columnCount(); ++column) {
                if (viewAt(row, column) == candidate) return row;
            }
        }
        // A child of the viewport that is in no cell, so climbing further would find nothing.
        return -1;
    }
    return -1;
}

// Cells without a view are skipped, so a position in the list is not row times columns plus
// column: if row 0 has one view in two columns, row 1 starts at position 1.
QList<QWidget *> CellTableView::cellViews() const {
    QList<QWidget *> views;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        for (int column = 0; column < m_model->columnCount(); ++column) {
            if (QWidget *view = viewAt(row, column)) views << view;
        }
    }
    return views;
}
