/*
 * Serves the item list to the table view through three callbacks for row count, cell and row
 * height. Rows are read from the list at each call, so no second copy has to be kept in step.
 */
#include "app/ui/settings/CustomTableViewController.h"

#include "app/ui/controls/CellTableView.h"
#include "app/ui/controls/TableItemCell.h"

CustomTableViewController::CustomTableViewController(QWidget *parent)
    : QWidget(parent), m_tableView(new CellTableView(this)) {
    m_tableView->setDataSource(
        {[this] { return numberOfRows(); },
         [this](const QString &column, int row) { return viewFor(column, row); },
         [this](int row) { return heightOfRow(row); }});
}

int CustomTableViewController::heightOfRow(int row) const {
    if (row < 0 || row >= numberOfRows()) return 22;
    return dynamic_cast<const TableItemSection *>(m_items[std::size_t(row)].get()) ? 47 : 22;
}

QWidget *CustomTableViewController::viewFor(const QString &columnIdentifier, int row) const {
    if (row < 0 || row >= numberOfRows()) return nullptr;
    const TableItem &item = *m_items[std::size_t(row)];
    const std::optional<QString> identifier = item.cellIdentifierFor(columnIdentifier);
    if (!identifier) return nullptr;
    QWidget *view = m_tableView->makeView(*identifier);
    auto *cell = dynamic_cast<TableItemCell *>(view);
    // A view of another type cannot be filled, and nobody else owns it yet, so it is deleted here.
    if (!cell) {
        delete view;
        return nullptr;
    }
    cell->configure(item);
    return view;
}
