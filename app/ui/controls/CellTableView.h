#pragma once

#include <QHash>
#include <QString>
#include <QTableView>
#include <functional>
#include <vector>

class QStandardItemModel;

// A settings table whose cells are views made by identifier, as a table of a few rows with
// live controls (switches, pop-ups) needs: the cells are real widgets, so each is reachable by
// keyboard and by screen readers. The rows come from a data source; the table keeps no data.
class CellTableView final : public QTableView {
    Q_OBJECT
public:
    struct Column {
        QString identifier;
        QString title;
    };
    struct DataSource {
        std::function<int()> numberOfRows;
        // The cell view for a column identifier and row; null for none.
        std::function<QWidget *(const QString &columnIdentifier, int row)> viewFor;
        // Null keeps the default height.
        std::function<int(int row)> heightOfRow;
    };
    using CellViewFactory = std::function<QWidget *()>;

    explicit CellTableView(QWidget *parent = nullptr);

    void setColumns(const std::vector<Column> &columns);
    const std::vector<Column> &columns() const { return m_columns; }
    // -1 when no column has the identifier.
    int columnWithIdentifier(const QString &identifier) const;

    // What a table's layout provides: one kind of cell view per identifier.
    void registerCellView(const QString &identifier, CellViewFactory factory);
    // A new cell view for the identifier; null when none is registered.
    QWidget *makeView(const QString &identifier) const;

    void setDataSource(DataSource dataSource);
    void reloadData();
    int numberOfRows() const;
    QWidget *viewAt(int row, int column) const;
    // The row whose cell holds the view (or is it); -1 for a view outside the rows.
    int rowForView(const QWidget *view) const;
    // Every cell view, row by row.
    QList<QWidget *> cellViews() const;

protected:
    // Heights that follow the columns' widths are asked again when the table's width changes.
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyRowHeights();
    void chainCellControls();

    std::vector<Column> m_columns;
    QHash<QString, CellViewFactory> m_factories;
    DataSource m_dataSource;
    QStandardItemModel *m_model;
};
