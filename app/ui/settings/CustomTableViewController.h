#pragma once

#include "app/ui/controls/TableItem.h"

#include <QWidget>
#include <memory>
#include <vector>

class CellTableView;

// A table screen whose rows are table items: one row per item, in order, each cell made from
// the row's cell identifier for its column and filled by the row.
class CustomTableViewController : public QWidget {
    Q_OBJECT
public:
    explicit CustomTableViewController(QWidget *parent = nullptr);

    CellTableView *tableView() const { return m_tableView; }
    const std::vector<std::shared_ptr<TableItem>> &items() const { return m_items; }

    int numberOfRows() const { return int(m_items.size()); }
    // 47 for a section row, else 22.
    virtual int heightOfRow(int row) const;
    // The filled cell view of a row for a column; null when the row shows none there.
    QWidget *viewFor(const QString &columnIdentifier, int row) const;

protected:
    std::vector<std::shared_ptr<TableItem>> m_items;

private:
    CellTableView *m_tableView;
};
